"""Readers of every output format, the interop checks' one set: the tables a file holds, as rows
of values. Each is a reader we did not write (python3's csv, json, xml and sqlite3 modules,
html5lib, cmark-gfm, LibreOffice, vobject, openpyxl, odfpy, dbfread, poppler), with two
exceptions, ours, said at their place (Markdown; RTF files too large for LibreOffice to convert
in time). A reader that finds the file malformed notes it in `failures` and goes on."""
import csv
import io
import json
import os
import re
import sqlite3
import subprocess
import warnings

import dbfread
import html5lib
import odf.opendocument
import openpyxl
import vobject
from odf.namespaces import TABLENS, TEXTNS

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


def empty_row(row):
    return all(c is None or c == "" for c in row)


class Serial(float):
    """A date or time that an outside reader gave, as its serial day number in the epoch of the
    workbook it came from: what the page and every other export hold for that cell."""


def serial(value, epoch):
    import datetime
    from openpyxl.utils.datetime import to_excel
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return Serial(to_excel(value, epoch))
    return value


# ---- Readers, one per format: the tables a file holds ----------------------------------------

def read_delimited(path, fmt, several):
    delim = {"csv": ",", "tsv": "\t", "txt": " "}[fmt]
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, delimiter=delim))
    if not several:
        return [rows]
    tables, current = [], []
    for r in rows:
        if r == [""]:
            tables.append(current)
            current = []
        else:
            current.append(r)
    expect(current == [], f"{path}: rows after the last sheet separator")
    return tables


def read_json(path, several):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if several:
        return list(doc.values())
    return [doc]


def read_xml(path, several):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    if several or (len(root) and root[0].tag == "sheet"):
        return [[["".join(c.itertext()) for c in r] for r in s] for s in root]
    return [[["".join(c.itertext()) for c in r] for r in root]]


def html_text(el):
    parts = [el.text or ""]
    for child in el:
        if isinstance(child.tag, str):
            parts.append("\n" if child.tag == "br" else html_text(child))
        parts.append(child.tail or "")
    return "".join(parts)


def html_tables(doc):
    """The cell texts of every table of a parsed document, row by row (comments add nothing)."""
    return [[[html_text(c) for c in tr if c.tag in ("td", "th")] for tr in t.iter("tr")] for t in doc.iter("table")]


def read_html(path):
    with open(path, "rb") as f:
        doc = html5lib.parse(f.read(), transport_encoding="utf-8", namespaceHTMLElements=False)
    return html_tables(doc)


def markdown_document(data, raw_html=True):
    """Markdown bytes rendered by cmark-gfm with the table extension and parsed by html5lib.
    With `raw_html`, inline HTML is let through, so a cell's <br> is a line break; without,
    cmark-gfm leaves a comment in its place."""
    args = ["cmark-gfm", "-e", "table"] + (["--unsafe"] if raw_html else [])
    html = subprocess.run(args, input=data, capture_output=True, check=True).stdout
    return html5lib.parse(html, transport_encoding="utf-8", namespaceHTMLElements=False)


# Characters that Markdown reads as its own inline syntax inside a table cell (emphasis, code,
# HTML and entities, links, strike-through). The writer leaves them as they are, so a cell
# holding one reads back changed by design.
MARKDOWN_SYNTAX = re.compile(r"[*_`<&\[~]")


# ---- Ours: Markdown tables as the writer lays them out ----------------------------------------
# A GitHub-flavoured reader (cmark-gfm) sees a table only where a separator line follows the
# first line, and drops the cells past the first line's width. The writer's layout has neither
# guarantee (no separator without a header row; a first row narrower than later ones), so
# every export is read by this reader of the writer's own line syntax, and cmark-gfm checks it
# on every file that it can read in full (check_markdown_outside).

def is_github_table_file(path):
    """True when every table block opens with a line and its separator and no line is wider
    than the first: a file that a GitHub table reader reads in full."""
    with open(path, encoding="utf-8") as f:
        blocks = re.findall(r"(?:^\|.*\n)+", f.read(), re.M)
    for block in blocks:
        lines = block.splitlines()
        width = len(re.split(r"(?<!\\)\|", lines[0])) - 2
        if len(lines) < 2 or not re.fullmatch(r"\|( --- \|)+", lines[1]) or \
                any(len(re.split(r"(?<!\\)\|", line)) - 2 > width for line in lines):
            return False
    return bool(blocks)


def check_markdown_outside(path, label):
    """Where cmark-gfm can read the whole file, it must read what read_markdown reads; a cell in
    Markdown's own syntax (MARKDOWN_SYNTAX) only counts by its place."""
    if not is_github_table_file(path):
        return
    ours = read_markdown(path)
    with open(path, "rb") as f:
        outside = html_tables(markdown_document(f.read()))
    expect(len(outside) == len(ours), f"{label}: cmark-gfm reads {len(outside)} tables, ours {len(ours)}")
    for t_out, t_ours in zip(outside, ours):
        expect(len(t_out) == len(t_ours), f"{label}: cmark-gfm reads {len(t_out)} rows, ours {len(t_ours)}")
        for r_out, r_ours in zip(t_out, t_ours):
            # A line shorter than the first is padded with empty cells.
            if len(r_out) > len(r_ours) and not any(r_out[len(r_ours):]):
                r_out = r_out[:len(r_ours)]
            got = [w if MARKDOWN_SYNTAX.search(w) else g for g, w in zip(r_out, r_ours)]
            if len(r_out) != len(r_ours) or got != r_ours:
                failures.append(f"{label}: cmark-gfm reads {r_out!r}, ours {r_ours!r}")
                return


def read_markdown(path):
    tables, current = [], None
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("|"):
                if current is None:
                    current = []
                    tables.append(current)
                cells = [re.sub(r"\\([\\|])", r"\1", c.strip()) for c in re.split(r"(?<!\\)\|", line)[1:-1]]
                if all(re.fullmatch(r"-+", c) for c in cells):
                    continue
                current.append([c.replace("<br>", "\n") for c in cells])
            else:
                current = None
    return tables


def read_sql(path):
    """Each INSERT run by sqlite3 into one table of (table name, row as a JSON array)."""
    db = sqlite3.connect(":memory:")
    got = {}
    with open(path, encoding="utf-8") as f:
        script = f.read()
    statement, order = "", []
    for line in script.split("\n"):
        statement += line + "\n"
        if not sqlite3.complete_statement(statement):
            continue
        s = statement.strip()
        statement = ""
        m = re.match(r"INSERT INTO (\S+) VALUES \(", s)
        if not m:
            expect(s == "", f"{path}: unexpected statement {s[:80]!r}")
            continue
        expect(s.endswith(");"), f"{path}: a statement that does not end its values: {s[-80:]!r}")
        # The statement's own values, evaluated by sqlite3.
        got.setdefault(m.group(1), []).append(list(db.execute(f"SELECT {s[m.end():-2]}").fetchone()))
    expect(statement.strip() == "", f"{path}: an incomplete statement at the end")
    return list(got.values())


def read_vcard(path):
    with open(path, encoding="utf-8") as f:
        cards = list(vobject.readComponents(f.read()))
    return [[[c.fn.value] + [re.sub(r"^Col\d+: ", "", n.value, count=1) for n in c.contents.get("note", [])]
             for c in cards]]


def libreoffice_texts(paths, workdir, timeout=280):
    """The files, converted to UTF-8 text by LibreOffice headless in one run: {path: text}. A
    file it did not convert is missing from the answer."""
    import shutil
    src, out = os.path.join(workdir, "in"), os.path.join(workdir, "out")
    shutil.rmtree(src, ignore_errors=True)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(src)
    # Outputs are named after their input: unique names keep files of the same name apart.
    links = {}
    for i, p in enumerate(paths):
        link = os.path.join(src, f"{i}{os.path.splitext(p)[1]}")
        os.symlink(os.path.abspath(p), link)
        links[p] = os.path.join(out, f"{i}.txt")
    if not paths:
        return {}
    profile = os.path.join(workdir, "profile")
    done = subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                           "txt:Text (encoded):UTF8", "--outdir", out] + sorted(os.path.join(src, n) for n in os.listdir(src)),
                          capture_output=True, text=True, timeout=timeout)
    expect(done.returncode == 0, f"soffice failed: {done.stderr.strip()[-500:]}")
    texts = {}
    for p, txt in links.items():
        if os.path.exists(txt):
            with open(txt, encoding="utf-8-sig") as f:
                texts[p] = f.read()
    return texts


def rtf_lines(text):
    """The non-blank lines of a text, each run of blanks one blank, without the blanks that end
    them: what is left of an RTF document once LibreOffice has turned it into text (a cell per
    line or more). Its text filter writes a run of blanks as six-per-em spaces and blanks."""
    text = re.sub("[ \u2006]+", " ", text.replace("\r\n", "\n").replace("\r", "\n"))
    return [line.rstrip(" ") for line in text.split("\n") if line.strip(" ")]


# ---- Ours: RTF too large for LibreOffice to convert within a test's time ---------------------
# LibreOffice takes minutes for a table of a few hundred thousand cells, so those files are
# read by this small reader of the writer's own table syntax instead.

RTF_OUTSIDE_LIMIT = 1 << 20  # bytes: larger RTF files are read by read_rtf below


def rtf_text(cell):
    def word(m):
        w, arg = m.group(1), m.group(2)
        if w == "u":
            return chr(int(arg) % 65536)
        return {"line": "\n", "tab": "\t", "par": "\n"}.get(w, "")
    text = re.sub(r"\\u(-?\d+) ?\?", lambda m: chr(int(m.group(1)) % 65536), cell)
    text = re.sub(r"\\'([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), text)
    text = re.sub(r"\\([a-z]+)(-?\d*) ?", word, text)
    text = re.sub(r"\\([\\{}])", r"\1", text)
    # UTF-16 pairs written as two \\u words.
    text = text.encode("utf-16", "surrogatepass").decode("utf-16")
    return text.strip(" ")


def read_rtf(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    expect(data.startswith("{\\rtf1") and data.rstrip().endswith("}"), f"{path}: not an RTF document")
    expect(data.count("{") - data.count("\\{") == data.count("}") - data.count("\\}"), f"{path}: unbalanced groups")
    rows = []
    for block in data.split("\\row")[:-1]:
        cells = re.findall(r"\\pard\\intbl (.*?)\\cell(?![a-z])", block, re.S)
        rows.append([rtf_text(c) for c in cells])
    return [rows]


def read_xlsx(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with open(path, "rb") as f:
            # Read-only: a re-saved workbook keeps whatever its source holds, dangling drawing
            # relationships included, which the full loader refuses.
            wb = openpyxl.load_workbook(io.BytesIO(f.read()), read_only=True, data_only=True)
        for ws in wb.worksheets:
            ws.reset_dimensions()
    return [trim_left([["" if v is None else xstring(serial(v, wb.epoch)) for v in r]
                       for r in ws.iter_rows(values_only=True) if not empty_row(r)])
            for ws in wb.worksheets]


def xstring(value):
    """A workbook text with its _xHHHH_ escapes decoded, as a spreadsheet program reads it
    (openpyxl leaves them)."""
    if not isinstance(value, str):
        return value
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


def trim_left(rows):
    """The page's rows start at the used range's first column; a re-saved sheet keeps its place."""
    lead = min((next(k for k, v in enumerate(r) if v != "") for r in rows if not empty_row(r)), default=0)
    return [r[lead:] for r in rows]


def odf_text(node):
    out = []
    for n in node.childNodes:
        if n.nodeType == n.TEXT_NODE:
            out.append(str(n))
        elif n.qname == (TEXTNS, "tab"):
            out.append("\t")
        elif n.qname == (TEXTNS, "line-break"):
            out.append("\n")
        elif n.qname == (TEXTNS, "s"):
            out.append(" " * int(n.getAttrNS(TEXTNS, "c") or 1))
        else:
            out.append(odf_text(n))
    return "".join(out)


def read_ods(path):
    import odf.table
    import odf.text  # noqa: F401
    doc = odf.opendocument.load(path)
    tables = []
    for t in doc.spreadsheet.getElementsByType(odf.table.Table):
        rows = []
        for tr in t.getElementsByType(odf.table.TableRow):
            row = []
            for tc in tr.childNodes:
                if tc.qname[1] not in ("table-cell", "covered-table-cell"):
                    continue
                rep = int(tc.getAttrNS(TABLENS, "number-columns-repeated") or 1)
                value = tc.getAttrNS(odf.namespaces.OFFICENS, "value")
                text = "\n".join(odf_text(p) for p in tc.getElementsByType(odf.text.P))
                row += [text if value is None else value] * min(rep, 1024)
            rep = int(tr.getAttrNS(TABLENS, "number-rows-repeated") or 1)
            if not empty_row(row):
                rows += [row] * rep
        tables.append(rows)
    return tables


def read_dbf(path):
    table = dbfread.DBF(path, encoding="utf-8", char_decode_errors="strict", load=True)
    return [[table.field_names] + [list(r.values()) for r in table.records]]


def read_pdf(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    expect(info.returncode == 0, f"{path}: pdfinfo failed: {info.stderr.strip()}")
    text = subprocess.run(["pdftotext", "-raw", path, "-"], capture_output=True, text=True).stdout
    return text


def columnar(paths, node, script):
    """Parquet and Arrow IPC files read by the npm readers of `script` (columnar.mjs)."""
    if not paths:
        return {}
    done = subprocess.run([node, script] + paths, capture_output=True, text=True, timeout=120,
                          cwd=os.path.dirname(script))
    expect(done.returncode == 0, f"columnar reader failed: {done.stderr.strip()[-500:]}")
    return json.loads(done.stdout) if done.returncode == 0 else {}


# The readers that need nothing but the file.
READ_BY_PATH = {"html": read_html, "md": read_markdown, "sql": read_sql, "vcard": read_vcard, "rtf": read_rtf,
                "xlsx": read_xlsx, "xls": read_xlsx, "ods": read_ods, "dbf": read_dbf}


def read_tables(path, fmt, several, columnar_rows=None):
    """The tables of an output file as its format's outside reader gives them. `several`: the
    file was written from more than one sheet. Formats without sheets (vCard, RTF, DBF and the
    columnar ones) give one table; Parquet and Arrow IPC come from `columnar_rows`, what
    `columnar` answered for the file. DBF's first row is its field names."""
    if fmt in ("csv", "tsv", "txt"):
        return read_delimited(path, fmt, several)
    if fmt == "json":
        return read_json(path, several)
    if fmt == "xml":
        return read_xml(path, several)
    if fmt in READ_BY_PATH:
        return READ_BY_PATH[fmt](path)
    if fmt in ("parquet", "feather"):
        got = (columnar_rows or {}).get(path, {"error": "not read"})
        expect("error" not in got, f"{path}: {got.get('error')}")
        return [got.get("rows", [])]
    raise ValueError(f"no reader for {fmt}")
