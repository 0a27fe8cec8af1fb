#!/bin/sh
# What WebKitWebDriver starts as the browser: the automation build, with its exit code kept
# in $LL_EXIT_FILE so that a test can check how the process ended.
"$LL_APP" "$@" &
child=$!
trap 'kill "$child" 2>/dev/null' TERM INT HUP
wait "$child"
rc=$?
echo "$rc" > "$LL_EXIT_FILE"
exit "$rc"
