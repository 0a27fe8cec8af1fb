"""The preview grid in the running application: a workbook longer than the preview window is
imported, a cell edited in place, a column sorted, and a range copied to the X clipboard."""
import json
import subprocess

from harness import case, check, wait_until

BUTTON = "//button[normalize-space()={!r}]".format
CELL = "//*[@role='textbox' and @aria-label={!r}]".format
MENU_ITEM = "//*[@role='menuitem' and normalize-space()={!r}]".format

ROWS = 1200  # the header and 1,199 data rows


def write_workbook(path):
    import openpyxl

    book = openpyxl.Workbook()
    book.active.title = "Scores"
    book.active.append(["Id", "Name", "Score"])
    for r in range(1, ROWS):
        book.active.append([r, f"name{r}", (r * 7) % 100])
    book.save(path)


def text_of(app, xpath):
    return app.script("main", """
        const found = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null);
        return found.singleNodeValue ? found.singleNodeValue.textContent : null;
    """, xpath)


def page_shows(app, text):
    return app.script("main", "return document.body.textContent.includes(arguments[0])", text)


def pointer(*steps):
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(steps)}


def move_to(app, xpath):
    """A pointer move to the middle of the element at `xpath`."""
    x, y = app.script("main", """
        const found = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null);
        const box = found.singleNodeValue.getBoundingClientRect();
        return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    """, xpath)
    return {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}


def keys(text):
    actions = []
    for key in text:
        actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    return {"type": "key", "id": "keyboard", "actions": actions}


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
    return done.stdout if done.returncode == 0 else None


@case
def a_long_workbook_is_edited_sorted_and_copied(app):
    path = app.tmp / "scores.xlsx"
    write_workbook(path)
    app.wait_for_main()
    app.answers_file.write_text(json.dumps([str(path)]) + "\n")
    app.click("main", BUTTON("Add File"))
    wait_until(lambda: app.script("main", """
        const row = document.querySelector('tbody tr[data-total-rows]');
        return row && row.dataset.totalRows;
    """) == str(ROWS), 30, step=0.2, what="the workbook in the queue with its row count")

    app.click("main", BUTTON("Next"))
    wait_until(lambda: page_shows(app, "Total Rows: 499"), 10, what="the preview of the first 500 rows")
    check(page_shows(app, "499 rows, 3 columns"), "the counts beside the tabs")

    # Typed into a cell in place, Enter ends the edit.
    app.click("main", BUTTON("Enable Edit"))
    app.click("main", CELL("B2"))
    app.perform("main", [keys("X\ue007")])
    wait_until(lambda: text_of(app, CELL("B2")) == "name1X", 5, what="the edited cell")

    app.script("main", "document.querySelector('[aria-label=\"Sort by Score\"]').click()")
    data = [[r, f"name{r}", (r * 7) % 100] for r in range(1, 500)]
    data[0][1] = "name1X"
    data.sort(key=lambda row: str(row[2]))
    wait_until(lambda: text_of(app, CELL("C2")) == str(data[0][2]), 5, what="the sorted column")

    # A drag from A2 to B3, then Copy from the menu.
    app.perform("main", [pointer(move_to(app, CELL("A2")), {"type": "pointerDown", "button": 0},
                                 move_to(app, CELL("B3")), {"type": "pointerUp", "button": 0})])
    check(text_of(app, "//*[@aria-label='Cell address']") == "A2", "the address box after the drag")
    # WebKitWebDriver releases a right button as a left click, which would close the menu at
    # once; the menu is opened by the event a right click sends.
    app.script("main", """
        const cell = document.querySelector('[aria-label="A2"]');
        const box = cell.getBoundingClientRect();
        cell.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
                                                          clientX: box.left + 5, clientY: box.top + 5}));
    """)
    app.click("main", MENU_ITEM("Copy"))
    want = "\n".join("\t".join(str(v) for v in row[:2]) for row in data[:2])
    wait_until(lambda: clipboard() == want, 5, what=f"the clipboard to hold {want!r}")

    app.click("main", BUTTON("Next"))
    app.click("main", "//button[starts-with(normalize-space(), 'View Logs')]")
    lines = app.script("main", """
        return Array.from(document.querySelectorAll('[data-testid=log-console] p'))
          .map((p) => p.textContent.replace(/^\\[[^\\]]*\\] /, ''));
    """)
    check('[CELL EDITED] Sheet: Scores, Row 1, Col Name | "name1" -> "name1X"' in lines, f"log: {lines}")
    check("[SORTED DATA] Sheet: Scores, Column: Score (asc)" in lines, f"log: {lines}")
