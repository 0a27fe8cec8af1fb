"""Cells styled with the preview's toolbar in the running application: the grid draws the
styles, and Save on the export screen writes them to XLSX and HTML, as independent readers
(openpyxl, html5lib) see them. A CSV source gets a new workbook; an XLSX source is re-saved
with the keys the re-save applies."""
import json

from harness import case, check, wait_until

HEADER = ["Name", "Qty", "Total"]
ROWS = [["a", "3", ""], ["b", "4", ""], ["c", "5", ""]]

# What the toolbar writes for the steps of style_in_the_preview: A2:B3 bold, red fill, centred,
# blue borders all round; C2 16px, monospace, the text colour typed as hex.
LINE = "1px solid #3b82f6"
RANGE_STYLE = {"fontWeight": "bold", "backgroundColor": "#ef4444", "textAlign": "center",
               "border": LINE, "borderTop": LINE, "borderBottom": LINE, "borderLeft": LINE, "borderRight": LINE}
C2_STYLE = {"fontSize": "16px", "fontFamily": "monospace", "color": "#12ab3c"}

JS_HELPERS = """
window.__style = {
  td(address) {
    const box = document.querySelector(`[role="textbox"][aria-label="${address}"]`);
    return box && box.closest('td');
  },
  mouse(el, type, related) {
    el.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true, button: 0, buttons: 1, view: window,
                                           relatedTarget: related || null}));
  },
  button(label) {
    return Array.from(document.querySelectorAll('button')).find((b) =>
      b.getAttribute('aria-label') === label || (b.textContent || '').trim() === label);
  },
  click(label) {
    // The first that can be pressed: the preview's paging "Next" and the footer's share a name.
    const all = Array.from(document.querySelectorAll('button')).filter((b) =>
      b.getAttribute('aria-label') === label || (b.textContent || '').trim() === label);
    if (!all.length) return 'missing ' + label;
    const b = all.find((x) => !x.disabled);
    if (!b) return 'disabled ' + label;
    b.click();
    return 'ok';
  },
  // The style objects the grid draws its cells with, by address, read from the props of the
  // cell components in React's current tree, so that what is exported is the page's own.
  cellStyles() {
    const container = document.getElementById('root');
    const key = Object.keys(container).find((k) => k.startsWith('__reactContainer$'));
    const styles = {};
    const stack = [container[key].stateNode.current];
    while (stack.length) {
      const fiber = stack.pop();
      const props = fiber.memoizedProps;
      if (props && typeof props === 'object' && 'mark' in props && 'label' in props) styles[props.label] = props.style || {};
      if (fiber.sibling) stack.push(fiber.sibling);
      if (fiber.child) stack.push(fiber.child);
    }
    return styles;
  },
  setValue(el, value) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
  },
};
"""


def page(app, body, *args):
    return app.script("main", "if (!window.__style) {" + JS_HELPERS + "}\n" + body, *args)


def click(app, label):
    result = page(app, "return window.__style.click(arguments[0])", label)
    check(result == "ok", f"cannot click {label!r}: {result}")


def tool(app, panel, label):
    """Rests the pointer on a toolbar button, then clicks a tool of its panel."""
    result = page(app, """
        const [panel, label] = arguments;
        const button = window.__style.button(panel);
        if (!button) return 'missing ' + panel;
        window.__style.mouse(button, 'mouseover');
        return window.__style.click(label);
    """, panel, label)
    check(result == "ok", f"{panel} / {label}: {result}")


def open_in_the_preview(app, source):
    app.answers_file.write_text(json.dumps([str(source)]) + "\n")
    app.wait_for_main()
    click(app, "Add File")
    wait_until(lambda: page(app, "return document.body.textContent.includes('Ready')"), 20, what="the import")
    click(app, "Next")
    wait_until(lambda: page(app, "return !!window.__style.button('Enable Edit')"), 10, what="the preview")
    click(app, "Enable Edit")
    wait_until(lambda: page(app, "return !!window.__style.td('A2')"), 10, what="the editable grid")


def style_in_the_preview(app, from_workbook=False):
    # Press on A2, move onto B3, release anywhere.
    result = page(app, """
        const [a2, b3] = [window.__style.td('A2'), window.__style.td('B3')];
        window.__style.mouse(a2, 'mousedown');
        window.__style.mouse(a2, 'mouseout', b3);
        window.__style.mouse(b3, 'mouseover', a2);
        window.__style.mouse(document.body, 'mouseup');
        return document.querySelector('[aria-label="Cell address"]').textContent;
    """)
    check(result == "A2", f"selected cell: {result}")
    # Hover updates are not urgent to React: wait until the range reaches B3, as it has long
    # before a person's next click.
    wait_until(lambda: page(app, """
        const shadow = window.__style.td('B3').style.boxShadow;
        return shadow.includes('147, 197, 253') || shadow.includes('#93c5fd');
    """), 10, what="the range A2:B3")
    tool(app, "Text", "Bold")
    tool(app, "Fill Color", "Fill color #ef4444")
    tool(app, "Alignment", "Align Center")
    tool(app, "Borders", "Border color #3b82f6")
    tool(app, "Borders", "All Borders")

    page(app, """
        const c2 = window.__style.td('C2');
        window.__style.mouse(c2, 'mousedown');
        window.__style.mouse(document.body, 'mouseup');
    """)
    # One change at a time, each its own event, as a person makes them.
    for panel, selector, value in [("Text", 'select[aria-label="Font size"]', "16"),
                                   ("Text", 'select[aria-label="Font family"]', "monospace"),
                                   ("Text Color", 'input[aria-label="Text color hex"]', "#12ab3"),
                                   ("Text Color", 'input[aria-label="Text color hex"]', "#12ab3c")]:
        result = page(app, """
            const [panel, selector, value] = arguments;
            window.__style.mouse(window.__style.button(panel), 'mouseover');
            const field = document.querySelector(selector);
            if (!field) return 'missing ' + selector;
            window.__style.setValue(field, value);
            return field.value;
        """, panel, selector, value)
        check(result == value, f"{selector} holds {result!r}, not {value!r}")

    drawn = page(app, """
        const out = {};
        for (const a of ['A2', 'B3', 'C2', 'A4']) {
          const s = window.__style.td(a).style;
          out[a] = [s.fontWeight, s.backgroundColor, s.textAlign, s.borderTop, s.fontSize, s.fontFamily, s.color];
        }
        return out;
    """)
    blue = "1px solid rgb(59, 130, 246)"
    check(drawn["A2"][:4] == ["bold", "rgb(239, 68, 68)", "center", blue], f"A2 drawn as {drawn['A2']}")
    check(drawn["B3"][:4] == ["bold", "rgb(239, 68, 68)", "center", blue], f"B3 drawn as {drawn['B3']}")
    check(drawn["C2"][4:] == ["16px", "monospace", "rgb(18, 171, 60)"], f"C2 drawn as {drawn['C2']}")
    if not from_workbook:
        check(drawn["A4"] == ["", "", "", "", "", "", ""], f"A4 drawn as {drawn['A4']}")


def styles_in_the_page(app, from_workbook=False):
    """The page's style rows for the sheet (row 0 the header), as its grid holds them. Cells of
    a workbook also hold the styles the reading side found (font, size)."""
    letters = "ABC"
    styles = page(app, """
        const [letters, rows] = arguments;
        const drawn = window.__style.cellStyles();
        return Array.from({length: rows}, (_, r) => Array.from(letters, (l) => drawn[l + (r + 1)] ?? null));
    """, letters, len(ROWS) + 1)
    want = [[{} for _ in HEADER] for _ in range(len(ROWS) + 1)]
    for r in (1, 2):
        for c in (0, 1):
            want[r][c] = RANGE_STYLE
    want[1][2] = C2_STYLE
    if from_workbook:
        check(all(w.items() <= got.items() for wr, gr in zip(want, styles) for w, got in zip(wr, gr)),
              f"the page's styles: {styles}")
    else:
        check(styles == want, f"the page's styles: {styles}")
    return styles


def has_text(app, text):
    return page(app, "return document.body.textContent.includes(arguments[0])", text)


def save_as(app, format_label):
    """Saves the queue from the export screen in one format, to the default destination."""
    result = page(app, """
        const b = Array.from(document.querySelectorAll('button[aria-pressed]')).find((el) =>
            el.getAttribute('title') === arguments[0]);
        if (!b) return 'missing';
        b.click();
        return 'ok';
    """, format_label)
    check(result == "ok", f"format {format_label}: {result}")
    click(app, "Save")
    wait_until(lambda: has_text(app, "Successfully exported 1 file(s)!"), 60, step=0.3, what=f"the {format_label} export")
    errors = [d for d in app.dialogs() if d.get("dialog") == "message"]
    check(not errors, f"{format_label}: {errors}")
    click(app, "OK")


def to_the_export_screen(app):
    click(app, "Next")
    wait_until(lambda: has_text(app, "Select Columns to Export"), 10, what="the export screen")


OUT = ("Desktop", "Tarnwheel_ldgr_Exports")


def xlsx_cells(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    out = {}
    for address in ("A2", "B3", "C2", "A4"):
        c = sheet[address]
        b = c.border
        out[address] = {
            "bold": bool(c.font.b), "size": c.font.sz, "name": c.font.name,
            "color": c.font.color.rgb if c.font.color is not None else None,
            "fill": c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None,
            "align": c.alignment.horizontal,
            "borders": (b.left.style, b.right.style, b.top.style, b.bottom.style),
        }
    return out


@case
def a_styled_csv_range_reaches_xlsx_and_html(app):
    source = app.home / "Desktop" / "sales.csv"
    source.write_text(",".join(HEADER) + "\n" + "".join(",".join(r) + "\n" for r in ROWS))
    open_in_the_preview(app, source)
    style_in_the_preview(app)

    styles_in_the_page(app)
    to_the_export_screen(app)

    out = app.home.joinpath(*OUT)
    save_as(app, "Excel Workbook")
    xlsx = out / "sales_export.xlsx"
    cells = xlsx_cells(xlsx)
    thin = ("thin", "thin", "thin", "thin")
    for address in ("A2", "B3"):
        got = cells[address]
        check((got["bold"], got["fill"], got["align"], got["borders"]) == (True, "FFEF4444", "center", thin),
              f"{address} in the workbook: {got}")
    c2 = cells["C2"]
    check((c2["size"], c2["name"], c2["color"], c2["bold"], c2["fill"]) == (16.0, "monospace", "FF12AB3C", False, None),
          f"C2 in the workbook: {c2}")
    check(cells["A4"]["bold"] is False and cells["A4"]["fill"] is None and cells["A4"]["borders"] == (None,) * 4,
          f"A4 in the workbook: {cells['A4']}")

    save_as(app, "HTML Web Page")
    html = out / "sales_export.html"
    import html5lib
    doc = html5lib.parse(html.read_bytes(), transport_encoding="utf-8", namespaceHTMLElements=False)
    rows = [[(c.text or "", c.get("style", "")) for c in tr if c.tag in ("td", "th")] for tr in doc.iter("tr")]
    check([[t for t, _ in r] for r in rows] == [HEADER] + ROWS, f"html texts: {rows}")
    a2 = rows[1][0][1]
    for part in ("font-weight:bold;", "background-color:#ef4444;", "text-align:center;", "border:1px solid #000;"):
        check(part in a2, f"A2 style {a2!r} lacks {part!r}")
    c2 = rows[1][2][1]
    for part in ("font-size:16px;", "font-family:monospace;", "color:#12ab3c;"):
        check(part in c2, f"C2 style {c2!r} lacks {part!r}")
    check(rows[3][0][1] == "", f"A4 style: {rows[3][0][1]!r}")


@case
def a_styled_xlsx_source_is_resaved_with_the_keys_the_resave_applies(app):
    import openpyxl
    source = app.home / "Desktop" / "book.xlsx"
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Data"
    for row in [HEADER] + ROWS:
        sheet.append(row)
    book.save(source)
    open_in_the_preview(app, source)
    style_in_the_preview(app, from_workbook=True)

    styles_in_the_page(app, from_workbook=True)
    to_the_export_screen(app)
    save_as(app, "Excel Workbook")
    out = app.home.joinpath(*OUT) / "book_export.xlsx"
    cells = xlsx_cells(out)
    for address in ("A2", "B3"):
        got = cells[address]
        # Fill, bold and alignment are carried; the re-save leaves borders alone.
        check((got["bold"], got["fill"], got["align"], got["borders"]) == (True, "FFEF4444", "center", (None,) * 4),
              f"{address} in the re-saved workbook: {got}")
    c2 = cells["C2"]
    # Colour is carried; size and family are not re-save keys.
    check((c2["color"], c2["size"], c2["name"]) == ("FF12AB3C", 11.0, "Calibri"), f"C2 in the re-saved workbook: {c2}")
