#!/bin/sh
# Runs the start-up benchmark N times (default 5) under one X server, for Ledgerloom and for
# the bare web view, and prints the medians and their ratio.
#   bench/startup/run.sh build/bench/startup/bench_startup [N]
bin=$1
n=${2:-5}
export LANG=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- /usr/bin/python3 - "$bin" "$n" <<'PY'
import os, re, statistics, subprocess, sys, tempfile
bin, n = sys.argv[1], int(sys.argv[2])
def runs(args):
    out = []
    for _ in range(n):
        home = tempfile.mkdtemp()
        env = dict(os.environ, HOME=home)
        line = subprocess.run([bin, *args], capture_output=True, text=True, env=env).stdout
        m = re.search(r"first_call_ms=([\d.]+) idle_rss_kib=(\d+)", line)
        if m: out.append((float(m.group(1)), int(m.group(2))))
    return out
ours, bare = runs([]), runs(["--bare"])
if not ours or not bare:
    sys.exit("no measurements")
med = lambda rows, i: statistics.median(r[i] for r in rows)
print(f"first bridge call from main: {med(ours,0):.0f} ms (bare web view {med(bare,0):.0f} ms, ratio {med(ours,0)/med(bare,0):.2f})")
print(f"idle memory with web processes: {med(ours,1)/1024:.1f} MiB (bare {med(bare,1)/1024:.1f} MiB, ratio {med(ours,1)/med(bare,1):.2f})")
PY
