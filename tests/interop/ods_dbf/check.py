"""Reads the ODS and DBF files that write_ods_dbf wrote with readers we did not write
(python3-odf, zipfile with an XML parse, python3-dbfread, LibreOffice headless) and compares
what they find with what we expect."""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

from dbfread import DBF
from odf import teletype
from odf.namespaces import OFFICENS, TABLENS
from odf.opendocument import load
from odf.table import Table, TableCell, TableRow
from odf.text import P

WRITER, OUT, SOFFICE = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""
failures = []


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


FITS = "a" * 253 + "é"  # 255 bytes
CUT = "b" * 254  # 256 bytes cut before the é

# (value-type, office:value or boolean-value, text) per cell.
SHEETS_ODS = {
    "Données € 1": [
        [("string", None, "name"), ("string", None, "amount"), ("string", None, "flag")],
        [("string", None, "Zoë"), ("float", "7.0", "7"), ("string", None, "TRUE")],
        [("string", None, "  two  spaces "), ("float", "1000.0", "1000"), ("string", None, "")],
        [("string", None, "tab\there"), ("float", "-2.5", "-2.5"), ("string", None, "x")],
        [("string", None, "line1\nline2"), ("string", None, "inf"), ("string", None, "nan")],
        # The control character shows as U+FFFD; 1e400 reads as infinity and stays text.
        [("string", None, "ctl\ufffdchar"), ("string", None, "1e400"), ("string", None, '<&>"')],
    ],
    "Second": [[("string", None, "k")], [("string", None, "日本語")]],
    "Empty": [[(None, None, "")]],
}
BATCH_ODS = {
    "Exported Data": [
        [("string", None, "id"), ("string", None, "text")],
        [("float", "1.0", "1"), ("string", None, "héllo")],
        [("float", "2.0", "2"), ("string", None, "a  b")],
        [("float", "3.0", "3"), ("string", None, "x\ny")],
        [("float", "4.0", "4"), ("string", None, "\ttab")],
    ]
}
EMPTY_ODS = {"Exported Data": [[(None, None, "")]]}


def odf_tables(path):
    doc = load(path)
    out = {}
    for table in doc.spreadsheet.getElementsByType(Table):
        rows = []
        for row in table.getElementsByType(TableRow):
            cells = []
            for cell in row.getElementsByType(TableCell):
                kind = cell.getAttrNS(OFFICENS, "value-type")
                value = cell.getAttrNS(OFFICENS, "boolean-value" if kind == "boolean" else "value")
                text = "\n".join(teletype.extractText(p) for p in cell.getElementsByType(P))
                cells.append((kind, value, text))
            rows.append(cells)
        out[table.getAttrNS(TABLENS, "name")] = rows
    return out


def check_package(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        expect(f"{path} entries", [i.filename for i in infos], ["mimetype", "META-INF/manifest.xml", "content.xml"])
        expect(f"{path} mimetype stored", infos[0].compress_type, zipfile.ZIP_STORED)
        expect(f"{path} mimetype", z.read("mimetype"), b"application/vnd.oasis.opendocument.spreadsheet")
        expect(f"{path} mimetype extra", infos[0].extra, b"")
        expect(f"{path} zip test", z.testzip(), None)
        for name in ("META-INF/manifest.xml", "content.xml"):
            try:
                ET.fromstring(z.read(name))
            except ET.ParseError as e:
                failures.append(f"{path} {name} does not parse: {e}")
        manifest = ET.fromstring(z.read("META-INF/manifest.xml"))
        ns = "{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}"
        entries = {e.get(ns + "full-path"): e.get(ns + "media-type") for e in manifest}
        expect(f"{path} manifest", entries,
               {"/": "application/vnd.oasis.opendocument.spreadsheet", "content.xml": "text/xml"})
    with open(path, "rb") as f:
        expect(f"{path} media type at offset 38", f.read(84)[38:], b"application/vnd.oasis.opendocument.spreadsheet")


def soffice(profile, args):
    cmd = [SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless"] + args
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        failures.append(f"soffice {args}: exit {r.returncode}: {r.stderr}")


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def strip_trailing_empty(row):
    # LibreOffice pads every row to the sheet's width.
    while row and row[-1] == "":
        row = row[:-1]
    return row


def lo_expected(cells):
    """What LibreOffice's CSV shows for our cells: numbers in General format; it drops tabs."""
    out = []
    for kind, _, text in cells:
        out.append(text.replace("\t", ""))
    return strip_trailing_empty(out)


def check_ods_with_libreoffice(profile, workdir):
    target = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
    soffice(profile, ["--convert-to", target, "--outdir", workdir] +
            [os.path.join(OUT, n) for n in ("sheets.ods", "batch.ods", "empty.ods")])
    for base, tables in (("sheets", SHEETS_ODS), ("batch", BATCH_ODS), ("empty", EMPTY_ODS)):
        for name, rows in tables.items():
            path = os.path.join(workdir, f"{base}-{name}.csv")
            if not os.path.exists(path):
                failures.append(f"LibreOffice wrote no sheet {name!r} for {base}.ods: {sorted(os.listdir(workdir))}")
                continue
            got = [strip_trailing_empty(r) for r in read_csv(path)]
            got = [r for r in got if r]
            want = [lo_expected(r) for r in rows]
            want = [r for r in want if r]
            expect(f"LibreOffice {base}.ods sheet {name}", got, want)


def dbf_rows(path):
    table = DBF(path, encoding="utf-8")
    fields = [(f.name, f.type, f.length) for f in table.fields]
    return fields, [list(r.values()) for r in table]


SHEETS_DBF_FIELDS = [("Col0", "C", 7), ("Col1", "C", 3), ("Col2", "C", 255), ("Col3", "C", 255)]
SHEETS_DBF_ROWS = [["a", "bb", "", ""], ["Zürich", "€", "", ""], ["  lead", "2", FITS, CUT]]
BATCH_DBF_FIELDS = [("Col0", "C", 255), ("Col1", "C", 255)]
BATCH_DBF_ROWS = [["h", "g"], [CUT, CUT], [FITS, "1.5"]]


def check_dbf_with_libreoffice(profile, workdir):
    soffice(profile, ["--infilter=dBase:76", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                      "--outdir", workdir, os.path.join(OUT, "sheets.dbf"), os.path.join(OUT, "batch.dbf")])
    for base, fields, rows in (("sheets", SHEETS_DBF_FIELDS, SHEETS_DBF_ROWS),
                               ("batch", BATCH_DBF_FIELDS, BATCH_DBF_ROWS)):
        path = os.path.join(workdir, base + ".csv")
        if not os.path.exists(path):
            failures.append(f"LibreOffice wrote no CSV for {base}.dbf")
            continue
        got = read_csv(path)
        # The first row names the fields as "name,type,length".
        expect(f"LibreOffice {base}.dbf fields", got[0], [f"{n},{t},{l}" for n, t, l in fields])
        want = [[c for c in r] for r in rows]
        got_rows = [r + [""] * (len(fields) - len(r)) for r in got[1:]]
        expect(f"LibreOffice {base}.dbf rows", got_rows, want)


def main():
    os.makedirs(OUT, exist_ok=True)
    r = subprocess.run([WRITER, OUT], capture_output=True, text=True)
    if r.returncode != 0:
        print(f"writer failed: {r.stderr}")
        return 1
    with open(os.path.join(OUT, "result.json"), encoding="utf-8") as f:
        result = json.load(f)
    expect("export errors", result["errors"], [])
    expect("batch DBF warnings (one, however many cells were cut)", result["batch_dbf_warnings"],
           ["WARNING: DBF limit reached (255 chars). Some cells were truncated."])
    expect("ODS warnings", result["ods_warnings"], 0)
    expect("too-wide DBF error", result["wide_error"], "DBF error: 2047 fields are more than a table can hold (at most 2046)")
    expect("too-wide DBF leaves no file", os.path.exists(os.path.join(OUT, "wide.dbf")), False)
    expect("multi-sheet DBF without rows creates no file", os.path.exists(os.path.join(OUT, "none.dbf")), False)

    for name, tables in (("sheets.ods", SHEETS_ODS), ("batch.ods", BATCH_ODS), ("empty.ods", EMPTY_ODS)):
        path = os.path.join(OUT, name)
        check_package(path)
        expect(f"odfpy {name}", odf_tables(path), tables)

    for name, fields, rows in (("sheets.dbf", SHEETS_DBF_FIELDS, SHEETS_DBF_ROWS),
                               ("batch.dbf", BATCH_DBF_FIELDS, BATCH_DBF_ROWS)):
        got_fields, got_rows = dbf_rows(os.path.join(OUT, name))
        expect(f"dbfread {name} fields", got_fields, fields)
        expect(f"dbfread {name} rows", got_rows, rows)

    if not SOFFICE:
        failures.append("soffice not found: install libreoffice-calc and libreoffice-base-drivers")
    else:
        profile = tempfile.mkdtemp(prefix="ll_lo_profile_")
        workdir = tempfile.mkdtemp(prefix="ll_lo_out_")
        try:
            check_ods_with_libreoffice(profile, os.path.join(workdir, "ods"))
            check_dbf_with_libreoffice(profile, os.path.join(workdir, "dbf"))
        finally:
            shutil.rmtree(profile, ignore_errors=True)
            shutil.rmtree(workdir, ignore_errors=True)

    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
