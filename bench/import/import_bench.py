"""Import benchmark: the page's time to import files against the native reads of the same files.

1. A folder of --files files (half CSV, half XLSX, --rows rows each): "Add Folder" with the
   scripted dialog answering at once, from the click to the last row leaving "Converting",
   beside the sum of read_excel calls made through the bridge from the same page with no page
   work (their paths are not queued, so the page's listeners ignore their events). The web
   processes' memory is read idle and after the import.
2. One workbook of --big-rows rows: "Add File" to "Ready", beside its read_excel alone.
Each runs twice: as the application ships, and with WebKit's compositing off. Under Xvfb
there is no GPU, so composited frames are drawn by Mesa's llvmpipe on every core; that cost is
the test machine's, not the page's. The web processes' CPU time is printed beside each pass,
since wall times on a shared machine move with its load. Never fails on a figure.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from harness import App, wait_until  # noqa: E402

COLUMNS = ["id", "name", "amount", "qty", "city", "code", "rate", "note"]
CITIES = ["Lisbon", "Oslo", "Quito", "Hanoi", "Perth", "Accra"]


def row(i):
    return [i, f"Customer {i}", round(i * 1.37, 2), i % 97, CITIES[i % len(CITIES)], f"C-{i:07d}",
            (i % 1000) / 1000, "plain text note"]


def write_csv(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write(",".join(COLUMNS) + "\n")
        for i in range(1, rows):
            f.write(",".join(str(v) for v in row(i)) + "\n")


def write_xlsx(path, rows):
    import xlsxwriter

    book = xlsxwriter.Workbook(str(path), {"constant_memory": True})
    sheet = book.add_worksheet("Data")
    bold = book.add_format({"bold": True})
    sheet.write_row(0, 0, COLUMNS, bold)
    for i in range(1, rows):
        sheet.write_row(i, 0, row(i))
    book.close()


def make_data(root, files, rows, big_rows):
    folder = root / f"folder-{files}x{rows}"
    if not (folder / ".complete").exists():
        folder.mkdir(parents=True, exist_ok=True)
        print(f"writing {files} files of {rows} rows into {folder} ...", flush=True)
        for n in range(files):
            if n % 2 == 0:
                write_csv(folder / f"file{n:03d}.csv", rows)
            else:
                write_xlsx(folder / f"file{n:03d}.xlsx", rows)
        (folder / ".complete").write_text("")
    big = root / f"big-{big_rows}.xlsx"
    if not big.exists():
        print(f"writing {big} ...", flush=True)
        write_xlsx(big.with_suffix(".part"), big_rows)
        big.with_suffix(".part").rename(big)
    return folder, big


def web_processes(app):
    """The WebKit web processes started for this run: pid -> resident KiB."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,rss=,comm="], capture_output=True, text=True).stdout
    procs = {}
    for line in out.splitlines():
        pid, ppid, rss, comm = line.split(None, 3)
        procs[int(pid)] = (int(ppid), int(rss), comm)

    def under_driver(pid):
        while pid in procs and pid > 1:
            if pid == app.driver.pid:
                return True
            pid = procs[pid][0]
        return False
    return {pid: rss for pid, (_, rss, comm) in procs.items() if comm.startswith("WebKitWebProces") and under_driver(pid)}


def web_rss_kib(app):
    return sum(web_processes(app).values())


def web_cpu_s(app):
    total = 0
    for pid in web_processes(app):
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime + stime, in clock ticks
    return total / os.sysconf("SC_CLK_TCK")


def timed(app, body, *args):
    """(result, web processes' CPU seconds) of a page script."""
    before = web_cpu_s(app)
    result = run_in_page(app, body, *args)
    return result, web_cpu_s(app) - before


# Starts `body` in the page and polls window.__bench until it holds a result.
def run_in_page(app, body, *args, timeout=600):
    app.script("main", "window.__bench = undefined;\n(async () => {" + body + "})().then("
               "(v) => { window.__bench = {ok: v}; }, (e) => { window.__bench = {err: String(e)}; });", *args)
    got = wait_until(lambda: app.script("main", "return window.__bench"), timeout, step=0.2, what="the page")
    if "err" in got:
        raise RuntimeError(got["err"])
    return got["ok"]


NATIVE_READS = """
    const [paths] = arguments;
    let sum = 0;
    for (const path of paths) {
      const began = performance.now();
      await window.__LL.invoke('read_excel', {path});
      sum += performance.now() - began;
    }
    return sum;
"""

# Clicks the button and resolves when `count` queue rows have left "Converting". Files are read
# in queue order, so only the last row needs watching: the watch itself stays off the figure.
IMPORT = """
    const [label, count] = arguments;
    const rows = () => Array.from(document.querySelectorAll('tbody tr')).filter((tr) => tr.cells.length === 4);
    const body = document.getElementsByTagName('tbody');
    const settled = () => {
      const r = body[0].rows;
      return r.length === count && r[count - 1].cells.length === 4 && r[count - 1].cells[2].textContent !== 'Converting';
    };
    const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === label);
    return await new Promise((resolve) => {
      const began = performance.now();
      const watch = new MutationObserver(() => {
        if (!settled()) return;
        watch.disconnect();
        resolve({ms: performance.now() - began, statuses: rows().map((tr) => tr.cells[2].textContent)});
      });
      watch.observe(document.body, {subtree: true, childList: true, characterData: true});
      button.click();
    });
"""


def folder_import(binary, folder):
    paths = sorted(str(p) for p in folder.iterdir() if p.suffix in (".csv", ".xlsx"))
    with App(binary) as app:
        app.wait_for_main()
        time.sleep(2)
        idle = web_rss_kib(app)
        native_ms, native_cpu = timed(app, NATIVE_READS, paths)
        app.answers_file.write_text(json.dumps([str(folder)]) + "\n")
        page, page_cpu = timed(app, IMPORT, "Add Folder", len(paths))
        time.sleep(1)
        after = web_rss_kib(app)
    ready = page["statuses"].count("Ready")
    print(f"  folder of {len(paths)} files: page {page['ms']:.0f} ms from the click to the last entry "
          f"({ready} Ready), native reads alone {native_ms:.0f} ms, ratio {page['ms'] / native_ms:.3f}; "
          f"web CPU {page_cpu:.1f} s vs {native_cpu:.1f} s")
    print(f"  web processes: idle {idle / 1024:.0f} MiB, after the import {after / 1024:.0f} MiB, "
          f"growth {(after - idle) / 1024:.0f} MiB")


def big_import(binary, big):
    with App(binary) as app:
        app.wait_for_main()
        native_ms, native_cpu = timed(app, NATIVE_READS, [str(big)])
        app.answers_file.write_text(json.dumps([str(big)]) + "\n")
        page, page_cpu = timed(app, IMPORT, "Add File", 1)
    print(f"  {big.name}: page {page['ms']:.0f} ms from the click to {page['statuses'][0]}, "
          f"native read alone {native_ms:.0f} ms, ratio {page['ms'] / native_ms:.3f}; "
          f"web CPU {page_cpu:.1f} s vs {native_cpu:.1f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--rows", type=int, default=10_000)
    parser.add_argument("--big-rows", type=int, default=1_000_000)
    parser.add_argument("--data", default=str(REPO / "build" / "bench-data" / "import"))
    opts = parser.parse_args()
    folder, big = make_data(pathlib.Path(opts.data), opts.files, opts.rows, opts.big_rows)
    for label, off in [("as shipped", False), ("compositing off", True)]:
        if off:
            os.environ["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        print(f"{label}:", flush=True)
        folder_import(opts.app, folder)
        big_import(opts.app, big)


if __name__ == "__main__":
    main()
