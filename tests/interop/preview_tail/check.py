"""A 1,200-row CSV and a 1,200-row XLSX source exported from the page's first 500 rows after
the user deleted one column and inserted one: every row read back by python3's csv and json
modules and by openpyxl must have the page's columns. Without the column map the rows past
the preview keep the source's columns, as they always did."""
import csv
import json
import os
import subprocess
import sys

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import readers  # noqa: E402

RUN, OUT = sys.argv[1], sys.argv[2]
os.makedirs(OUT, exist_ok=True)
ROWS = 1200
WINDOW = 500
failures = []

HEADER = ["id", "name", "amount", "city"]
SOURCE = [HEADER] + [[i, f"n{i}", i * 0.25, f"c{i % 7}"] for i in range(1, ROWS)]


def page_text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return str(int(v)) if float(v).is_integer() else repr(float(v))
    return str(v)


# The page: "name" deleted, "note" inserted after "id", one cell typed into it.
SOURCE_COLUMNS = [0, None, 2, 3]


def page_row(row, index):
    cells = [page_text(row[0]), "", page_text(row[2]), row[3]]
    cells[1] = "note" if index == 0 else (f"typed {index}" if index % 50 == 0 else "")
    return cells


PAGE = [page_row(r, i) for i, r in enumerate(SOURCE[:WINDOW])]
MAPPED_TAIL = [[page_text(r[0]), "", page_text(r[2]), r[3]] for r in SOURCE[WINDOW:]]
RAW_TAIL = [[page_text(c) for c in r] for r in SOURCE[WINDOW:]]


def write_sources():
    with open(os.path.join(OUT, "source.csv"), "w", newline="", encoding="utf-8") as f:
        csv.writer(f, lineterminator="\n").writerows(SOURCE)
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sales"
    for row in SOURCE:
        ws.append(row)
    wb.save(os.path.join(OUT, "source.xlsx"))


def read_back(path, fmt):
    if fmt == "csv":
        return readers.read_delimited(path, "csv", False)[0]
    if fmt == "json":
        return readers.read_json(path, False)[0]
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = [[page_text(c) for c in row] for row in wb.worksheets[0].iter_rows(values_only=True)]
    width = max(len(r) for r in rows)
    return [r + [""] * (width - len(r)) for r in rows]


def export(source, sheet_name, fmt, mapped):
    sheet = {"name": sheet_name, "is_active": True, "rows": PAGE, "cellStyles": None}
    if mapped:
        sheet["sourceColumns"] = SOURCE_COLUMNS
    dest = os.path.join(OUT, f"{os.path.basename(source)}.{'mapped' if mapped else 'plain'}.{fmt}")
    request = {
        "sheets": [sheet],
        "destinationPath": dest,
        "format": fmt,
        "options": {"skipDuplicates": False, "skipEmptyRows": True, "skipEmptyColumns": False,
                    "includeHeader": True, "freezeHeader": False, "autoSizeColumns": True},
        "sourcePath": source,
    }
    req_path = dest + ".request.json"
    with open(req_path, "w", encoding="utf-8") as f:
        json.dump(request, f)
    done = subprocess.run([RUN, req_path], capture_output=True, text=True)
    if done.returncode != 0:
        failures.append(f"{dest}: export failed: {done.stderr.strip()}")
        return None
    return read_back(dest, fmt)


def compare(name, got, want):
    if got is None:
        return
    if len(got) != len(want):
        failures.append(f"{name}: {len(got)} rows, want {len(want)}")
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            failures.append(f"{name}: row {i}: got {g!r}, want {w!r}")
            return


write_sources()
for source, sheet_name in (("source.csv", "Data"), ("source.xlsx", "Sales")):
    for fmt in ("csv", "xlsx", "json"):
        path = os.path.join(OUT, source)
        compare(f"{source} -> {fmt} mapped", export(path, sheet_name, fmt, True), PAGE + MAPPED_TAIL)
        compare(f"{source} -> {fmt} without a map", export(path, sheet_name, fmt, False), PAGE + RAW_TAIL)

for f in failures:
    print(f)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
