"""The import screen in the running application: a folder picked in the dialog, and files
dropped from another window, are scanned, queued and read one after the other."""
import json
import time

from harness import case, check, drag, drag_source, wait_until

QUEUE = """
    return Array.from(document.querySelectorAll('tbody tr')).filter((tr) => tr.cells.length === 4)
      .map((tr) => {
        const [name, path] = tr.cells[0].querySelectorAll('div');
        return [name.textContent, path.textContent, tr.cells[1].textContent, tr.cells[2].textContent,
                tr.dataset.totalRows === undefined ? null : Number(tr.dataset.totalRows)];
      });
"""


def queue(app):
    return app.script("main", QUEUE)


def settled_queue(app, count, timeout=30):
    def done():
        rows = queue(app)
        return rows if len(rows) == count and all(r[3] != "Converting" for r in rows) else None
    return wait_until(done, timeout, step=0.2, what=f"{count} settled queue entries")


def click(app, label):
    clicked = app.script("main", """
        const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === arguments[0]);
        if (button) button.click();
        return Boolean(button);
    """, label)
    check(clicked, f"no button {label!r}")


def write_csv(path, records):
    path.write_text("".join(f"{i},row {i}\n" for i in range(records)), encoding="utf-8")


def write_workbook(path):
    import openpyxl

    book = openpyxl.Workbook()
    book.active.title = "Big"
    for r in range(1, 1201):
        book.active.append([r, f"r{r}"])
    small = book.create_sheet("Small")
    for r in range(1, 36):
        small.append([r])
    book.save(path)


@case
def a_folder_is_collected_read_and_shown_in_the_queue(app):
    root = app.tmp / "input"
    (root / "nested").mkdir(parents=True)
    write_workbook(root / "book.xlsx")
    write_csv(root / "data.csv", 1001)
    write_csv(root / "skipped.tsv", 5)
    (root / "broken.xlsx").write_bytes(b"PK\x03\x04 not really a zip")
    write_csv(root / "nested" / "data.csv", 7)
    app.wait_for_main()
    check(app.script("main", "return document.body.textContent.includes('File not imported yet')"),
          "the empty queue is not shown")

    app.answers_file.write_text(json.dumps([str(root)]) + "\n")
    click(app, "Add Folder")
    rows = settled_queue(app, 4)
    by_path = {r[1]: r for r in rows}
    want = {
        str(root / "book.xlsx"): ["book.xlsx", str(root / "book.xlsx"), "Loaded", "Ready", 1235],
        str(root / "data.csv"): ["data.csv", str(root / "data.csv"), "Loaded", "Ready", 1001],
        str(root / "broken.xlsx"): ["broken.xlsx", str(root / "broken.xlsx"), "Loading...", "Error", None],
        str(root / "nested" / "data.csv"): ["data.csv", str(root / "nested" / "data.csv"), "Loaded", "Ready", 7],
    }
    check(by_path == want and len(rows) == 4, f"queue: {rows}")
    check(app.script("main", "return document.body.textContent.includes('Queue (4)')"), "queue heading")

    opened, *boxes = app.dialogs()
    check(opened["dialog"] == "open", f"dialogs: {app.dialogs()}")
    check(len(boxes) == 1 and boxes[0]["title"] == "Import Error" and boxes[0]["kind"] == "error", f"boxes: {boxes}")
    first, second = boxes[0]["message"].split("\n")
    check(first == f"Failed to read file: {root / 'broken.xlsx'}", f"box: {boxes[0]['message']!r}")
    check(second.startswith("Failed to open workbook: "), f"box: {boxes[0]['message']!r}")

    # The same folder again adds nothing.
    app.answers_file.write_text(json.dumps([str(root)]) + "\n")
    click(app, "Add Folder")
    wait_until(lambda: len(app.dialogs()) == 3, 5, what="the second dialog")
    time.sleep(1)
    check(len(queue(app)) == 4, f"queue after a second import: {queue(app)}")


@case
def dropped_files_of_the_same_name_stay_two_entries(app):
    files = [app.tmp / "one" / "Book1.csv", app.tmp / "two" / "Book1.csv"]
    for i, f in enumerate(files):
        f.parent.mkdir()
        write_csv(f, 3 + i)
    app.wait_for_main()
    with drag_source(files):
        # main sits centred on the 1280 x 800 screen; the queue panel is right of its middle.
        drag([(100, 100), (300, 300), (700, 380), (740, 400), (745, 405)])
        rows = settled_queue(app, 2)
    check(rows == [["Book1.csv", str(files[0]), "Loaded", "Ready", 3],
                   ["Book1.csv", str(files[1]), "Loaded", "Ready", 4]], f"queue: {rows}")
    check(not app.script("main", "return document.querySelector('[data-testid=drop-overlay]') !== null"),
          "the drop overlay stayed")
