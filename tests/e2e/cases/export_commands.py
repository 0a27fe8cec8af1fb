"""The export commands through the running application: argument errors as the page reads them,
a preview export with its progress events, and PDF byte storage."""
import csv
import io
import json

from harness import case, check, expect_err, expect_ok




ALL_OFF = {"skipDuplicates": False, "skipEmptyRows": False, "skipEmptyColumns": False,
           "includeHeader": False, "freezeHeader": False, "autoSizeColumns": False}
ABSENT = object()


@case
def batch_options_errors_name_the_argument_and_the_reason(app):
    source = app.tmp / "in.csv"
    source.write_text("a,b\n1,2\n")
    out = app.tmp / "out" / "x.csv"
    without_header = {k: v for k, v in ALL_OFF.items() if k != "includeHeader"}
    prefix = "invalid args `options` for command `export_batch_data`: "
    cases = [
        ("missing key", without_header, None, prefix + "missing field `includeHeader`"),
        ("empty object", {}, None, prefix + "missing field `skipDuplicates`"),
        ("text for a flag", dict(ALL_OFF, includeHeader="yes"), None,
         prefix + 'invalid type: string "yes", expected a boolean'),
        ("number for a flag", dict(ALL_OFF, skipEmptyRows=1), None,
         prefix + "invalid type: integer `1`, expected a boolean"),
        ("five booleans", [True] * 5, None,
         prefix + "invalid length 5, expected struct ExportOptions with 6 elements"),
        ("a string", "csv", None, prefix + 'invalid type: string "csv", expected struct ExportOptions'),
        ("null", None, None, prefix + "invalid type: null, expected struct ExportOptions"),
        ("absent", ABSENT, None,
         prefix + "command export_batch_data missing required key options"),
        # Arguments are read in order: a bad `columns` is reported before a bad `options`,
        # a bad `options` before a bad `totalRows`.
        ("columns first", "csv", {"columns": [1.5]},
         "invalid args `columns` for command `export_batch_data`: "
         "invalid value: floating point `1.5`, expected u64"),
        ("options before totalRows", [True] * 5, {"totalRows": -1},
         prefix + "invalid length 5, expected struct ExportOptions with 6 elements"),
    ]
    for label, options, changes, text in cases:
        args = {"sourcePaths": [str(source)], "destinationPath": str(out), "format": "csv", "columns": [],
                "totalRows": 2}
        if options is not ABSENT:
            args["options"] = options
        args.update(changes or {})
        got = app.invoke("main", "export_batch_data", args)
        check(got == {"err": text}, f"{label}: {got}")
    check(not out.parent.exists(), "a refused export created its folder")


SHEET = {"name": "People", "is_active": True,
         "rows": [["name", "city"], ["Ann", "New York"], ["Bo", "a,b"], ["Cy", 'say "hi"']]}


def progress(events):
    for name, payload, keys in events:
        check(name == "export-progress" and keys == ["current", "total", "percentage"], f"event: {name} {keys}")
    return [(p["current"], p["total"], p["percentage"]) for _, p, _ in events]


@case
def preview_export_writes_the_file_after_its_progress_events(app):
    options = dict(ALL_OFF, includeHeader=True)
    cases = [
        ("csv", app.tmp / "new" / "deeper" / "people.csv",
         b'name,city\nAnn,New York\nBo,"a,b"\nCy,"say ""hi"""\n',
         # one event per kept row, then the closing one
         [(1, 4, 25.0), (2, 4, 50.0), (3, 4, 75.0), (4, 4, 100.0), (4, 4, 100.0)]),
        ("JSON", app.tmp / "people.json",
         b'[["name","city"],["Ann","New York"],["Bo","a,b"],["Cy","say \\"hi\\""]]',
         [(4, 4, 100.0), (4, 4, 100.0)]),
    ]
    for fmt, out, want, want_progress in cases:
        got = app.invoke_collecting("export_preview_data",
                                    {"sheets": [SHEET], "destinationPath": str(out), "format": fmt,
                                     "options": options, "columnsToInclude": []},
                                    ["export-progress"])
        expect_ok(got["answer"], None)
        check(progress(got["events"]) == want_progress, f"{fmt} progress: {got['events']}")
        data = out.read_bytes()
        check(data == want, f"{fmt} output: {data!r}")
        parsed = (list(csv.reader(io.StringIO(data.decode(), newline=""))) if fmt == "csv"
                  else json.loads(data))
        check(parsed == SHEET["rows"], f"{fmt} read back: {parsed}")

    # A refused export writes nothing and sends no event.
    out = app.tmp / "refused.csv"
    got = app.invoke_collecting("export_preview_data",
                                {"sheets": {"name": "People"}, "destinationPath": str(out), "format": "csv",
                                 "options": options, "columnsToInclude": []},
                                ["export-progress"])
    check(got == {"answer": {"err": "invalid args `sheets` for command `export_preview_data`: "
                                    "invalid type: map, expected a sequence"}, "events": []}, f"refused: {got}")
    check(not out.exists(), "a refused export created its file")


@case
def save_pdf_file_creates_its_folder_and_refuses_other_names(app):
    data = [37, 80, 68, 70, 45, 0, 255, 10]
    existing = app.tmp / "old.pdf"
    existing.write_bytes(b"an older and longer document")
    for path in [app.tmp / "a" / "b" / "c" / "doc.pdf", app.tmp / "caps" / "REPORT.PDF", existing]:
        expect_ok(app.invoke("main", "save_pdf_file", {"path": str(path), "data": data}), None)
        check(path.read_bytes() == bytes(data), f"{path}: {path.read_bytes()!r}")

    for name in ["doc.txt", "doc.pdf.exe", "pdf", "doc"]:
        path = app.tmp / "refused" / name
        expect_err(app.invoke("main", "save_pdf_file", {"path": str(path), "data": data}),
                   f"Refusing to save a PDF under a name that does not end in .pdf: {path}")
    check(not (app.tmp / "refused").exists(), "a refused name created its folder")
