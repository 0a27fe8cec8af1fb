#!/usr/bin/python3
"""Text writers' outputs read back by readers we did not write.

usage: check.py READER WRITER OUTDIR
READER is one of xml, html, markdown, sql, rtf, vcard; WRITER runs one export from a job file.
Each reader gets both pipelines: sheets from memory and CSV sources from disk.
"""
import csv
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import readers  # noqa: E402
from readers import expect, failures, html_tables, rtf_lines  # noqa: E402
from readers import html_text as text_of  # noqa: E402

READER, WRITER, OUT = sys.argv[1], sys.argv[2], sys.argv[3]


# Texts that try to break out of their cell, row, statement or card, plus non-ASCII text.
HOSTILE = [
    "Tom & Jerry", "<script>alert(1)</script>", "<img src=x onerror=alert(1)>",
    "\" onmouseover=\"alert(1)", "it's", "&lt;already", "two\nlines", "cr\r\nlf", "tab\there",
    "back\\slash {brace} \\{", "a|b", "x,y;z", "Zürich ✓ 😀", "'); DROP TABLE t; --",
    "\\'); DROP TABLE t; --", "END:VCARD\nBEGIN:VCARD", "",
]
# Plain enough for Markdown, which reads its own syntax in a cell.
MARKDOWN_SAFE = [t for t in HOSTILE if "<" not in t and "&" not in t]


def rows_of(texts, width=3):
    rows = [["name", "note", "more"][:width]]
    for i in range(0, len(texts), width):
        row = texts[i:i + width]
        rows.append(row + [""] * (width - len(row)))
    return rows


def run(name, job):
    os.makedirs(OUT, exist_ok=True)
    job["destination"] = os.path.join(OUT, name)
    job_path = os.path.join(OUT, name + ".job.json")
    with open(job_path, "w", encoding="utf-8") as f:
        json.dump(job, f)
    done = subprocess.run([WRITER, job_path], capture_output=True, text=True)
    if done.returncode != 0:
        failures.append(f"{name}: writer failed: {done.stderr.strip()}")
        return None
    with open(job["destination"], "rb") as f:
        return f.read()


OPTIONS = {"skipDuplicates": False, "skipEmptyRows": False, "skipEmptyColumns": False,
           "includeHeader": True, "freezeHeader": False, "autoSizeColumns": True}


def sheets_job(fmt, sheets):
    return {"pipeline": "sheets", "format": fmt, "options": OPTIONS, "columns": [], "sheets": sheets}


def batch_job(name, fmt, sources, styles=None):
    """Writes each source as CSV and returns the job and the rows the export keeps."""
    paths, kept = [], []
    for i, rows in enumerate(sources):
        path = os.path.join(OUT, f"{name}.src{i}.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)
        paths.append(path)
        kept += rows if i == 0 else rows[1:]  # later sources lose their header row
    job = {"pipeline": "batch", "format": fmt, "options": OPTIONS, "columns": [], "sources": paths,
           "cellStyles": styles}
    return job, kept


def normalise_breaks(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


# ---- XML: xmllint and python's ElementTree ---------------------------------------------------

def xml_expected(text):
    # Characters XML forbids are written as U+FFFD; readers turn CR and CRLF into LF.
    return normalise_breaks(re.sub("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]", "\ufffd", text))


def check_xml():
    import xml.etree.ElementTree as ET
    texts = HOSTILE + ["bell\x01", "non\ufffechar"]
    sheets = [{"name": "Q\"1 <&> 'x'", "is_active": True, "rows": rows_of(texts), "cellStyles": None},
              {"name": "Empty", "is_active": False, "rows": [["h"]], "cellStyles": None}]
    out = run("sheets.xml", sheets_job("xml", sheets))
    job, kept = batch_job("batch.xml", "xml", [rows_of(texts), rows_of(texts[:4])])
    out_batch = run("batch.xml", job)
    for name in ("sheets.xml", "batch.xml"):
        lint = subprocess.run(["xmllint", "--noout", os.path.join(OUT, name)], capture_output=True, text=True)
        expect(lint.returncode == 0, f"xmllint {name}: {lint.stderr.strip()}")
    if out is not None:
        root = ET.fromstring(out)
        got = [(s.get("name"), [["".join(c.itertext()) for c in r] for r in s]) for s in root]
        want = [(s["name"], [[xml_expected(t) for t in row] for row in s["rows"]]) for s in sheets]
        expect(got == want, f"sheets.xml reads back as {got!r}")
    if out_batch is not None:
        root = ET.fromstring(out_batch)
        got = [["".join(c.itertext()) for c in r] for r in root]
        expect(got == [[xml_expected(t) for t in row] for row in kept], f"batch.xml reads back as {got!r}")


# ---- HTML: html5lib ---------------------------------------------------------------------------

HTML_HEAD = (b'<!DOCTYPE html>\n<html>\n<head><meta charset="UTF-8">\n<style>body{font-family:sans-serif;'
             b'margin:20px;}h2{margin-top:24px;color:#1e293b;}table{border-collapse:collapse;width:100%;'
             b'margin-bottom:20px;}td,th{border:1px solid #d1d5db;padding:6px 10px;font-size:12px;}'
             b'th{background:#f3f4f6;font-weight:bold;}</style></head>\n<body>\n')

HOSTILE_STYLES = [
    {"fontFamily": "x\" onclick=\"alert(1)", "color": "red;background:url(http://example.invalid/)"},
    {"backgroundColor": "#FFF}body{background:url(x)", "fontWeight": "bold"},
    {"fontSize": "12px\nbackground:url(x)", "textAlign": "center", "fontStyle": "italic\"><script>"},
]


def html_safety(doc, name):
    for el in doc.iter():
        tag = el.tag if isinstance(el.tag, str) else ""
        expect(tag.split("}")[-1] != "script", f"{name}: a script element")
        for attr, value in el.attrib.items():
            expect(not attr.lower().startswith("on"), f"{name}: attribute {attr}")
            if attr == "style":
                expect("url(" not in value, f"{name}: style {value!r}")


def check_html():
    import html5lib
    styles = [HOSTILE_STYLES] * len(rows_of(HOSTILE))
    sheets = [{"name": "<b>Sheet</b> & \"one\"", "is_active": True, "rows": rows_of(HOSTILE), "cellStyles": styles},
              {"name": "Two", "is_active": False, "rows": [["h"], ["v"]], "cellStyles": None}]
    out = run("sheets.html", sheets_job("html", sheets))
    job, kept = batch_job("batch.html", "html", [rows_of(HOSTILE), rows_of(HOSTILE[:3])], styles)
    out_batch = run("batch.html", job)
    if out is not None:
        expect(out.startswith(HTML_HEAD), "sheets.html: the document head differs")
        doc = html5lib.parse(out, namespaceHTMLElements=False)
        html_safety(doc, "sheets.html")
        headings = [text_of(h) for h in doc.iter("h2")]
        expect(headings == ["Sheet: " + s["name"] for s in sheets], f"sheets.html headings {headings!r}")
        got = html_tables(doc)
        want = [[[normalise_breaks(t) for t in row] for row in s["rows"]] for s in sheets]
        expect(got == want, f"sheets.html reads back as {got!r}")
        first = next(doc.iter("tr"))
        expect(all(c.tag == "th" for c in first), "sheets.html: the header row is not th")
    if out_batch is not None:
        doc = html5lib.parse(out_batch, transport_encoding="utf-8", namespaceHTMLElements=False)
        html_safety(doc, "batch.html")
        got = html_tables(doc)
        expect(got == [[[normalise_breaks(t) for t in row] for row in kept]], f"batch.html reads back as {got!r}")


# ---- Markdown: cmark-gfm with the table extension, read by html5lib ----------------------------

def check_markdown():
    sheets = [{"name": "First\nsheet", "is_active": True, "rows": rows_of(MARKDOWN_SAFE), "cellStyles": None},
              {"name": "Second", "is_active": False, "rows": rows_of(MARKDOWN_SAFE[:2], 2), "cellStyles": None}]
    out = run("sheets.md", sheets_job("md", sheets))
    job, kept = batch_job("batch.md", "markdown", [rows_of(MARKDOWN_SAFE), rows_of(MARKDOWN_SAFE[:5])])
    out_batch = run("batch.md", job)
    # A line break is written as <br>, which cmark-gfm leaves out of the text.
    def flat(t):
        return normalise_breaks(t).replace("\n", "").strip()
    for name, data, want in (("sheets.md", out, [s["rows"] for s in sheets]), ("batch.md", out_batch, [kept])):
        if data is None:
            continue
        doc = readers.markdown_document(data, raw_html=False)
        got = html_tables(doc)
        expect([[len(r) for r in t] for t in got] == [[len(r) for r in t] for t in want],
               f"{name}: cells per row {[[len(r) for r in t] for t in got]!r}")
        expect(got == [[[flat(c) for c in r] for r in t] for t in want], f"{name} reads back as {got!r}")
        if name == "sheets.md":
            headings = [text_of(h) for h in doc.iter("h2")]
            expect(headings == ["First sheet", "Second"], f"sheets.md headings {headings!r}")


# ---- SQL: the sqlite3 shell on an in-memory database --------------------------------------------

def check_sql():
    names = {"Sales 2024-Q1": "Sales_2024_Q1", "select": "select_", "2024": "_2024", "": "exported_table",
             "a;b'c\"d(e)": "a_b_c_d_e_"}
    sheets = [{"name": n, "is_active": False, "rows": rows_of(HOSTILE), "cellStyles": None} for n in names]
    out = run("sheets.sql", sheets_job("sql", sheets))
    job, kept = batch_job("batch.sql", "sql", [rows_of(HOSTILE), rows_of(HOSTILE[:6])])
    out_batch = run("batch.sql", job)
    for name, data, tables in (("sheets.sql", out, {names[s["name"]]: s["rows"] for s in sheets}),
                               ("batch.sql", out_batch, {"exported_table": kept})):
        if data is None:
            continue
        create = "".join(f'CREATE TABLE "{t}" (a, b, c);\n' for t in tables)
        script = create + f".read '{os.path.join(OUT, name)}'\n.mode json\n"
        script += "SELECT name FROM sqlite_master ORDER BY name;\n"
        script += "".join(f'SELECT * FROM "{t}" ORDER BY rowid;\n' for t in tables)
        done = subprocess.run(["sqlite3", "-bail", ":memory:"], input=script.encode(), capture_output=True)
        expect(done.returncode == 0, f"{name}: sqlite3 failed: {done.stderr.decode(errors='replace').strip()}")
        if done.returncode == 0:
            # .mode json prints one array per query. The shell's line reader drops the CR of a
            # CRLF, also inside a literal, so CR is compared after that.
            results = json.loads("[" + re.sub(r"\]\s*\[", "],[", done.stdout.decode().strip()) + "]")
            expect([r["name"] for r in results[0]] == sorted(tables), f"{name}: tables {results[0]!r}")
            for (table, rows), got in zip(tables.items(), results[1:]):
                want = [[c.replace("\r\n", "\n") for c in r] for r in rows]
                expect([[r["a"], r["b"], r["c"]] for r in got] == want, f"{name}: {table} reads back as {got!r}")
        # The same script through the library, byte for byte.
        db = sqlite3.connect(":memory:")
        db.executescript(create + data.decode("utf-8"))
        got_tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master ORDER BY name")]
        expect(got_tables == sorted(tables), f"{name}: tables {got_tables!r} (library)")
        for table, rows in tables.items():
            got = [list(r) for r in db.execute(f'SELECT * FROM "{table}" ORDER BY rowid')]
            expect(got == rows, f"{name}: {table} reads back as {got!r} (library)")


# ---- RTF: LibreOffice converts to plain text ----------------------------------------------------

def check_rtf():
    styles = [[{"fontWeight": "bold"}, {"fontStyle": "italic"}, {"fontWeight": "bold", "fontStyle": "italic"}]]
    sheets = [{"name": "{Braces} \\ é", "is_active": True, "rows": rows_of(HOSTILE), "cellStyles": styles},
              {"name": "Two", "is_active": False, "rows": [["h"], ["v"]], "cellStyles": None}]
    out = run("sheets.rtf", sheets_job("rtf", sheets))
    job, kept = batch_job("batch.rtf", "rtf", [rows_of(HOSTILE), rows_of(HOSTILE[:3])])
    out_batch = run("batch.rtf", job)
    files = [os.path.join(OUT, n) for n, d in (("sheets.rtf", out), ("batch.rtf", out_batch)) if d is not None]
    texts = readers.libreoffice_texts(files, os.path.join(OUT, "libreoffice"), timeout=240)
    want_sheets = []
    for s in sheets:
        want_sheets.append("Sheet: " + s["name"])
        want_sheets += [line for row in s["rows"] for cell in row for line in rtf_lines(cell)]
    want_batch = [line for row in kept for cell in row for line in rtf_lines(cell)]
    for name, want in (("sheets", want_sheets), ("batch", want_batch)):
        path = os.path.join(OUT, name + ".rtf")
        if path not in texts:
            failures.append(f"{name}.rtf: LibreOffice wrote no text")
            continue
        got = rtf_lines(texts[path])
        expect(got == want, f"{name}.rtf reads back as {got!r}, expected {want!r}")


# ---- vCard: vobject ------------------------------------------------------------------------------

def check_vcard():
    import vobject
    sheets = [{"name": "People", "is_active": True, "rows": rows_of(HOSTILE), "cellStyles": None},
              {"name": "One", "is_active": False, "rows": [["only"], ["x,y"]], "cellStyles": None}]
    out = run("sheets.vcf", sheets_job("vcard", sheets))
    job, kept = batch_job("batch.vcf", "vcf", [rows_of(HOSTILE), rows_of(HOSTILE[:3])])
    out_batch = run("batch.vcf", job)
    for name, data, rows in (("sheets.vcf", out, [r for s in sheets for r in s["rows"]]), ("batch.vcf", out_batch, kept)):
        if data is None:
            continue
        got = []
        for card in vobject.readComponents(data.decode("utf-8")):
            notes = [n.value for n in card.contents.get("note", [])]
            got.append([card.fn.value] + [re.sub(r"^Col\d+: ", "", n, count=1) for n in notes])
            expect(all(n.startswith(f"Col{i + 1}: ") for i, n in enumerate(notes)), f"{name}: notes {notes!r}")
        want = [[normalise_breaks(c) for c in r] for r in rows]
        expect(got == want, f"{name} reads back as {got!r}")


# The reader each check needs, with its Debian package.
NEEDS = {"xml": [("xmllint", "libxml2-utils")], "html": [("html5lib", "python3-html5lib")],
         "markdown": [("cmark-gfm", "cmark-gfm"), ("html5lib", "python3-html5lib")],
         "sql": [("sqlite3", "sqlite3")], "rtf": [("soffice", "libreoffice-writer-nogui")],
         "vcard": [("vobject", "python3-vobject")]}
for tool, package in NEEDS[READER]:
    if tool in ("html5lib", "vobject"):
        import importlib.util
        found = importlib.util.find_spec(tool) is not None
    else:
        found = shutil.which(tool) is not None
    if not found:
        print(f"FAIL missing reader {tool}: install the Debian package {package}")
        sys.exit(1)

{"xml": check_xml, "html": check_html, "markdown": check_markdown, "sql": check_sql, "rtf": check_rtf,
 "vcard": check_vcard}[READER]()
for f in failures:
    print("FAIL", f)
print(f"{READER}: {'ok' if not failures else str(len(failures)) + ' failures'}")
sys.exit(1 if failures else 0)
