"""The main road: import a folder, edit the shown CSV in the preview, save it all to every
format, and read every output back with readers we did not write."""
import csv
import json
import pathlib
import shutil
import sys

from harness import HERE, Failure, case, check, wait_until

sys.path.insert(0, str(HERE.parent / "interop"))
import readers  # noqa: E402

COLUMNS = ["id", "name", "city", "amount", "note"]
CITIES = ["Oslo", "Lima", "Kyiv"]
# Identifier, extension and the name the format grid shows.
FORMATS = [("pdf", ".pdf", "PDF Document"), ("xlsx", ".xlsx", "Excel Workbook"), ("xls", ".xls", "Excel 97-2003"),
           ("csv", ".csv", "Comma Delimited"), ("xml", ".xml", "XML Data"), ("dbf", ".dbf", "dBase File"),
           ("md", ".md", "Markdown"), ("rtf", ".rtf", "Rich Text Format"), ("feather", ".feather", "Feather Format"),
           ("parquet", ".parquet", "Apache Parquet"), ("txt", ".txt", "Tab Delimited"),
           ("html", ".html", "HTML Web Page"), ("json", ".json", "JSON Format"),
           ("ods", ".ods", "OpenDocument Spreadsheet"), ("sql", ".sql", "SQL Format"), ("vcard", ".vcf", "vcard Format")]
EDITED = "Edited Name"


def source_rows(tag, count):
    """The header and `count` data rows; every value a text, as the page and the outputs hold it."""
    return [COLUMNS] + [[str(i), f"{tag} {i}", CITIES[i % 3], f"{i}.5", f"n{tag}{i}"] for i in range(1, count + 1)]


def write_sources(folder):
    folder.mkdir()
    tables = {}
    for name, tag in (("a_people.csv", "A"), ("b_people.csv", "B")):
        rows = source_rows(tag, 2000)
        with open(folder / name, "w", newline="", encoding="utf-8") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)
        tables[name] = rows
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    rows = source_rows("W", 1199)
    for row in rows:
        sheet.append(row)
    book.save(folder / "c_book.xlsx")
    tables["c_book.xlsx"] = rows
    return tables


def shown_rows(rows):
    """The shown file after the preview's changes: row 1's name edited, "note" deleted, then a
    new empty column right of "id" (named after the four columns left)."""
    out = []
    for i, row in enumerate(rows):
        name = EDITED if i == 1 else row[1]
        out.append([row[0], "New Col 5" if i == 0 else None, name, row[2], row[3]])
    return out


# ---- the page ---------------------------------------------------------------------------------

JS_HELPERS = """
window.__road = {
  // The last match: the footer and dialogs come after the screens (the grid has its own Next).
  byText(selector, text) {
    return Array.from(document.querySelectorAll(selector)).findLast((el) =>
      (el.textContent || '').trim() === text || el.getAttribute('aria-label') === text || el.getAttribute('title') === text);
  },
  click(selector, text) {
    const el = this.byText(selector, text);
    if (!el) return 'missing ' + selector + ' ' + text;
    if (el.disabled) return 'disabled ' + text;
    el.click();
    return 'ok';
  },
  mouse(el, type, button = 0) {
    el.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true, button, buttons: button === 2 ? 2 : 1,
                                           view: window}));
  },
  typeInto(input, text) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    input.focus();
    setter.call(input, text);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  },
};
"""


def page(app, body, *args):
    return app.script("main", "if (!window.__road) {" + JS_HELPERS + "}\n" + body, *args)


def click(app, text, selector="button"):
    result = page(app, "return window.__road.click(arguments[0], arguments[1])", selector, text)
    check(result == "ok", f"cannot click {text!r}: {result}")


def has_text(app, text):
    return page(app, "return document.body.textContent.includes(arguments[0])", text)


def letter(col):
    return chr(ord("A") + col)


def grid_cell(app, row, col, action):
    """Runs `action` (JS on `el`, the cell, and `box`, its text) on a cell of the preview grid
    in edit mode; row -1 is the header row."""
    label = f"{letter(col)}{row + 2}"
    result = page(app, """
        const box = document.querySelector(`[role="textbox"][aria-label="${arguments[0]}"]`);
        const el = box && box.closest('td, th');
        if (!el) return 'missing';
        """ + action + """
        return 'ok';
    """, label)
    check(result == "ok", f"grid cell {label}: {result}")


def context_command(app, row, col, entry):
    grid_cell(app, row, col, "window.__road.mouse(el, 'contextmenu', 2);")
    click(app, entry)


def choose_format(app, name):
    result = page(app, """
        const b = Array.from(document.querySelectorAll('button[aria-pressed]')).find((el) =>
            (el.textContent || '').trim().endsWith(arguments[0]));
        if (!b) return 'missing';
        b.click();
        return 'ok';
    """, name)
    check(result == "ok", f"format {name}: {result}")


def edit_the_preview(app):
    click(app, "Enable Edit")
    wait_until(lambda: has_text(app, "Editing Mode"), 5, what="edit mode")
    # Row 0's name, typed in place.
    grid_cell(app, 0, 1, f"box.focus(); box.textContent = {json.dumps(EDITED)}; box.blur();")
    wait_until(lambda: has_text(app, EDITED), 5, what="the edited cell")
    # Bold on rows 0-1 of "id" and "name".
    grid_cell(app, 0, 0, "window.__road.mouse(el, 'mousedown');")
    grid_cell(app, 1, 1, "window.__road.mouse(el, 'mouseover'); window.__road.mouse(el, 'mouseenter');"
                         "window.__road.mouse(el, 'mouseup');")
    found = page(app, "return !!window.__road.byText('button', 'Bold')")
    check(found, "no Bold button in edit mode: the style toolbar is missing")
    click(app, "Bold")
    # Delete "note", then insert an empty column right of "id".
    context_command(app, -1, 4, "Delete Column")
    click(app, "Delete")
    context_command(app, -1, 0, "Insert Col Right")


# ---- reading back -----------------------------------------------------------------------------

def same(got, want):
    g = "" if got is None else str(got)
    w = "" if want is None else str(want)
    if g.strip() == w.strip():
        return True
    try:
        return float(g) == float(w)
    except ValueError:
        return False


def compare(label, got, want, problems):
    if len(got) != len(want):
        problems.append(f"{label}: {len(got)} rows, expected {len(want)}")
        return
    for i, (g, w) in enumerate(zip(got, want)):
        n = max(len(g), len(w))
        g, w = list(g) + [""] * (n - len(g)), list(w) + [""] * (n - len(w))
        if not all(same(a, b) for a, b in zip(g, w)):
            problems.append(f"{label}: row {i} reads {g!r}, expected {w!r}")
            return


def check_output(label, path, fmt, want, columnar_rows, problems, absent=()):
    if not path.exists():
        problems.append(f"{label}: no file {path.name}")
        return
    if fmt == "pdf":
        # Words, not lines: the layout places cells as it likes. Each row's amount is its own.
        words = set(readers.read_pdf(str(path)).split())
        for i in (1, 2, 250, 499, 500, 501, 1200, len(want) - 1):
            if i < len(want):
                missing = [w for c in want[i] if c for w in str(c).split() if w not in words]
                if missing:
                    problems.append(f"{label}: row {i} has {missing} on no page")
        if words & set(absent):
            problems.append(f"{label}: deleted cells {sorted(words & set(absent))[:5]} are still there")
        return
    try:
        tables = readers.read_tables(str(path), fmt, False, columnar_rows)
    except Exception as e:  # a reader that cannot open the file is the finding
        problems.append(f"{label}: {type(e).__name__}: {str(e)[:300]}")
        return
    got = tables[0] if tables else []
    if fmt == "dbf":
        got = got[1:]  # the field names; the column names follow as the first record
    compare(label, got, want, problems)


def bold_cells(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    return sorted((c.row, c.column) for r in sheet.iter_rows(max_row=5) for c in r if c.font is not None and c.font.b)


@case
def main_road_every_format(app):
    folder = app.home / "in"
    tables = write_sources(folder)
    app.answers_file.write_text(json.dumps(str(folder)) + "\n")
    app.wait_for_main()

    click(app, "Add Folder")
    wait_until(lambda: page(app, "return document.body.textContent.split('Ready').length - 1") == 3, 60,
               what="three files ready")
    names = page(app, "return Array.from(document.querySelectorAll('tbody tr td:first-child'))"
                      ".map((td) => td.textContent)")
    queue = [n for td in names for n in tables if (td or "").startswith(n)]
    check(len(queue) == 3, f"queue: {names}")
    shown = queue[0]
    check(shown.endswith(".csv"), f"the file shown first is {shown}, not a CSV")

    click(app, "Next")
    wait_until(lambda: has_text(app, "Enable Edit"), 10, what="the preview")
    edit_the_preview(app)
    click(app, "Next")
    wait_until(lambda: has_text(app, "Select Columns to Export"), 10, what="the export screen")

    out = app.home / "Desktop" / "Tarnwheel_ldgr_Exports"
    for fmt, ext, name in FORMATS:
        choose_format(app, name)
        click(app, "Save")
        wait_until(lambda: has_text(app, "Successfully exported 3 file(s)!"), 300, step=0.5,
                   what=f"the {fmt} export")
        errors = [d for d in app.dialogs() if d.get("dialog") == "message"]
        check(not errors, f"{fmt}: {errors}")
        click(app, "OK")

    want = {name: (shown_rows(rows) if name == shown else rows) for name, rows in tables.items()}
    columnar_paths = [str(out / f"{pathlib.Path(n).stem}_export_{i + 1}{ext}")
                      for i, n in enumerate(queue) for fmt, ext, _ in FORMATS if fmt in ("parquet", "feather")]
    node = shutil.which("node")
    columnar = readers.columnar([p for p in columnar_paths if pathlib.Path(p).exists()], node,
                                str(HERE.parent / "interop" / "all_formats" / "columnar.mjs"))
    problems = []
    for i, name in enumerate(queue):
        for fmt, ext, _ in FORMATS:
            path = out / f"{pathlib.Path(name).stem}_export_{i + 1}{ext}"
            # Text outputs are compared whole; the PDF is searched for the deleted column too.
            deleted = [row[4] for row in tables[name][1:]] if name == shown else []
            check_output(f"{name} as {fmt}", path, fmt, want[name], columnar, problems, deleted)
    problems += readers.failures
    # The style goes where the format keeps styles.
    bold = bold_cells(out / f"{pathlib.Path(shown).stem}_export_1.xlsx")
    if [c for c in bold if c[0] > 1] != [(2, 1), (2, 3), (3, 1), (3, 3)]:
        problems.append(f"bold data cells of the shown file's workbook: {bold}")
    html = (out / f"{pathlib.Path(shown).stem}_export_1.html").read_text(encoding="utf-8")
    if "bold" not in html:
        problems.append("the shown file's HTML keeps no bold")
    if problems:
        raise Failure("\n".join(problems[:40]))
