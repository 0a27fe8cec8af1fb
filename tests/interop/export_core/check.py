"""Reads the export core's golden files with python's csv and json modules, and an
export_excel workbook with openpyxl, and compares what they find with what we expect."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import readers  # noqa: E402

GOLDEN, WRITER, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


def read_json(path):
    # Pairs, not a dict: the key order and any repeated key are what is checked.
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=lambda pairs: pairs)

# Batch: the sources' typed fields come back normalised (007 -> 7, 1.50 -> 1.5, 1e3 -> 1000.0).
BATCH_HEADER_ON = [
    ["id", "city", "note", ""],
    ["1", "New York", 'say "hi"', ""],
    ["2", "", "a,b", ""],
    ["3", "line\nbreak", "tab\there", ""],
    ["7", "1.5", "1000.0", ""],
    ["2", "", "a,b", ""],
    ["4", "Zürich", "\\back/slash", ""],
]
BATCH_NO_HEADER_DUPS = [r for i, r in enumerate(BATCH_HEADER_ON) if i not in (0, 5)]
BATCH_NO_HEADER_DUPS.insert(2, ["", "", "", ""])
BATCH_COLUMNS_ALL = [r[:3] for r in BATCH_HEADER_ON]
BATCH_COLUMNS_LISTED = [[r[2], r[0]] for r in BATCH_HEADER_ON]

PEOPLE = [
    ["name", "city", "note", ""],
    ["Ann", "New York", 'say "hi"', ""],
    ["Bob", "", "a,b", ""],
    ["  ", "", "\t", ""],
    ["Cy", "line\nbreak", "tab\there", ""],
    ["Ann", "New York", 'say "hi"', ""],
    ["Dee", "Zürich", "\\back/slash", ""],
]
SHORT = [["k", "v"], ["Ann", "New York"], ["x"], ["Ann", "New York"]]
ONE_SHEET = [r for i, r in enumerate(PEOPLE) if i != 3]
NO_HEADER_DUPS = [r for i, r in enumerate(PEOPLE) if i not in (0, 5)]
TWO_SHEETS_PEOPLE = [r for i, r in enumerate(PEOPLE) if i not in (3, 5)]
TWO_SHEETS_SHORT = SHORT[:3]
EMPTY_COLS_PEOPLE = [r[:3] for r in ONE_SHEET]
LISTED = [[r[2], r[0]] for r in ONE_SHEET]

for fmt in ("csv", "tsv", "txt"):
    d = os.path.join(GOLDEN, fmt)
    expect(f"{fmt} batch header on", readers.read_delimited(f"{d}/batch_header_on.{fmt}", fmt, False)[0], BATCH_HEADER_ON)
    expect(f"{fmt} batch no header", readers.read_delimited(f"{d}/batch_header_off_duplicates_kept_empty_rows.{fmt}", fmt, False)[0],
           BATCH_NO_HEADER_DUPS)
    expect(f"{fmt} batch empty columns", readers.read_delimited(f"{d}/batch_empty_columns_all.{fmt}", fmt, False)[0],
           BATCH_COLUMNS_ALL)
    expect(f"{fmt} batch listed columns", readers.read_delimited(f"{d}/batch_empty_columns_listed.{fmt}", fmt, False)[0],
           BATCH_COLUMNS_LISTED)
    expect(f"{fmt} sheets one", readers.read_delimited(f"{d}/sheets_one_sheet.{fmt}", fmt, False)[0], ONE_SHEET)
    expect(f"{fmt} sheets no header", readers.read_delimited(f"{d}/sheets_one_sheet_no_header_duplicates.{fmt}", fmt, False)[0],
           NO_HEADER_DUPS)
    # Several sheets: a "" record after each.
    expect(f"{fmt} sheets two", readers.read_delimited(f"{d}/sheets_two_sheets.{fmt}", fmt, False)[0],
           TWO_SHEETS_PEOPLE + [[""]] + TWO_SHEETS_SHORT + [[""]])
    expect(f"{fmt} sheets empty columns", readers.read_delimited(f"{d}/sheets_empty_columns.{fmt}", fmt, False)[0],
           EMPTY_COLS_PEOPLE + [[""]] + SHORT + [[""]])
    expect(f"{fmt} sheets listed", readers.read_delimited(f"{d}/sheets_listed_columns.{fmt}", fmt, False)[0], LISTED)


def typed(rows):
    """Batch JSON keeps the source's typed values."""
    out = []
    for r in rows:
        conv = []
        for c in r:
            if c.lstrip("-").isdigit():
                conv.append(int(c))
            elif c in ("1.5", "1000.0"):
                conv.append(float(c))
            else:
                conv.append(c)
        out.append(conv)
    return out


j = os.path.join(GOLDEN, "json")
for case, rows in [("batch_header_on", BATCH_HEADER_ON), ("batch_header_off_duplicates_kept_empty_rows", BATCH_NO_HEADER_DUPS),
                   ("batch_empty_columns_all", BATCH_COLUMNS_ALL), ("batch_empty_columns_listed", BATCH_COLUMNS_LISTED)]:
    got = read_json(f"{j}/{case}.json")
    expect(f"json {case}", got, typed(rows))
    # 1000.0 stays a float and 7 an integer, as written.
    with open(f"{j}/{case}.json", encoding="utf-8") as f:
        text = f.read()
    expect(f"json {case} framing", (text[:2], text[-2:]), ("[\n", "\n]"))
expect("json sheets one", read_json(f"{j}/sheets_one_sheet.json"), ONE_SHEET)
expect("json sheets listed", read_json(f"{j}/sheets_listed_columns.json"), LISTED)
expect("json sheets two", read_json(f"{j}/sheets_two_sheets.json"),
       [("People", TWO_SHEETS_PEOPLE), ('Q"u\\o\nte', TWO_SHEETS_SHORT)])
expect("json sheets empty columns", read_json(f"{j}/sheets_empty_columns.json"),
       [("People", EMPTY_COLS_PEOPLE), ("Short", SHORT)])

# export_excel: every non-empty text as a text cell of Sheet1, empty texts left empty.
os.makedirs(OUT, exist_ok=True)
subprocess.run([WRITER, OUT], check=True)
import openpyxl  # noqa: E402  (Debian's python3-openpyxl)

wb = openpyxl.load_workbook(os.path.join(OUT, "rows.xlsx"))
expect("xlsx sheet names", wb.sheetnames, ["Sheet1"])
ws = wb["Sheet1"]
cells = {(c.row, c.column): (c.value, c.data_type) for row in ws.iter_rows() for c in row if c.value is not None}
expect("xlsx cells", cells, {
    (1, 1): ("007", "s"), (1, 2): ("1e3", "s"), (1, 3): ("text", "s"),
    (2, 1): ("Zürich", "s"), (2, 3): ("=SUM(A1)", "s"),
    (3, 1): ("a", "s"), (4, 4): ("far", "s"),
})

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("export core outputs read back as expected")
