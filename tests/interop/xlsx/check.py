"""Reads the new workbooks that interop_write_xlsx writes with openpyxl (values, types, fonts,
fills, alignment, borders, freeze panes, widths, sheet names) and with LibreOffice headless
converted to CSV, and compares what they find with what we expect."""
import csv
import glob
import os
import shutil
import subprocess
import sys
import zipfile

import openpyxl

WRITER, OUT = sys.argv[1], sys.argv[2]
LIMIT = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384)."
failures = []


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


def values(ws):
    return [[c.value for c in row] for row in ws.iter_rows()]


def font(c):
    f = c.font
    return {"b": bool(f.b), "i": bool(f.i), "u": f.u, "strike": bool(f.strike), "sz": float(f.sz),
            "name": f.name, "color": f.color.rgb if f.color is not None and f.color.type == "rgb" else None}


def fill(c):
    return (c.fill.fill_type, c.fill.fgColor.rgb if c.fill.fill_type else None)


def borders(c):
    b = c.border
    return (b.left.style, b.right.style, b.top.style, b.bottom.style)


DEFAULT_FONT = {"b": False, "i": False, "u": None, "strike": False, "sz": 11.0, "name": "Calibri", "color": None}
THIN = ("thin",) * 4
NONE = (None,) * 4

shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)

# A source workbook written by another library: a text that looks like a number, booleans,
# a whole number stored as a float, an empty cell.
source = os.path.join(OUT, "source.xlsx")
src = openpyxl.Workbook()
src.active.title = "Data"
for row in (["h1", "h2", "h3"], ["007", True, 5], [None, False, "x"]):
    src.active.append(row)
src.save(source)

run = subprocess.run([WRITER, OUT, source], capture_output=True, text=True, check=True)
reports = dict(line.split(": ", 1) for line in run.stdout.splitlines())
for name in ("multi.xlsx", "multi.xls", "wide.xlsx", "batch.xlsx", "excel.xlsx", "numbers.xlsx"):
    expect(f"{name} written", reports.get(name), "ok")

# ---- Multi-sheet ------------------------------------------------------------------------------
wb = openpyxl.load_workbook(os.path.join(OUT, "multi.xlsx"))
# bad/name is refused; Sheet2 is a user's name, so the default name of position 2 becomes the
# first free one; SALES repeats Sales under case folding.
expect("multi sheet names", wb.sheetnames, ["Sales", "Sheet1", "Sheet2", "Sheet4", "Données €"])
for ws in wb.worksheets:
    expect(f"multi {ws.title} frozen", ws.freeze_panes, "A2")
sales = wb["Sales"]
# Both workbooks are written in constant memory, with inline strings (see the batch below).
expect("multi values", values(sales), [
    ["Name", "Amount", "Code", "Flag", "Note"],
    ["Ann", 1.5, 7, "TRUE", "_x005F_x0041_"],
    ["Bob", 1000, -2, "false", "日本語テキスト"],
    [None, "inf", "nan", "1e400", "line1\nlonger line two"],
])
expect("multi types", [type(c.value).__name__ for c in sales[2]], ["str", "float", "int", "str", "str"])
expect("multi A2 font", font(sales["A2"]), dict(DEFAULT_FONT, b=True, i=True, color="FFFF0000"))
expect("multi A2 fill is black", fill(sales["A2"]), ("solid", "FF000000"))
expect("multi B2 font", font(sales["B2"]), dict(DEFAULT_FONT, sz=12.0, name="Courier New"))
expect("multi B2 align", sales["B2"].alignment.horizontal, "right")
expect("multi B2 border (null value)", borders(sales["B2"]), THIN)
expect("multi C2 font", font(sales["C2"]), dict(DEFAULT_FONT, u="single", strike=True))
expect("multi C2 align", sales["C2"].alignment.horizontal, "center")
expect("multi C2 transparent fill", fill(sales["C2"]), (None, None))
expect("multi C2 border (borderTop)", borders(sales["C2"]), THIN)
expect("multi D2 font (#FFF is 000FFF)", font(sales["D2"]), dict(DEFAULT_FONT, sz=14.0, color="FF000FFF"))
expect("multi D2 align (other text is left)", sales["D2"].alignment.horizontal, "left")
expect("multi D2 border (borderBottom false)", borders(sales["D2"]), THIN)
# A 32-character font name, "12 px", "red", borderLeft and "Bold" all count for nothing.
expect("multi E2 font", font(sales["E2"]), DEFAULT_FONT)
expect("multi E2 fill", fill(sales["E2"]), (None, None))
expect("multi E2 border", borders(sales["E2"]), NONE)
expect("multi A3 font (black text, 10.5pt)", font(sales["A3"]), dict(DEFAULT_FONT, sz=10.5, color="FF000000"))
expect("multi D3 strike from a string", font(sales["D3"])["strike"], False)
expect("multi E3 font name with a tab", font(sales["E3"])["name"], "Calibri")
widths = {k: sales.column_dimensions[k].width for k in "ABCDE"}
# Widths follow the longest line of each column: E's 15-character second line beats the
# 7 wide characters (14 columns) above it; A holds at most 4 characters.
if not (widths["A"] < widths["B"] < widths["E"] and abs(widths["E"] - (15 * 1.1 + 1)) < 1.5):
    failures.append(f"multi widths: {widths}")
expect("multi Sheet1", values(wb["Sheet1"]), [["a"]])
expect("multi empty sheet", values(wb["Sheet2"]), [])
expect("multi Sheet4", values(wb["Sheet4"]), [["x", "y"]])
expect("multi non-ASCII name", values(wb["Données €"]), [["é"]])

# "xls" writes the same package whatever the extension.
with zipfile.ZipFile(os.path.join(OUT, "multi.xls")) as z:
    expect("xls is a workbook package", "xl/workbook.xml" in z.namelist(), True)
shutil.copy(os.path.join(OUT, "multi.xls"), os.path.join(OUT, "multi_xls.xlsx"))
expect("xls values", values(openpyxl.load_workbook(os.path.join(OUT, "multi_xls.xlsx"))["S"]), [[1, "x"]])

wide = openpyxl.load_workbook(os.path.join(OUT, "wide.xlsx"))["Wide"]
expect("wide last column", (wide.max_column, wide["A1"].value, wide["XFD1"].value), (16384, "first", "last"))
expect("wide nothing wrapped", (wide["B1"].value, wide["C1"].value), (None, None))
expect("wider refused", reports.get("wider.xlsx"), LIMIT)
expect("wider no file", os.path.exists(os.path.join(OUT, "wider.xlsx")), False)

# ---- Batch ----------------------------------------------------------------------------------
wb = openpyxl.load_workbook(os.path.join(OUT, "batch.xlsx"))
expect("batch sheet names", wb.sheetnames, ["Sheet1"])
ws = wb["Sheet1"]
expect("batch frozen", ws.freeze_panes, "A2")
# The batch sheet is written in constant memory, with inline strings; openpyxl does not decode
# the escapes of inline strings (LibreOffice below does, and shows "_x0041_").
expect("batch values", values(ws), [
    ["id", "name", "amount"],
    [7, "_x005F_x0041_", 1.5],
    [2, None, None],
    ["007", True, 5],
    [None, False, "x"],
])
expect("batch B1 bold", font(ws["B1"]), dict(DEFAULT_FONT, b=True))
expect("batch A2 black on black", (fill(ws["A2"]), font(ws["A2"])),
       (("solid", "FF000000"), dict(DEFAULT_FONT, i=True, color="FF000000")))
expect("batch row 3 fills", [fill(ws[c]) for c in ("A3", "B3", "C3")],
       [("solid", "FF00FF7F"), (None, None), ("solid", "FFFFFF00")])
# fontSize and textAlign are not batch keys; the row's styles are those of its output row.
expect("batch A4", (font(ws["A4"]), ws["A4"].alignment.horizontal), (dict(DEFAULT_FONT, b=True), None))
expect("batch B4 colour", font(ws["B4"])["color"], "FF0000FF")
expect("batch blank cell keeps its fill", (ws["A5"].value, fill(ws["A5"])), (None, ("solid", "FFFFFF00")))
if not all(ws.column_dimensions[k].width for k in "ABC"):
    failures.append("batch widths not set")
expect("batch wider refused", reports.get("batch_wider.xlsx"), LIMIT)
expect("batch wider leaves no file", os.path.exists(os.path.join(OUT, "batch_wider.xlsx")), False)

# ---- export_excel ---------------------------------------------------------------------------
wb = openpyxl.load_workbook(os.path.join(OUT, "excel.xlsx"))
expect("excel sheet names", wb.sheetnames, ["Sheet1"])
rows = values(wb["Sheet1"])
expect("excel values", rows[0], ["1", None, "_x0041_", None])
# openpyxl leaves the escapes of characters XML forbids undecoded (LibreOffice below decodes them).
expect("excel escaped characters", rows[2], [None, "a_x0001_z", "_xFFFE_", "n_x0000_ul"])

# ---- Numbers read back bit for bit ----------------------------------------------------------
import struct
with open(os.path.join(OUT, "numbers.txt"), encoding="ascii") as f:
    texts = f.read().split()
got = [row[0] for row in values(openpyxl.load_workbook(os.path.join(OUT, "numbers.xlsx"))["Numbers"])]
bits = lambda v: struct.pack("<d", float(v))
wrong = [(t, g) for t, g in zip(texts, got) if not isinstance(g, (int, float)) or bits(g) != bits(t)]
expect("numbers read back", (len(got), wrong[:5]), (len(texts), []))

# ---- Gnumeric reads every workbook without a warning ----------------------------------------
ssconvert = shutil.which("ssconvert")
if ssconvert is None:
    failures.append("ssconvert not found (Debian package gnumeric)")
else:
    for name in ("multi.xlsx", "wide.xlsx", "batch.xlsx", "excel.xlsx", "numbers.xlsx"):
        done = subprocess.run([ssconvert, os.path.join(OUT, name), os.path.join(OUT, name + ".gnumeric.csv")],
                              capture_output=True, text=True, timeout=120)
        expect(f"ssconvert {name}", (done.returncode, done.stderr.strip()), (0, ""))

# ---- Every part is well-formed XML (a NUL, U+FFFE or U+FFFF written raw would break it) ----
import xml.etree.ElementTree as ET
for name in ("multi.xlsx", "wide.xlsx", "batch.xlsx", "excel.xlsx"):
    with zipfile.ZipFile(os.path.join(OUT, name)) as z:
        for part in z.namelist():
            if part.endswith((".xml", ".rels")):
                try:
                    ET.fromstring(z.read(part))
                except ET.ParseError as e:
                    failures.append(f"{name} {part}: {e}")

# ---- LibreOffice headless, every sheet to CSV ----------------------------------------------
soffice = shutil.which("soffice")
if soffice is None:
    failures.append("soffice not found (Debian package libreoffice-calc)")
else:
    csv_dir = os.path.join(OUT, "csv")
    profile = os.path.join(OUT, "lo-profile")  # a profile of its own: parallel runs collide
    subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                    "--outdir", csv_dir] + [os.path.join(OUT, n) for n in ("multi.xlsx", "batch.xlsx", "excel.xlsx")],
                   capture_output=True, check=True, timeout=240)

    def lo_rows(name):
        path = os.path.join(csv_dir, name)
        if not os.path.exists(path):
            failures.append(f"LibreOffice wrote no {name}: {sorted(glob.glob(csv_dir + '/*'))}")
            return None
        with open(path, newline="", encoding="utf-8") as f:
            return list(csv.reader(f))

    expect("lo multi Sales", lo_rows("multi-Sales.csv"), [
        ["Name", "Amount", "Code", "Flag", "Note"],
        ["Ann", "1.5", "7", "TRUE", "_x0041_"],
        ["Bob", "1000", "-2", "false", "日本語テキスト"],
        ["", "inf", "nan", "1e400", "line1\nlonger line two"],
    ])
    expect("lo multi Sheet1", lo_rows("multi-Sheet1.csv"), [["a"]])
    expect("lo multi Sheet4", lo_rows("multi-Sheet4.csv"), [["x", "y"]])
    expect("lo multi non-ASCII name", lo_rows("multi-Données €.csv"), [["é"]])
    expect("lo batch", lo_rows("batch-Sheet1.csv"), [
        ["id", "name", "amount"],
        ["7", "_x0041_", "1.5"],
        ["2", "", ""],
        ["007", "TRUE", "5"],
        ["", "FALSE", "x"],
    ])
    expect("lo excel", lo_rows("excel-Sheet1.csv"), [["1", "", "_x0041_", ""], ["", "", "", ""], ["", "a\x01z", "\ufffe", "n\x00ul"]])

    # Every style key survives LibreOffice's round trip through ODS and back.
    trip = os.path.join(OUT, "trip")
    lo = [soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to"]
    subprocess.run(lo + ["ods", "--outdir", trip, os.path.join(OUT, "multi.xlsx")], capture_output=True, check=True,
                   timeout=240)
    subprocess.run(lo + ["xlsx", "--outdir", os.path.join(trip, "back"), os.path.join(trip, "multi.ods")],
                   capture_output=True, check=True, timeout=240)
    def style(c):
        f = font(c)
        # LibreOffice picks a font with the glyphs for Asian text and calls no alignment "general".
        if any(ord(ch) > 0x2FFF for ch in str(c.value or "")):
            f.pop("name")
        return f, fill(c), borders(c), c.alignment.horizontal or "general"
    ours = openpyxl.load_workbook(os.path.join(OUT, "multi.xlsx"))["Sales"]
    back = openpyxl.load_workbook(os.path.join(trip, "back", "multi.xlsx"))["Sales"]
    for row in ours.iter_rows(min_row=1, max_row=3, max_col=5):
        for c in row:
            expect(f"styles after ODS {c.coordinate}", style(back[c.coordinate]), style(c))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all new workbooks read back as expected")
