"""Start-up, the splash hand-off, the bridge's refusals and the end of the process."""
import time

from harness import WebDriverError, case, check, expect_err, expect_ok, wait_until


def visible(app, label):
    return app.invoke("main", "plugin:window|is_visible", {"label": label})


@case
def splash_then_main(app):
    check(set(app.handles) == {"main", "splash"}, f"windows at start: {sorted(app.handles)}")
    # Early enough that the hand-off cannot have run yet.
    check(time.monotonic() - app.started_at < 3.5, "start-up took too long to check the windows")
    expect_ok(visible(app, "splash"), True)
    expect_ok(visible(app, "main"), False)
    check(app.script("splash", "return document.visibilityState") == "visible", "splash page not visible")

    wait_until(lambda: visible(app, "main").get("ok") is True, 15, step=0.2, what="main to be shown")
    shown_after = time.monotonic() - app.started_at
    check(shown_after >= 3.0, f"main was shown after {shown_after:.1f} s, before the hand-off")
    wait_until(lambda: app.invoke("main", "plugin:window|is_focused", {}).get("ok") is True, 3,
               what="main to have the focus")
    expect_err(visible(app, "splash"), "Window splash not found")
    check(list(app.refresh_handles()) == ["main"], f"windows after the hand-off: {sorted(app.handles)}")


@case
def unknown_command_is_declined(app):
    expect_err(app.invoke("main", "nope", {}), "Command nope not found")
    expect_err(app.invoke("splash", "Read_excel", {}), "Command Read_excel not found")


@case
def framework_call_without_grant_is_refused(app):
    expect_err(app.invoke("main", "plugin:window|set_fullscreen", {}), "window.set_fullscreen not allowed")
    expect_err(app.invoke("main", "plugin:shell|execute", {"program": "sh"}), "shell.execute not allowed")
    # Granted: runs.
    expect_ok(app.invoke("main", "plugin:path|join", {"paths": ["/a", "b"]}), "/a/b")


@case
def calls_the_parser_would_refuse_are_still_answered(app):
    settle = ".then((ok) => done({ok: ok === undefined ? null : ok}), (err) => done({err: String(err)}));"
    # JSON.stringify writes a lone surrogate as the escape \ud83d; it reads as U+FFFD.
    expect_ok(app.async_script("main", "window.__LL.invoke('plugin:path|join', {paths: ['/a', 'b\\ud83d']})" + settle),
              "/a/b\ufffd")
    # The page script's own message, cut short: no JSON at all, yet the call settles.
    cut = """
        const stringify = JSON.stringify;
        JSON.stringify = (value) => { JSON.stringify = stringify; return stringify(value).slice(0, -2); };
        window.__LL.invoke('plugin:path|join', {paths: ['/a']})"""
    expect_err(app.async_script("main", cut + settle), "Invalid call: the message is not valid JSON")
    expect_ok(app.invoke("main", "plugin:path|join", {"paths": ["/a", "b"]}), "/a/b")


@case
def opener_holds_links_to_the_link_scope(app):
    for url in ["file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/"]:
        expect_err(app.invoke("main", "plugin:opener|open_url", {"url": url}), f"Not allowed to open url {url}")
    expect_ok(app.invoke("main", "plugin:opener|open_url", {"url": "https://example.com/"}))
    check(app.opened() == [{"open_url": "https://example.com/"}], f"opened: {app.opened()}")


@case
def closing_the_last_window_ends_with_code_0(app):
    expect_ok(app.invoke("main", "plugin:window|destroy", {"label": "splash"}))
    check(not app.exited(), "the process ended while main still existed")
    try:
        app.invoke("main", "plugin:window|destroy", {})
    except WebDriverError:
        pass  # the page may go before its answer is read
    code = app.exit_code()
    check(code == 0, f"exit code {code}")


@case
def main_is_shown_on_time_after_the_splash_was_closed(app):
    expect_ok(app.invoke("main", "plugin:window|destroy", {"label": "splash"}))
    check(not app.exited(), "the process ended with main still there, hidden")
    wait_until(lambda: visible(app, "main").get("ok") is True, 15, step=0.2, what="main to be shown")
    check(time.monotonic() - app.started_at >= 3.0, "main was shown before the hand-off")
