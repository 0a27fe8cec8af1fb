"""The framework services the page calls: files, paths, dialogs, close requests."""
import json
import os

from harness import case, check, expect_err, expect_ok, wait_until


@case
def write_text_file_stays_in_scope(app):
    desktop = app.home / "Desktop"
    target = desktop / "log.txt"
    expect_ok(app.invoke("main", "plugin:path|resolve_directory", {"directory": "Desktop"}), str(desktop))
    expect_ok(app.invoke("main", "plugin:fs|write_text_file", {"path": str(target), "contents": "é\n"}))
    check(target.read_text(encoding="utf-8") == "é\n", "file contents differ")

    outside = app.tmp / "outside.txt"
    os.symlink(app.tmp, desktop / "escape")
    for path in [str(outside), str(desktop / ".." / ".." / "outside.txt"), str(desktop / "escape" / "outside.txt")]:
        expect_err(app.invoke("main", "plugin:fs|write_text_file", {"path": path, "contents": "x"}),
                   f"Access to {path} is not allowed")
    check(not outside.exists(), "a refused write created the file")

    # A path the user picked in the save dialog may be written even outside the scope.
    app.answers_file.write_text(json.dumps(str(outside)) + "\n")
    expect_ok(app.invoke("main", "plugin:dialog|save", {"defaultPath": "session_log.txt"}), str(outside))
    expect_ok(app.invoke("main", "plugin:fs|write_text_file", {"path": str(outside), "contents": "ok"}))
    check(outside.read_text() == "ok", "picked file not written")


@case
def message_text_is_plain_and_alert_does_not_wait(app):
    text = "<b>100%s</b> %n &amp;"
    expect_ok(app.invoke("main", "plugin:dialog|message", {"message": text, "title": "Export Error", "kind": "error"}),
              None)
    returned = app.script("main", "return window.alert('hello') === undefined")
    check(returned is True, "alert did not return at once")
    wait_until(lambda: len(app.dialogs()) == 2, 5, what="the alert's message box")
    check(app.dialogs() == [
        {"dialog": "message", "window": "main", "message": text, "title": "Export Error", "kind": "error"},
        {"dialog": "message", "window": "main", "message": "hello", "title": "", "kind": "info"},
    ], f"dialogs: {app.dialogs()}")


@case(answers=[True, ["/a.csv", "/b.xlsx"], None])
def confirm_and_open_answer_from_the_dialog(app):
    answer = app.async_script("main", "window.confirm('Sure?').then(done)")
    check(answer is True, f"confirm answered {answer!r}")
    filters = [{"name": "Spreadsheets", "extensions": ["csv", "xlsx"]}]
    expect_ok(app.invoke("main", "plugin:dialog|open", {"multiple": True, "filters": filters}),
              ["/a.csv", "/b.xlsx"])
    expect_ok(app.invoke("main", "plugin:dialog|open", {"directory": True}), None)


@case
def close_request_goes_to_a_listening_page(app):
    # The splash page has no close handler of its own, so the test's listener is the only one.
    app.async_script("splash", """
        window.__closeRequests = 0;
        window.__LL.listen('ll://close-requested', () => { window.__closeRequests += 1; })
            .then((id) => { window.__closeId = id; done(); });
    """)
    expect_ok(app.invoke("splash", "plugin:window|close", {}))
    wait_until(lambda: app.script("splash", "return window.__closeRequests") == 1, 5, what="the close request")
    expect_ok(app.invoke("main", "plugin:window|is_visible", {"label": "splash"}), True)

    # Once the page stops listening, a close request closes the window.
    app.async_script("splash", "window.__LL.unlisten('ll://close-requested', window.__closeId).then(() => done());")
    expect_ok(app.invoke("main", "plugin:window|close", {"label": "splash"}))
    wait_until(lambda: app.invoke("main", "plugin:window|is_visible", {"label": "splash"}).get("err"), 5,
               what="splash to close")
    expect_err(app.invoke("main", "plugin:window|is_visible", {"label": "splash"}), "Window splash not found")
