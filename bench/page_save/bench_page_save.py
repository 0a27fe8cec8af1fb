#!/usr/bin/python3
"""Save of one large CSV through the page's road beside the batch export of the same file.

The page's road is export_preview_data with the first 500 rows as the page holds them and
sourcePath for the rest; its peer is export_batch_data on the same file. Each run starts a
fresh application (the automation build, under Xvfb), so the peak resident sizes read from
/proc (VmHWM) belong to that one export: the native process, and the web process that sent
the call. Prints per format the time and the peaks, and the ratios page / batch.

usage (from the repository root, after ./scripts/build):
    bench/page_save/run.sh build/ledgerloom-automation [--rows N] [--formats csv,xlsx,pdf] [--repeat K]
"""
import argparse
import csv
import os
import pathlib
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import App  # noqa: E402

WINDOW = 500
OPTIONS = {"skipDuplicates": False, "skipEmptyRows": True, "skipEmptyColumns": False,
           "includeHeader": True, "freezeHeader": False, "autoSizeColumns": True}
# What the page sends for a PDF it cannot hold: every column, the first row as header.
PDF_OPTIONS = {"skipDuplicates": False, "skipEmptyRows": False, "skipEmptyColumns": False,
               "includeHeader": True, "freezeHeader": False, "autoSizeColumns": False}


def write_source(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "date", "region", "representative", "units", "total"])
        for i in range(1, rows):
            w.writerow([i, f"2024-{i % 12 + 1:02d}-{i % 28 + 1:02d}", ("East", "West", "Nord")[i % 3],
                        f"Rep {i % 97}", i % 1000, f"{i * 1.25:.2f}"])


def page_rows(path):
    """The first 500 rows as the page's cellText gives them (numbers without trailing zeros)."""
    def text(field):
        try:
            number = float(field)
        except ValueError:
            return field
        return str(int(number)) if number.is_integer() and abs(number) < 1e21 else repr(number)
    with open(path, newline="", encoding="utf-8") as f:
        rows = []
        for row in csv.reader(f):
            rows.append([text(c) for c in row])
            if len(rows) == WINDOW:
                break
    return rows


def descendants(root):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def comm(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def peak_kb(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def invoke(app, cmd, args, timeout=1800):
    app._use("main")
    app._call("POST", f"/session/{app.session}/timeouts", {"script": timeout * 1000})
    return app._call("POST", f"/session/{app.session}/execute/async", {
        "script": "const done = arguments[arguments.length - 1];"
                  "window.__LL.invoke(arguments[0], arguments[1]).then("
                  "() => done({ok: true}), (err) => done({err: String(err)}));",
        "args": [cmd, args]}, timeout=timeout)


def measure(binary, cmd, args):
    with App(binary) as app:
        app.wait_for_main()
        procs = descendants(app.driver.pid)
        native = [p for p in procs if comm(p).startswith("ledgerloom")]
        web = [p for p in procs if comm(p).startswith("WebKitWebProces")]
        start = time.monotonic()
        answer = invoke(app, cmd, args)
        seconds = time.monotonic() - start
        if "err" in answer:
            raise SystemExit(f"{cmd} failed: {answer['err']}")
        return seconds, max(map(peak_kb, native), default=0), max(map(peak_kb, web), default=0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--formats", default="csv,xlsx,pdf")
    parser.add_argument("--repeat", type=int, default=1)
    opts = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="ll-bench-save-") as tmp:
        source = os.path.join(tmp, "large.csv")
        write_source(source, opts.rows)
        sheet = {"name": "Data", "is_active": True, "rows": page_rows(source), "cellStyles": None}
        print(f"source: {opts.rows} rows, {os.path.getsize(source) / 1e6:.1f} MB")
        print(f"{'format':8} {'road':6} {'seconds':>9} {'native MB':>10} {'web MB':>8}")
        for fmt in opts.formats.split(","):
            out = os.path.join(tmp, f"out.{fmt}")
            pdf = fmt == "pdf"
            roads = {
                "page": ("export_preview_data", {
                    "sheets": [sheet], "destinationPath": out, "format": fmt,
                    "options": PDF_OPTIONS if pdf else OPTIONS, "columnsToInclude": [], "sourcePath": source}),
                "batch": ("export_batch_data", {
                    "sourcePaths": [source], "destinationPath": out, "format": fmt, "columns": [],
                    "options": PDF_OPTIONS if pdf else OPTIONS, "totalRows": opts.rows, "cellStyles": None}),
            }
            results = {}
            for road, (cmd, args) in roads.items():
                runs = [measure(opts.binary, cmd, args) for _ in range(opts.repeat)]
                results[road] = tuple(statistics.median(r[i] for r in runs) for i in range(3))
                s, n, w = results[road]
                print(f"{fmt:8} {road:6} {s:9.2f} {n / 1024:10.1f} {w / 1024:8.1f}", flush=True)
            (ps, pn, _), (bs, bn, _) = results["page"], results["batch"]
            print(f"{fmt:8} ratio  time {ps / bs:.2f}x  native memory {pn / max(bn, 1):.2f}x", flush=True)


if __name__ == "__main__":
    main()
