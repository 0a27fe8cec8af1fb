#!/usr/bin/python3
"""Every export of real workbooks and written text files, read back by readers we did not write
(tests/interop/readers.py), except Markdown (ours, checked against cmark-gfm wherever that reads
the whole file) and RTF files past a size limit, which readers.py reads with readers of ours and
says why.

usage: check.py RUNNER FIXTURES OUTDIR NODE COLUMNAR_MJS
RUNNER reads each source as the page does and exports it to every format through both
pipelines (manifest.json says how each ended). Each export either failed with a one-line
error or wrote a file that opens, holds every kept row (all of a sheet, not only the page's
first 500) and reads back every value.
"""
import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")  # openpyxl names every extension it passes over
RUNNER, FIXTURES, OUT, NODE, COLUMNAR = (os.path.abspath(a) for a in sys.argv[1:6])
WINDOW = 500
sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(FIXTURES) for f in fs if f.endswith(".xlsx"))
if not sources:
    # An unfetched set must not pass as green; LL_ALLOW_MISSING_FIXTURES=1 makes it a skip.
    if os.environ.get("LL_ALLOW_MISSING_FIXTURES") == "1":
        print("SKIP no workbooks under tests/fixtures/external (LL_ALLOW_MISSING_FIXTURES=1)")
        sys.exit(77)
    print("FAIL no workbooks under tests/fixtures/external: run scripts/fetch-fixtures, "
          "or set LL_ALLOW_MISSING_FIXTURES=1 to skip the tests that need them")
    sys.exit(1)
for tool, package in (("pdfinfo", "poppler-utils"), ("pdftotext", "poppler-utils"), ("cmark-gfm", "cmark-gfm"),
                      ("soffice", "libreoffice-writer-nogui")):
    if shutil.which(tool) is None:
        print(f"FAIL missing reader {tool}: install the Debian package {package}")
        sys.exit(1)
import openpyxl  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import readers  # noqa: E402
from readers import (  # noqa: E402
    RTF_OUTSIDE_LIMIT, Serial, empty_row, expect, failures, read_dbf, read_delimited, read_html,
    read_json, read_markdown, read_ods, read_pdf, read_rtf, read_sql, read_vcard, read_xlsx, read_xml, rtf_lines,
    serial, trim_left,
)

shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(os.path.join(OUT, "src"))

# ---- Text sources: quotes, line breaks in fields, non-ASCII, a BOM, more rows than the page holds --

TEXT = {}
rows = [["id", "name", "note", "amount"]]
for i in range(1, 1201):
    note = 'said "hi",\nthen left' if i % 7 == 0 else f"plain {i}"
    rows.append([str(i), f"Zürich “{i}” ✓ 日本", note, str(i * 1.25)])
TEXT["quoted.csv"] = (rows, ",", "utf-8", "\r\n")
TEXT["bom.tsv"] = (rows[:40], "\t", "utf-8-sig", "\n")
# .txt is read as tab-separated text: its commas stay inside the fields.
TEXT["plain.txt"] = ([["a", "b"], ["x, y", "é"], ["", ""], ["last", "1e3"]], "\t", "utf-8", "\n")
TEXT["crlf.csv"] = ([["a", "b"], ["x\r\ny", "2"], ["", ""], ["\ufeffnot a mark", "-0"]], ",", "utf-8", "\r\n")
TEXT["header-only.csv"] = ([["only", "header"]], ",", "utf-8", "\n")
TEXT["empty.csv"] = ([], ",", "utf-8", "\n")
text_paths = []
for name, (data, delim, enc, eol) in TEXT.items():
    path = os.path.join(OUT, "src", name)
    with open(path, "w", encoding=enc, newline="") as f:
        csv.writer(f, delimiter=delim, lineterminator=eol).writerows(data)
    text_paths.append(path)

# The exports run in a locale whose decimal mark is a comma, as on many desktops, where one can
# be made; the files must not follow it.
runner_env = dict(os.environ)
locales = os.path.join(OUT, "locale")
os.makedirs(locales)
made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                      capture_output=True) if shutil.which("localedef") else None
if made is not None and made.returncode == 0:
    runner_env.update(LOCPATH=locales, LC_ALL="de_DE.UTF-8")
else:
    print("note: no comma-decimal locale could be made; the exports run in the C locale")
done = subprocess.run([RUNNER, OUT] + sources + text_paths, capture_output=True, text=True, timeout=240,
                      env=runner_env)
if done.returncode != 0:
    print(f"FAIL runner exited {done.returncode}: {done.stderr.strip()[-2000:]}")
    sys.exit(1)
with open(os.path.join(OUT, "manifest.json"), encoding="utf-8") as f:
    manifest = json.load(f)


def kept(rows):
    return [r for r in rows if not empty_row(r)]


# openpyxl rounds the time of day to the millisecond.
HALF_MILLISECOND = 0.0005 / 86400


def workbook_rows(path, sheet):
    """The sheet's rows as an outside reader sees them (cached values of formulas)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
        ws = wb[sheet]
        ws.reset_dimensions()  # some writers store a wrong dimension
        return [["" if v is None else serial(v, wb.epoch) for v in r] for r in ws.iter_rows(values_only=True)]


def source_tables(entry):
    """(sheet name, rows) for each sheet the page held: the page's rows, and past the window the
    rows an outside reader finds in the source."""
    tables = []
    name = os.path.basename(entry["source"])
    for sheet in entry["sheets"]:
        page = sheet.get("rows", [])
        if sheet["total_rows"] <= WINDOW:
            tables.append((sheet["name"], page))
        elif name in TEXT:
            tables.append((sheet["name"], TEXT[name][0]))
        else:
            outside = trim_left(workbook_rows(entry["source"], sheet["name"]))
            # The outside reader also gives the formatted empty rows around the used range.
            while outside and empty_row(outside[0]):
                outside.pop(0)
            while outside and empty_row(outside[-1]):
                outside.pop()
            tables.append((sheet["name"], page + outside[len(page):]))
    return tables


def check_text_page(entry):
    """A written text file reaches the page whole: quotes, breaks, BOM and non-ASCII as written."""
    name = os.path.basename(entry["source"])
    if name not in TEXT:
        return
    want = TEXT[name][0]
    expect([s["name"] for s in entry["sheets"]] == ["Data"], f"{name}: page sheets {entry['sheets']!r}")
    if not entry["sheets"]:
        return
    sheet = entry["sheets"][0]
    expect(sheet["total_rows"] == len(want), f"{name}: total_rows {sheet['total_rows']}, expected {len(want)}")
    compare(f"{name} on the page", sheet.get("rows", []), want[:WINDOW])


def kept_sheet_rows(rows):
    """The multi-sheet pipeline keeps a sheet's first row and drops later rows of blank texts."""
    return rows[:1] + [r for r in rows[1:] if not all(c is None or str(c).strip() == "" for c in r)]


# ---- Value comparison: a number may come back typed or as other number text ---------------------

def same(got, want, loose_blanks=False, sixteen_digits=False):
    if got is None:
        got = ""
    if want is None:
        want = ""
    if isinstance(got, Serial) or isinstance(want, Serial):
        try:
            return math.isclose(float(got), float(want), rel_tol=0, abs_tol=HALF_MILLISECOND)
        except ValueError:
            return False
    if str(got).lower() in ("true", "false") or str(want).lower() in ("true", "false"):
        return str(got).lower() == str(want).lower()
    g, w = str(got).replace("\r\n", "\n").replace("\r", "\n"), str(want).replace("\r\n", "\n").replace("\r", "\n")
    if g == w or (loose_blanks and g.strip() == w.strip()) or (loose_blanks == "right" and g == w.rstrip(" ")):
        return True
    try:
        a, b = float(g), float(w)
        if sixteen_digits and isinstance(got, (int, float)):
            return math.isclose(a, b, rel_tol=1e-15)
        return a == b or (math.isnan(a) and math.isnan(b))
    except ValueError:
        pass
    return False


def compare(label, got_rows, want_rows, skip_first=False, width_of=None, loose_blanks=False,
            sixteen_digits=False):
    expect(len(got_rows) == len(want_rows), f"{label}: {len(got_rows)} rows, expected {len(want_rows)}")
    if len(got_rows) != len(want_rows):
        return
    for i in range(len(want_rows)):
        if skip_first and i == 0:
            continue
        g, w = list(got_rows[i]), list(want_rows[i])
        n = max(len(g), len(w)) if width_of is None else width_of
        g += [""] * (n - len(g))
        w += [""] * (n - len(w))
        bad = [k for k in range(n) if not same(g[k], w[k], loose_blanks, sixteen_digits)]
        expect(not bad, f"{label}: row {i} reads back as {g[:n]!r}, expected {w[:n]!r}")


def columnar(paths):
    return readers.columnar(paths, NODE, COLUMNAR)


# ---- The checks -------------------------------------------------------------------------------

def pdf_check(label, path, tables):
    text = read_pdf(path)
    flat = re.sub(r"[\s\u200e\u200f\u202a-\u202e]+", "", text)
    for _, rows in tables:
        if not rows:
            continue
        for i in range(len(rows)):
            # Dates of the outside reader are rounded to the millisecond: no one text to look for.
            cell = next((str(c) for c in rows[i] if c is not None and not isinstance(c, Serial) and str(c).strip()), "")
            # Long texts are cut to their frame: a short plain prefix must be on a page.
            probe = re.sub(r"\s+", "", cell)[:6]
            # Right-to-left text comes out of the page in visual order.
            expect(probe in flat or probe[::-1] in flat, f"{label}: {probe!r} of row {i} is on no page")


def page_text(value):
    """The page's text of an outside reader's value (a date is its serial number there)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        import decimal
        v = float(value)
        if v.is_integer() and abs(v) < 1e21:
            return str(int(v))
        if 1e-6 <= abs(v) < 1e21:
            return format(decimal.Decimal(repr(v)), "f")
        return repr(v).replace("e-0", "e-").replace("e+0", "e+")
    return str(value)


def every_option_rows(rows):
    """The rows kept with every option turned: no header row, empty rows kept, repeated rows
    dropped, and only the columns that hold a text somewhere (the header row included)."""
    width = max((len(r) for r in rows), default=0)
    has = [any(k < len(r) and r[k] not in ("", None) for r in rows) for k in range(width)]
    cols = None if all(has) else [k for k in range(width) if has[k]]
    out, seen = [], set()
    for r in rows[1:]:
        cells = list(r) if cols is None else [r[c] for c in cols if c < len(r)]
        key = tuple(page_text(c) for c in cells)
        if key not in seen:
            seen.add(key)
            out.append(cells)
    return out


def cell_lines(value):
    """The lines a cell leaves in LibreOffice's text of an RTF table: none for a blank one."""
    if value is None or value == "":
        return []
    return rtf_lines(value) if isinstance(value, str) else [value]


def check_rtf_text(label, text, want_tables, batch):
    """LibreOffice's text of an RTF export: every kept cell's lines, in order. The sheet
    headings are left out: written between tables without resetting the paragraph, each reads
    as part of the table before it, and a heading after the last table is lost."""
    want = [line for rows in want_tables for row in rows for cell in row for line in cell_lines(cell)]
    got = rtf_lines(text)
    if not batch:
        got = [line for line in got if not line.startswith("Sheet:")]
        want = [line for line in want if not str(line).startswith("Sheet:")]
    expect(len(got) == len(want), f"{label}: {len(got)} lines of text, expected {len(want)}")
    for i, (g, w) in enumerate(zip(got, want)):
        if not same(g, w, loose_blanks=True):
            failures.append(f"{label}: line {i} reads {g!r}, expected {w!r}")
            return


def check_export(entry, result, tables, columnar_rows, rtf_texts, every_option=False):
    fmt, mode, path = result["format"], result["mode"], result["path"]
    label = f"{os.path.basename(entry['source'])} {mode}.{fmt}" + (" (every option)" if every_option else "")
    if not result["ok"]:
        err = result["error"]
        expect(err and "\n" not in err.strip(), f"{label}: the error is not one line: {err!r}")
        return
    batch = mode == "batch"
    several = len(tables) >= 2 and not batch
    resaved = fmt in ("xlsx", "xls") and not batch and entry["source"].lower().endswith(".xlsx")
    if every_option and resaved:
        # A re-saved workbook keeps the rows the filters pass over, as its source had them.
        want_tables = [kept(rows) for _, rows in tables]
    elif every_option:
        want_tables = ([every_option_rows([r for _, rows in tables for r in rows])] if batch
                       else [every_option_rows(rows) for _, rows in tables])
    else:
        want_tables = ([[r for _, rows in tables for r in kept(rows)]] if batch
                       else [kept_sheet_rows(rows) for _, rows in tables])
    nonempty = [t for t in want_tables if t]
    flat_want = [r for t in want_tables for r in t]
    if fmt in ("parquet", "feather", "dbf") and not flat_want:
        # No rows: no file, or the empty file the batch frame created.
        expect(not os.path.exists(path) or os.path.getsize(path) == 0, f"{label}: a file for no rows")
        return
    expect(os.path.exists(path), f"{label}: reported success and wrote no file")
    if not os.path.exists(path):
        return
    try:
        if fmt in ("csv", "tsv", "txt"):
            got = read_delimited(path, fmt, several)
        elif fmt == "json":
            got = read_json(path, several)
        elif fmt == "xml":
            got = read_xml(path, several)
        elif fmt == "html":
            got = read_html(path)
        elif fmt == "md":
            got = read_markdown(path)
            readers.check_markdown_outside(path, label)
            want_tables = nonempty
        elif fmt == "sql":
            got = read_sql(path)
            want_tables = nonempty
        elif fmt == "vcard":
            got, want_tables = read_vcard(path), [flat_want]
        elif fmt == "rtf":
            if path in rtf_texts:
                check_rtf_text(label, rtf_texts[path], want_tables, batch)
                return
            got, want_tables = read_rtf(path), [flat_want]
        elif fmt in ("xlsx", "xls"):
            got = read_xlsx(path)
            if batch:
                got = [[r for t in got for r in t]]
        elif fmt == "ods":
            got = read_ods(path)
            if batch:
                got = [[r for t in got for r in t]]
        elif fmt == "dbf":
            got, want_tables = read_dbf(path), [flat_want]
            # The table's fields come from the first row; cells past them are not stored.
            fields = len(got[0][0])
            got, want_tables = [got[0][1:]], [[r[:fields] for r in flat_want]]
        elif fmt in ("parquet", "feather"):
            r = columnar_rows.get(path, {"error": "not read"})
            expect("error" not in r, f"{label}: {r.get('error')}")
            # The readers' text decoding drops a BOM that starts a value; the file keeps it.
            got = [r.get("rows", [])]
            want_tables = [[[c.lstrip("\ufeff") if isinstance(c, str) else c for c in row] for row in flat_want]]
        elif fmt == "pdf":
            pdf_check(label, path, [(None, t) for t in want_tables])
            return
    except Exception as e:  # a reader that cannot open the file is the finding
        failures.append(f"{label}: {type(e).__name__}: {str(e)[:300]}")
        return
    expect(len(got) == len(want_tables), f"{label}: {len(got)} tables, expected {len(want_tables)}")
    for k, (g, w) in enumerate(zip(got, want_tables)):
        if fmt in ("xlsx", "xls", "ods"):
            w = kept(w)  # the reader above passes over empty rows, a blank first row included
        # Markdown and RTF cells do not hold the blanks around a text; DBF pads its fields with
        # blanks, which its readers take off. The workbook library writes a number's text with
        # 16 significant digits, so the 17th of a typed number is not kept.
        compare(f"{label} table {k}", g, w, loose_blanks=True if fmt in ("md", "rtf") else "right" if fmt == "dbf" else False,
                sixteen_digits=fmt in ("xlsx", "xls"))


def check_one(job):
    """One export's findings, in a worker process."""
    entry, result, tables, columnar_rows, rtf_texts, every_option = job
    del failures[:]
    check_export(entry, result, tables, columnar_rows, rtf_texts, every_option)
    return list(failures)


def run_all(manifest, every_option):
    import multiprocessing
    columnar_paths = [x["path"] for e in manifest for x in e["exports"]
                      if x["ok"] and x["format"] in ("parquet", "feather") and os.path.exists(x["path"])
                      and os.path.getsize(x["path"]) > 0]
    columnar_rows = columnar(columnar_paths)
    rtf_paths = [x["path"] for e in manifest for x in e["exports"]
                 if x["ok"] and x["format"] == "rtf" and os.path.exists(x["path"])
                 and os.path.getsize(x["path"]) <= RTF_OUTSIDE_LIMIT]
    rtf_texts = readers.libreoffice_texts(rtf_paths, os.path.join(OUT, "libreoffice-every" if every_option
                                                                  else "libreoffice"))
    expect(len(rtf_texts) == len(rtf_paths), f"LibreOffice converted {len(rtf_texts)} of {len(rtf_paths)} RTF files")
    jobs, failed = [], 0
    for entry in manifest:
        expect("read_error" not in entry, f"{entry['source']}: the read failed: {entry.get('read_error')}")
        check_text_page(entry)
        tables = source_tables(entry)
        for result in entry["exports"]:
            failed += not result["ok"]
            rows = {result["path"]: columnar_rows[result["path"]]} if result["path"] in columnar_rows else {}
            texts = {result["path"]: rtf_texts[result["path"]]} if result["path"] in rtf_texts else {}
            jobs.append((entry, result, tables, rows, texts, every_option))
    # The largest outputs first, so that no worker is left with one at the end.
    jobs.sort(key=lambda j: -(os.path.getsize(j[1]["path"]) if os.path.exists(j[1]["path"]) else 0))
    with multiprocessing.get_context("fork").Pool(min(8, os.cpu_count() or 1)) as pool:
        for found in pool.imap_unordered(check_one, jobs):
            failures.extend(found)
    return failed


failed_exports = run_all(manifest, False)
# The same sources with every option turned: each export still ends in an error line or a file
# that its reader opens.
done = subprocess.run([RUNNER, "--every-option", os.path.join(OUT, "every-option")] + sources + text_paths,
                      capture_output=True, text=True, timeout=240, env=runner_env)
expect(done.returncode == 0, f"runner with every option exited {done.returncode}: {done.stderr.strip()[-2000:]}")
if done.returncode == 0:
    with open(os.path.join(OUT, "every-option", "manifest.json"), encoding="utf-8") as f:
        every = json.load(f)
    failed_exports += run_all(every, True)
    manifest += every

for f in failures:
    print("FAIL", f)
total = sum(len(e["exports"]) for e in manifest)
print(f"all_formats: {len(manifest)} sources, {total} exports ({failed_exports} ended with an error); "
      f"{'ok' if not failures else str(len(failures)) + ' failures'}")
sys.exit(1 if failures else 0)
