"""Native file drops reach the page as ll://drag-* events with the dropped paths."""
from harness import case, check, drag, drag_source, wait_until


@case
def dropped_files_arrive_with_their_paths(app):
    files = [app.home / "Desktop" / "a b.csv", app.home / "Desktop" / "é.xlsx"]
    for f in files:
        f.write_text("x")
    app.wait_for_main()  # a drop target that stays
    app.async_script("main", """
        window.__drag = [];
        Promise.all(['ll://drag-enter', 'll://drag-over', 'll://drop', 'll://drag-leave'].map((name) =>
            window.__LL.listen(name, (p) => window.__drag.push([name, p])))).then(() => done());
    """)
    with drag_source(files):
        # main sits centred on the 1280 x 800 screen, from (190, 100) to (1090, 700).
        drag([(100, 100), (300, 300), (600, 380), (640, 400), (645, 405)])
        got = wait_until(lambda: [e for e in app.script("main", "return window.__drag") if e[0] == "ll://drop"], 5,
                         what="the drop event")
        check(got[0][1]["paths"] == [str(f) for f in files], f"drop: {got}")
        names = [e[0] for e in app.script("main", "return window.__drag")]
        check(names[0] == "ll://drag-enter" and "ll://drag-over" in names, f"events: {names}")
        check("ll://drag-leave" not in names, f"a drop was reported as a leave: {names}")


@case
def a_drag_that_leaves_ends_with_drag_leave(app):
    f = app.home / "Desktop" / "a.csv"
    f.write_text("x")
    app.wait_for_main()  # a drop target that stays
    app.async_script("main", """
        window.__drag = [];
        Promise.all(['ll://drag-enter', 'll://drop', 'll://drag-leave'].map((name) =>
            window.__LL.listen(name, (p) => window.__drag.push([name, p])))).then(() => done());
    """)
    with drag_source([f]):
        drag([(300, 300), (640, 400), (650, 410), (300, 300), (100, 100), (60, 60)])
        events = wait_until(lambda: app.script("main", "return window.__drag") if any(
            e[0] == "ll://drag-leave" for e in app.script("main", "return window.__drag")) else None, 5,
            what="the drag-leave event")
        check([e[0] for e in events] == ["ll://drag-enter", "ll://drag-leave"], f"events: {events}")
        check(events[0][1]["paths"] == [str(f)] and events[1][1] is None, f"payloads: {events}")
