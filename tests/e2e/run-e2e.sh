#!/bin/sh
# Runs e2e.py (same arguments) under a fresh X server and session bus, in a fixed locale.
#   tests/e2e/run-e2e.sh build/ledgerloom-automation
#   tests/e2e/run-e2e.sh build/ledgerloom-automation --invoke 'plugin:path|join' '{"paths":["a","b"]}'
here=$(cd "$(dirname "$0")" && pwd)
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1 GTK_A11Y=none
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- /usr/bin/python3 "$here/e2e.py" "$@"
