"""Re-saved workbooks read back by python3-openpyxl and by LibreOffice headless (CSV).

Usage: check.py DRIVER OUTDIR FIXTURES_ROOT
The sources are workbooks other programs wrote, found by name below FIXTURES_ROOT
(scripts/fetch-fixtures): geometry.xlsx (used range B3:D6), deaths.xlsx (shared formulas,
booleans, dates, a calculation chain) and type-me.xlsx (booleans, dates, text formulas).
"""
import csv
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import openpyxl

DRIVER, OUT, ROOT = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def find(name):
    hits = sorted(ROOT.rglob(name)) if ROOT.exists() else []
    return hits[0] if hits else None


def export(case, source):
    r = subprocess.run([DRIVER, str(OUT), case, str(source)], capture_output=True, text=True)
    words = r.stdout.split()
    check(words[:2] == [case + ":", "ok"], f"{case}: {r.stdout.strip()} {r.stderr.strip()}")
    export.edited = words[2:]
    return OUT / (case + ".xlsx")


def look(cell):
    """What a reader shows of a cell: value, type and format."""
    f, fill, a, b = cell.font, cell.fill, cell.alignment, cell.border
    return (cell.value, cell.data_type, cell.number_format, f.b, f.i, f.name, f.sz,
            f.color.rgb if f.color is not None else None, fill.fill_type,
            fill.fgColor.rgb if fill.fgColor is not None else None, a.horizontal,
            b.left.style, b.right.style, b.top.style, b.bottom.style)


def compare_books(source, output, changed=(), data_only=False):
    """Every cell of every sheet looks the same, except the (sheet, coordinate) in changed."""
    src = openpyxl.load_workbook(source, data_only=data_only)
    out = openpyxl.load_workbook(output, data_only=data_only)
    check(src.sheetnames == out.sheetnames, f"{output.name}: sheet names {out.sheetnames}")
    for ws in src.worksheets:
        other = out[ws.title]
        for row in ws.iter_rows():
            for cell in row:
                if (ws.title, cell.coordinate) in changed:
                    continue
                a, b = look(cell), look(other[cell.coordinate])
                check(a == b, f"{output.name} {ws.title}!{cell.coordinate}: {a} became {b}")
        for key, dim in ws.column_dimensions.items():
            check(dim.hidden == other.column_dimensions[key].hidden or (ws.title, key) in changed,
                  f"{output.name} {ws.title} column {key} hidden changed")


def libreoffice_csv(xlsx, tag):
    """One CSV per sheet, as LibreOffice computes and shows the cells."""
    dest = OUT / ("csv_" + tag)
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir(parents=True)
    profile = OUT / ("profile_" + tag)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", str(dest), str(xlsx)], capture_output=True, timeout=120)
    sheets = {}
    for p in sorted(dest.glob("*.csv")):
        with open(p, newline="", encoding="utf-8") as fh:
            sheets[p.stem[len(pathlib.Path(xlsx).stem):]] = list(csv.reader(fh))
    return sheets


def entries(path):
    with zipfile.ZipFile(path) as z:
        check(z.testzip() is None, f"{path.name}: damaged entry")
        return {i.filename: z.read(i.filename) for i in z.infolist()}


OUT.mkdir(parents=True, exist_ok=True)

# A new workbook's empty Sheet2 and Sheet3 do not make the re-save give up: an untouched
# export keeps every part, the formula and the number format included.
blank = OUT / "blank_source.xlsx"
book = openpyxl.Workbook()
book.active.title = "Data"
book.active["A1"], book.active["A2"], book.active["B2"] = "n", 0.25, "=A2*2"
book.active["A2"].number_format = "0.00%"
book.create_sheet("Sheet2")
book.create_sheet("Sheet3")
book.save(blank)
out = export("blank_same", blank)
a, b = entries(blank), entries(out)
check(list(a) == list(b) and all(a[n] == b.get(n) for n in a), f"blank_same: parts changed {sorted(set(b) ^ set(a))}")
ws = openpyxl.load_workbook(out)["Data"]
check(ws["B2"].value == "=A2*2" and ws["A2"].number_format == "0.00%", f"blank_same: {ws['B2'].value!r}")
geometry, deaths, typeme = find("geometry.xlsx"), find("deaths.xlsx"), find("type-me.xlsx")
if not (geometry and deaths and typeme):
    # An unfetched set must not pass as green; LL_ALLOW_MISSING_FIXTURES=1 makes it a skip.
    if os.environ.get("LL_ALLOW_MISSING_FIXTURES") == "1":
        print("\n".join(failures))  # of the workbook made above
        print("SKIP geometry.xlsx, deaths.xlsx or type-me.xlsx not fetched (LL_ALLOW_MISSING_FIXTURES=1)")
        sys.exit(1 if failures else 77)
    print("FAIL geometry.xlsx, deaths.xlsx or type-me.xlsx not fetched: run scripts/fetch-fixtures, "
          "or set LL_ALLOW_MISSING_FIXTURES=1 to skip the tests that need them")
    sys.exit(1)

# Untouched exports: every part comes back byte for byte, and both readers see the source.
for case, source in [("geometry_same", geometry), ("deaths_same", deaths), ("typeme_case", typeme)]:
    out = export(case, source)
    a, b = entries(source), entries(out)
    check(list(a) == list(b), f"{case}: entries {list(b)}")
    for name in a:
        check(a[name] == b.get(name), f"{case}: part {name} changed")
    compare_books(source, out)
    check(libreoffice_csv(source, case + "_src") == libreoffice_csv(out, case), f"{case}: LibreOffice CSV differs")

# geometry: the page's row 0 is worksheet row 3 and position 0 column B.
out = export("geometry_edit", geometry)
sheet = openpyxl.load_workbook(geometry).worksheets[0].title
compare_books(geometry, out, changed={(sheet, "C4"), (sheet, "B5"), (sheet, "D")})
ws = openpyxl.load_workbook(out).worksheets[0]
check(ws["C4"].value == 42 and ws["C4"].data_type == "n", f"geometry C4 {ws['C4'].value!r}")
check(ws["C4"].font.b and ws["C4"].fill.fill_type == "solid" and ws["C4"].fill.fgColor.rgb == "FFFFFF00",
      "geometry C4 bold yellow")
check(ws["C4"].alignment.horizontal == "center", "geometry C4 centred")
check(ws["B5"].value == "hello", f"geometry B5 {ws['B5'].value!r}")
check(ws.column_dimensions["D"].hidden and not ws.column_dimensions["B"].hidden
      and not ws.column_dimensions["C"].hidden, "geometry: only D hidden")
check(ws.column_dimensions["D"].width == 8.38, f"geometry D width {ws.column_dimensions['D'].width}")
check(ws["A1"].value is None and ws["B2"].value is None, "geometry: nothing written above or left of B3")
csv_out = libreoffice_csv(out, "geometry_edit")
first = next(iter(csv_out.values()))
check(first[3][2] == "42" and first[4][1] == "hello", f"geometry LibreOffice rows {first[2:5]}")

# A row inserted in the page: not the window that was read, so a new workbook is written.
out = export("geometry_shape", geometry)
ws = openpyxl.load_workbook(out).worksheets[0]
check(ws["A2"].value == "new" and ws["A1"].value is not None, "geometry_shape: new workbook from A1")
check("xl/sharedStrings.xml" not in entries(out) or entries(out) != entries(geometry), "geometry_shape differs")

# deaths: a changed shared-formula master hands the formula on; booleans and dates stay.
out = export("deaths_edit", deaths)
src_book = openpyxl.load_workbook(deaths)
sheet = src_book.worksheets[0].title
changed = {(sheet, "C6"), (sheet, "D7"), (sheet, "B8"), (sheet, "A9")}
compare_books(deaths, out, changed=changed)  # formulas, as openpyxl translates shared ones
ws = openpyxl.load_workbook(out).worksheets[0]
check(ws["C6"].value == 99 and ws["C6"].data_type == "n", f"deaths C6 {ws['C6'].value!r}")
check(ws["C7"].value == '=DATEDIF(E7,F7,"y")' and ws["C15"].value == '=DATEDIF(E15,F15,"y")',
      f"deaths C7/C15 {ws['C7'].value!r} {ws['C15'].value!r}")
check(ws["D7"].value is False and ws["D7"].data_type == "b", f"deaths D7 {ws['D7'].value!r}")
check(ws["B8"].value == "changed text", "deaths B8")
check(ws["A9"].font.i and ws["A9"].font.color.rgb == "FFFF0000" and ws["A9"].value == "Bill Paxton",
      "deaths A9 italic red, value kept")
cached = openpyxl.load_workbook(out, data_only=True).worksheets[0]
check(cached["C7"].value == 60, f"deaths C7 cached {cached['C7'].value!r}")
compare_books(deaths, out, changed=changed, data_only=True)
parts = entries(out)
check("xl/calcChain.xml" not in parts, "deaths: calcChain.xml kept")
check(b"calcChain" not in parts["[Content_Types].xml"] and b"calcChain" not in parts["xl/_rels/workbook.xml.rels"],
      "deaths: calcChain still referenced")
check(parts["xl/workbook.xml"].count(b"<calcPr") == 1 and b'fullCalcOnLoad="1"' in parts["xl/workbook.xml"],
      "deaths: one calcPr with fullCalcOnLoad")
src_parts = entries(deaths)
for name in src_parts:
    if name not in ("xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/workbook.xml", "xl/calcChain.xml",
                    "[Content_Types].xml", "xl/_rels/workbook.xml.rels"):
        check(src_parts[name] == parts.get(name), f"deaths: untouched part {name} changed")
lo_src, lo_out = libreoffice_csv(deaths, "deaths_src"), libreoffice_csv(out, "deaths_edit")
names = list(lo_src)
check(lo_src[names[1]] == lo_out[names[1]], "deaths: second sheet differs in LibreOffice")
rows = lo_out[names[0]]
check(rows[5][2] == "99" and rows[6][3] == "FALSE" and rows[7][1] == "changed text",
      f"deaths LibreOffice {rows[5:8]}")
check(rows[6][2] == lo_src[names[0]][6][2] and rows[6][4] == lo_src[names[0]][6][4],
      "deaths LibreOffice: formula results and dates of untouched cells")

# Any workbook: one cell's text and one cell's style changed, the rest as it was, in
# workbooks with prefixed or indented parts, inline strings and implicit cell positions.
for name in ["namespace.xlsx", "loadExample.xlsx", "utf8.xlsx", "inlineStr.xlsx", "no_cell_ids.xlsx"]:
    source = find(name)
    if source is None:
        continue
    case = "any_" + source.stem
    out = export(case, source)
    if len(export.edited) != 2:
        continue
    text_cell, styled_cell = export.edited
    sheet = openpyxl.load_workbook(source).worksheets[0].title
    compare_books(source, out, changed={(sheet, text_cell), (sheet, styled_cell)})
    ws = openpyxl.load_workbook(out).worksheets[0]
    check(ws[text_cell].value == "edited <&> text", f"{case} {text_cell} {ws[text_cell].value!r}")
    check(ws[styled_cell].font.b and ws[styled_cell].fill.fgColor.rgb == "FFFFFF00", f"{case} {styled_cell} style")
    lo = libreoffice_csv(out, case)
    check(any("edited <&> text" in cell for rows in lo.values() for row in rows for cell in row),
          f"{case}: LibreOffice does not show the edit")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all re-save checks passed")
