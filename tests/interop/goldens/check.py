#!/usr/bin/python3
"""The text writers' golden files, each read once by a reader we did not write.

usage: check.py GOLDEN_DIR WORKDIR
XML: xmllint and python's ElementTree; HTML: html5lib, with its parse errors; Markdown: cmark-gfm, where the
file is a GitHub table (the rest is read by our own reader, see readers.py); SQL: sqlite3;
RTF: LibreOffice, whose text must hold every cell our table reader finds; vCard: vobject.
Where both an outside reader and one of ours read a file, they must agree.
"""
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import readers  # noqa: E402
from readers import expect, failures  # noqa: E402

GOLDEN, WORK = sys.argv[1], sys.argv[2]
FORMATS = ["xml", "html", "md", "sql", "rtf", "vcf"]

for tool, package in (("xmllint", "libxml2-utils"), ("cmark-gfm", "cmark-gfm"), ("soffice", "libreoffice-writer-nogui")):
    if shutil.which(tool) is None:
        print(f"FAIL missing reader {tool}: install the Debian package {package}")
        sys.exit(1)

files = {fmt: sorted(glob.glob(os.path.join(GOLDEN, fmt, "*." + fmt))) for fmt in FORMATS}
expect(all(files.values()), f"no goldens for {[f for f, v in files.items() if not v]}")
os.makedirs(WORK, exist_ok=True)


def name(path):
    return os.path.relpath(path, GOLDEN)


def check_xml(path):
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    expect(lint.returncode == 0, f"{name(path)}: xmllint: {lint.stderr.strip()}")
    tables = readers.read_xml(path, False)
    expect(any(tables), f"{name(path)}: no rows")


def check_html(path):
    import html5lib
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(namespaceHTMLElements=False)
    doc = parser.parse(data, transport_encoding="utf-8")
    # A control character in a cell is written as it is (only markup is escaped): HTML calls it
    # a parse error, and it changes nothing around it. Any other error is the finding.
    # A batch file is a bare table, without a document around it.
    allowed = {"invalid-codepoint"} | ({"expected-doctype-but-got-start-tag"} if name(path).startswith("html/batch") else set())
    errors = [e[1] for e in parser.errors if e[1] not in allowed]
    expect(not errors, f"{name(path)}: html5lib: {errors}")
    expect(any(readers.html_tables(doc)), f"{name(path)}: no table")


def check_md(path):
    expect(any(readers.read_markdown(path)), f"{name(path)}: no table")
    readers.check_markdown_outside(path, name(path))


def check_sql(path):
    tables = readers.read_sql(path)
    expect(any(tables), f"{name(path)}: no statement")


def check_rtf_all(paths):
    texts = readers.libreoffice_texts(paths, os.path.join(WORK, "libreoffice"))
    for path in paths:
        if path not in texts:
            failures.append(f"{name(path)}: LibreOffice wrote no text")
            continue
        # The sheet headings are left out, as in all_formats (they read as part of a table).
        got = [line for line in readers.rtf_lines(texts[path]) if not line.startswith("Sheet:")]
        want = [line for t in readers.read_rtf(path) for row in t for cell in row for line in readers.rtf_lines(cell)]
        expect(got == want, f"{name(path)}: LibreOffice reads {got!r}, our table reader {want!r}")


def check_vcf(path):
    with open(path, encoding="utf-8") as f:
        data = f.read()
    cards = readers.read_vcard(path)[0]
    expect(len(cards) == data.count("BEGIN:VCARD"), f"{name(path)}: vobject reads {len(cards)} cards")


for fmt, check in (("xml", check_xml), ("html", check_html), ("md", check_md), ("sql", check_sql), ("vcf", check_vcf)):
    for path in files[fmt]:
        try:
            check(path)
        except Exception as e:  # a reader that cannot open the file is the finding
            failures.append(f"{name(path)}: {type(e).__name__}: {str(e)[:300]}")
check_rtf_all(files["rtf"])

for f in failures:
    print("FAIL", f)
print(f"goldens: {sum(len(v) for v in files.values())} files; {'ok' if not failures else str(len(failures)) + ' failures'}")
sys.exit(1 if failures else 0)
