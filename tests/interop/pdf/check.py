"""Reads the PDFs of write_pdf back with poppler-utils and checks what each case promises.

Usage: check.py <write_pdf executable> <out-dir>
"""
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

WRITER, OUT = sys.argv[1], sys.argv[2]
PAGE_W, PAGE_H = 595.276, 841.89
MARGIN = 10 * 72 / 25.4
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8")


def pdf(name):
    return f"{OUT}/{name}.pdf"


def info(name):
    out = {}
    for line in run("pdfinfo", pdf(name)).splitlines():
        key, _, value = line.partition(":")
        out[key.strip()] = value.strip()
    return out


def text(name, first=None, last=None, layout=True):
    args = ["pdftotext"] + (["-layout"] if layout else [])
    if first:
        args += ["-f", str(first), "-l", str(last or first)]
    return run(*args, pdf(name), "-")


def words(name):
    """Every text element of pdftohtml at zoom 1 (points): text, box, size, colour, b/i."""
    root = ET.fromstring(run("pdftohtml", "-xml", "-i", "-zoom", "1", "-stdout", pdf(name)))
    fonts, out = {}, []
    for page in root.iter("page"):
        for spec in page.iter("fontspec"):
            fonts[spec.get("id")] = (int(spec.get("size")), spec.get("color"))
        for t in page.iter("text"):
            size, color = fonts[t.get("font")]
            out.append({
                "text": "".join(t.itertext()),
                "page": int(page.get("number")),
                "left": float(t.get("left")), "width": float(t.get("width")),
                "size": size, "color": color,
                "bold": t.find(".//b") is not None, "italic": t.find(".//i") is not None,
            })
    return out


def word(name, w):
    found = [x for x in words(name) if x["text"] == w]
    check(len(found) == 1, f"{name}: '{w}' found {len(found)} times")
    return found[0] if found else {"left": 0, "width": 0, "size": 0, "color": "", "bold": None, "italic": None}


def sizes(name):
    return {x["size"] for x in words(name) if x["text"].strip()}


answers = json.loads(run(WRITER, OUT))
for case, answer in answers.items():
    check(answer == "ok", f"{case}: {answer}")

# Document settings and fonts.
for case in ("styled", "all_empty", "batch_books"):
    i = info(case)
    check(i.get("Title") == "Exported Data", f"{case}: title {i.get('Title')}")
    check(i.get("Page size", "").startswith("595.276 x 841.89"), f"{case}: page size {i.get('Page size')}")
    faces = run("pdffonts", pdf(case)).splitlines()[2:]
    for face in ("Regular", "Bold", "Italic", "BoldItalic"):
        rows = [f.split() for f in faces if re.match(rf"^[A-Z]{{6}}\+Roboto-{face}\s", f)]
        check(rows and all(r[-5:-2] == ["yes", "yes", "yes"] for r in rows),
              f"{case}: Roboto-{face} not an embedded subset: {rows}")
check(info("styled")["Pages"] == "2", "styled: pages")

# Every cell's text, non-ASCII included, and the headings of both sheets.
t = text("styled")
for s in ("Sheet: Données €", "Name", "City", "Note", "Zoë", "Zürich", "Grüße €", "bold", "bolditalic", "red",
          "plain700", "italiccenter", "日本語 😀"):
    check(s in t, f"styled: missing '{s}'")
check(text("styled", 2).split() == ["Sheet:", "Second", "only", "two"], "styled: second page")

# Styles: bold, italic, both, colour, alignment; numbers, colour names and short hex do nothing.
b, bi, red = word("styled", "bold"), word("styled", "bolditalic"), word("styled", "red")
p700, ic = word("styled", "plain700"), word("styled", "italiccenter")
check(b["bold"] and not b["italic"], "styled: bold")
check(bi["bold"] and bi["italic"], "styled: bold italic")
check(red["color"] == "#ff0000" and not red["bold"], f"styled: red colour {red['color']}")
table_right = PAGE_W - MARGIN
check(table_right - 12 < red["left"] + red["width"] < table_right, f"styled: red right-aligned {red}")
check(not p700["bold"] and p700["color"] == "#000000", "styled: fontWeight 700 / colour name")
check(p700["left"] < MARGIN + 12, "styled: textAlign centre is left")
check(ic["italic"] and ic["color"] == "#000000", "styled: italic, five-digit colour ignored")
# Weights 8, 12, 14 (bytes of the longest texts): column 2 spans 8/34 to 20/34 of the width.
width = PAGE_W - 2 * MARGIN
mid = MARGIN + width * 14 / 34
check(abs(ic["left"] + ic["width"] / 2 - mid) < 3, f"styled: centred {ic} around {mid}")
check(all(x["size"] == 10 for x in words("styled") if x["text"].strip()), "styled: 10 pt")

# Column selection [2, 0]: the first cell takes column 2's style, the second column 0's.
for r in ("0", "1"):
    c, a = word("selected", "c" + r), word("selected", "a" + r)
    check(c["bold"] and not c["italic"], f"selected: c{r} bold")
    check(a["italic"] and not a["bold"], f"selected: a{r} italic")

# Base font size by cells per row; the last sheet written sets it for the whole document.
for cols, size in ((8, 10), (9, 8), (12, 8), (13, 6), (20, 6), (21, 4)):
    check(sizes(f"cols{cols}") == {size}, f"cols{cols}: sizes {sizes(f'cols{cols}')}")
check(sizes("wide_then_narrow") == {10}, "wide_then_narrow: 10 pt everywhere")
check(sizes("narrow_then_wide") == {4}, "narrow_then_wide: 4 pt everywhere")
check(sizes("batch_wide") == {4}, "batch_wide: 4 pt")

# Sheets that keep no rows.
check(info("first_empty")["Pages"] == "2", "first_empty: a page break before the second sheet")
check(text("first_empty", 1).strip() == "", "first_empty: first page blank")
check(text("first_empty", 2).split() == ["Sheet:", "B", "b1", "b2"], "first_empty: second page")
for case in ("all_empty", "batch_empty"):
    check(info(case)["Pages"] == "1", f"{case}: one page")
    check(text(case).strip() == "", f"{case}: no text")

# Weights by bytes: "abc" (3) against one emoji (4 bytes); 2 mm padding and the frame inset.
emoji = [x for x in words("weights") if "😀" in x["text"] or x["text"] == "\ufffd"]
start = MARGIN + width * 3 / 7 + 2 * 72 / 25.4 + 1
check(emoji and all(abs(x["left"] - start) < 2 for x in emoji), f"weights: emoji column at {start}: {emoji}")

# Rows padded to and cut at the first row's width.
t = text("ragged")
check("short" in t and "x3" in t and "cut" not in t, "ragged: padded and cut")

# A table over several pages keeps every cell once.
t = text("long")
cells = re.findall(r"r\d+c\d+", t)
check(sorted(cells) == sorted(f"r{r}c{c}" for r in range(300) for c in range(4)), "long: every cell once")
check(int(info("long")["Pages"]) >= 3, "long: several pages")

# Hostile layouts: everything lands on the pages, in order, nothing lost.
def squeezed(s):
    return re.sub(r"\s+", "", s)

big = ""
i = 0
while len(big) < 5000:
    big += f"w{i} "
    i += 1
big = big[:5000]
check(squeezed(big) in squeezed(text("big_cell", layout=False)), "big_cell: text lost")
solid = "".join(chr(ord("a") + i % 26) for i in range(5000))
check(solid in squeezed(text("solid_cell", layout=False)), "solid_cell: text lost")
lines = [l.strip() for l in text("lines40").splitlines() if l.strip().startswith("line")]
check([l.split()[0] for l in lines] == [f"line{i}" for i in range(1, 41)], "lines40: one line each, in order")
check(info("lines40")["Pages"] == "1", "lines40: one page")
paras = re.findall(r"para\d+", text("lines150"))
check(paras == [f"para{i}" for i in range(1, 151)], "lines150: a tall row continues on the next pages")
check(int(info("lines150")["Pages"]) >= 3, "lines150: pages")
t = text("lines150")
check(t.index("before") < t.index("para1") and t.index("para150") < t.index("after"), "lines150: row order")
check(text("narrow60", layout=False).count("q") == 300, "narrow60: every cell's text")
for case in ("narrow60", "big_cell", "batch_wide"):
    for x in words(case):
        check(-1 <= x["left"] and x["left"] + x["width"] <= PAGE_W + 1, f"{case}: text off the page {x}")
def gray_page(name, page):
    """Page `page` at 72 dpi (a pixel per point) as rows of grey bytes."""
    stem = f"{OUT}/{name}-gray"
    subprocess.run(["pdftoppm", "-gray", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile",
                    pdf(name), stem], check=True)
    data = open(stem + ".pgm", "rb").read()
    magic, w, h, maxval, pixels = data.split(maxsplit=4)
    w, h = int(w), int(h)
    return [pixels[y * w:(y + 1) * w] for y in range(h)]


# Each cell is clipped to its frame: nothing of the first column's W's beside it.
img = gray_page("clipped", 1)
band = [row[int(MARGIN) + 3:int(MARGIN) + 40] for row in img[62:150]]
check(all(v == 255 for row in band for v in row), "clipped: ink outside the cell's frame")
check(any(v < 128 for row in img[50:160] for v in row[int(MARGIN) - 2:int(MARGIN) + 2]), "clipped: frame drawn")
t = text("controls")
for s in ("nul", "byte", "tab here", "bad", "utf8"):
    check(s in t, f"controls: '{s}'")

# Batch: one table per sheet name, in reading order, and a page break after every table.
t = text("batch_books")
check(t.count("Sheet: Sheet1") == 1, "batch_books: one heading")
check(t.index("first-book") < t.index("second-book"), "batch_books: rows in source order")
check(info("batch_books")["Pages"] == "2" and text("batch_books", 2).strip() == "", "batch_books: final page break")
t = text("batch_csv")
check(t.count("Sheet: Data") == 1 and "Åsa" in t and "Ola" in t and "multi" in t, "batch_csv: one Data table")
check("more" not in t, "batch_csv: a longer row is cut to the table's width")
check(info("batch_mixed")["Pages"] == "3", "batch_mixed: pages")
check(text("batch_mixed", 1).split()[:2] == ["Sheet:", "Data"], "batch_mixed: Data first")
check(text("batch_mixed", 2).split()[:2] == ["Sheet:", "Sheet1"], "batch_mixed: then Sheet1 on its own page")

for f in failures:
    print("FAIL", f)
print(f"{len(answers)} cases, {len(failures)} failures")
sys.exit(1 if failures else 0)
