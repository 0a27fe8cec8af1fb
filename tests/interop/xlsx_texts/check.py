"""Texts stored by both XLSX writers read back as they were typed, and stored in the same
form by both.

The stored form is taken from the package with ElementTree and decoded with python3-openpyxl's
own _xHHHH_ decoder (openpyxl 3.0 loads cell texts without decoding them), and once more with
a decoder that also takes _XHHHH_, as some spreadsheet programs read it.

Usage: check.py DRIVER OUTDIR
"""
import json
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils.escape import unescape

DRIVER, OUT = sys.argv[1], pathlib.Path(sys.argv[2])
OUT.mkdir(parents=True, exist_ok=True)
NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"

TEXTS = [
    "_x0041_",            # reads as "A" unless its underscore is escaped
    "_X0041_",            # upper-case x: some readers decode it too
    "_x005f_",            # lower-case digits
    "a_x0041_b_x0042_",   # two in one text
    "_x0041",             # cut short: left alone
    "_xZZZZ_",            # not hexadecimal: left alone
    "__x0041__",
    "a\rb",               # a bare carriage return would read back as a line feed
    "a\r\nb",
    "tab\tand\nline",
    "\x01\x1f",
    "nul\x00inside",
    "\ufffe\uffff",
    "日本_x3042_語",
    "plain",
]

src = openpyxl.Workbook()
ws = src.active
ws.title = "S"
ws["A1"] = "text"
ws["B1"] = "=1+1"
for i in range(len(TEXTS)):
    ws.cell(row=i + 2, column=1, value="placeholder")
source = OUT / "source.xlsx"
src.save(source)
(OUT / "texts.json").write_text(json.dumps(TEXTS))

run = subprocess.run([DRIVER, str(OUT), str(source), str(OUT / "texts.json")], capture_output=True, text=True)
failures = []
if run.returncode != 0:
    failures.append(f"driver: {run.stdout.strip()} {run.stderr.strip()}")


def stored_forms(path):
    """Column A's texts as they stand in the package, before any _xHHHH_ decoding."""
    with zipfile.ZipFile(path) as z:
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(NS + "si"):
                shared.append("".join(t.text or "" for t in si.iter(NS + "t")))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    forms = {}
    for c in sheet.iter(NS + "c"):
        ref = c.get("r")
        if not ref.startswith("A"):
            continue
        if c.get("t") == "s":
            forms[ref] = shared[int(c.find(NS + "v").text)]
        elif c.get("t") == "inlineStr":
            forms[ref] = "".join(t.text or "" for t in c.iter(NS + "t"))
    return forms



def unescape_either_case(text):
    return re.sub("_[xX]([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


if not failures:
    resaved_book = openpyxl.load_workbook(OUT / "resaved.xlsx")["S"]
    if resaved_book["B1"].value != "=1+1":
        failures.append("resaved.xlsx: written as a new workbook (B1's formula is gone)")
    forms = {name: stored_forms(OUT / name) for name in ("new.xlsx", "resaved.xlsx")}
    for i, text in enumerate(TEXTS):
        ref = f"A{i + 2}"
        stored = {name: f.get(ref) for name, f in forms.items()}
        if stored["new.xlsx"] != stored["resaved.xlsx"]:
            failures.append(f"{text!r} stored as {stored['new.xlsx']!r} in a new workbook, "
                            f"{stored['resaved.xlsx']!r} by the re-save")
        for name, form in stored.items():
            for decode in (unescape, unescape_either_case):
                got = decode(form) if form is not None else None
                if got != text:
                    failures.append(f"{name} {ref}: {text!r} reads back as {got!r} ({decode.__name__})")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(TEXTS)} texts read back from both writers")
