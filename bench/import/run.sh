#!/bin/sh
# Import benchmark, run by hand: the automation build under a private X server and session bus.
#   bench/import/run.sh build/ledgerloom-automation [--files 200] [--rows 10000] [--big-rows 1000000]
# The generated files stay in build/bench-data/import for the next run.
here=$(cd "$(dirname "$0")" && pwd)
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1 GTK_A11Y=none
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- /usr/bin/python3 "$here/import_bench.py" "$@"
