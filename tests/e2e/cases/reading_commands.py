"""read_excel and scan_directory through the running application: the events reach the page,
in order, before the call resolves."""
import os
import pathlib

from harness import case, check, expect_ok

EVENTS = ["sheet-meta", "sheet-chunk", "file-done", "excel-error"]
REPO = pathlib.Path(__file__).resolve().parents[3]




def read(app, path):
    got = app.invoke_collecting("read_excel", {"path": str(path)}, EVENTS)
    expect_ok(got["answer"], None)
    return got["events"]


def write_workbook(path):
    import openpyxl
    from openpyxl.styles import Font

    book = openpyxl.Workbook()
    first = book.active
    first.title = "Première"
    first["B2"] = "name"
    first["C2"] = "qty"
    first["D2"] = "ok"
    first["B2"].font = Font(bold=True)
    first["B3"] = "Ann"
    first["C3"] = 1.5
    first["D3"] = True
    first["C4"] = 7
    tall = book.create_sheet("Tall")
    for r in range(1, 601):
        tall.cell(row=r, column=1, value=f"r{r}")
    book.create_sheet("Empty")
    book.save(path)


@case
def workbook_streams_every_sheet_before_the_answer(app):
    path = app.tmp / "Book One.XLSX"  # capitals: still read with styles
    write_workbook(path)
    events = read(app, path)
    names = [e[0] for e in events]
    check(names == ["sheet-meta", "sheet-chunk"] * 3 + ["file-done"], f"events: {names}")
    metas = [p for n, p, _ in events if n == "sheet-meta"]
    meta_keys = [k for n, _, k in events if n == "sheet-meta"]
    check(meta_keys == [["file_path", "sheet_name", "total_rows"]] * 3, f"meta keys: {meta_keys}")
    check([(m["file_path"], m["sheet_name"], m["total_rows"]) for m in metas] ==
          [(str(path), "Première", 3), (str(path), "Tall", 600), (str(path), "Empty", 0)], f"metas: {metas}")

    chunks = [p for n, p, _ in events if n == "sheet-chunk"]
    for keys in [k for n, _, k in events if n == "sheet-chunk"]:
        check(keys == ["file_path", "sheet_name", "data", "styles", "is_last"], f"chunk keys: {keys}")
    for c in chunks:
        check(c["file_path"] == str(path) and c["is_last"] is True, f"chunk head: {c['sheet_name']}")
        check(len(c["styles"]) == len(c["data"]) and all(
            len(s) == len(d) for s, d in zip(c["styles"], c["data"])), f"styles not aligned in {c['sheet_name']}")
    first, tall, empty = chunks
    # The used range starts at B2: three columns, the first row is row 2.
    check(first["data"] == [["name", "qty", "ok"], ["Ann", 1.5, True], [None, 7, None]], f"data: {first['data']}")
    check(first["styles"][0][0].get("fontWeight") == "bold", f"B2 style: {first['styles'][0][0]}")
    check("fontWeight" not in first["styles"][1][0], f"B3 style: {first['styles'][1][0]}")
    check(len(tall["data"]) == 500 and tall["data"][0] == ["r1"] and tall["data"][-1] == ["r500"],
          f"tall chunk: {len(tall['data'])} rows")
    check(empty["data"] == [] and empty["styles"] == [], f"empty sheet: {empty}")
    check(events[-1][1] == str(path), f"file-done: {events[-1]}")


@case
def delimited_text_is_one_sheet_without_styles(app):
    path = app.tmp / "people.csv"
    path.write_text("name,n\nAnn,007\nBö,1.50\n", encoding="utf-8")
    events = read(app, path)
    check([e[0] for e in events] == ["sheet-meta", "sheet-chunk", "file-done"], f"events: {events}")
    check(events[0][1] == {"file_path": str(path), "sheet_name": "Data", "total_rows": 3}, f"meta: {events[0]}")
    check(events[1][2] == ["file_path", "sheet_name", "data", "styles", "is_last"], f"chunk keys: {events[1][2]}")
    chunk = events[1][1]
    check(chunk["data"] == [["name", "n"], ["Ann", 7], ["Bö", 1.5]], f"data: {chunk['data']}")
    check(chunk["styles"] is None and chunk["is_last"] is True, f"chunk: {chunk}")
    check(events[2][1] == str(path), f"file-done: {events[2]}")


def legacy_xls():
    root = REPO / "tests" / "fixtures" / "external"
    return next(iter(sorted(root.rglob("datasets.xls"))), None) if root.is_dir() else None


@case
def a_workbook_that_cannot_be_opened_gives_excel_error_alone(app):
    not_a_zip = app.tmp / "notes.xlsx"
    not_a_zip.write_text("just text\n")
    cases = [(app.tmp / "missing.xlsx", "Failed to open workbook: "),
             (not_a_zip, "Failed to open workbook: Zip error: ")]
    xls = legacy_xls()
    if xls is None:
        # An unfetched set must not pass as green; LL_ALLOW_MISSING_FIXTURES=1 leaves the file out.
        check(os.environ.get("LL_ALLOW_MISSING_FIXTURES") == "1",
              "datasets.xls not fetched: run scripts/fetch-fixtures, or set LL_ALLOW_MISSING_FIXTURES=1 "
              "to skip the tests that need it")
        print("SKIP datasets.xls not fetched (LL_ALLOW_MISSING_FIXTURES=1): the legacy workbook is left out")
    else:
        cases.append((xls, "Failed to open workbook: Zip error: "))
    for path, prefix in cases:
        events = read(app, path)
        check(len(events) == 1 and events[0][0] == "excel-error", f"{path.name}: {events}")
        text = events[0][1]
        check(isinstance(text, str) and text.startswith(prefix) and "\n" not in text, f"{path.name}: {text!r}")
        check(str(path) not in text, f"{path.name}: the error names the file: {text!r}")


@case
def scan_directory_answers_the_files_it_can_take(app):
    root = app.tmp / "tree"
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "folder.xlsx").mkdir()
    files = ["a.xlsx", "b.CSV", "c.txt", "d.tsv", ".csv", ".hidden.csv", "sub/e.xls", "sub/deeper/f.csv",
             "folder.xlsx/g.xlsx", "a."]
    for f in files:
        (root / f).write_text("x")
    os.symlink(root, root / "sub" / "loop")
    want = sorted(str(root / f) for f in
                  ["a.xlsx", "b.CSV", ".hidden.csv", "sub/e.xls", "sub/deeper/f.csv", "folder.xlsx/g.xlsx"])
    got = expect_ok(app.invoke("main", "scan_directory", {"path": str(root)}))
    check(sorted(got) == want and len(got) == len(want), f"scan of the tree: {got}")

    for start, answer in [(root / "b.CSV", [str(root / "b.CSV")]), (root / "d.tsv", []), (root / ".csv", []),
                          (app.tmp / "nowhere", [])]:
        expect_ok(app.invoke("main", "scan_directory", {"path": str(start)}), answer)
