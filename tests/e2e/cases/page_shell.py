"""The main window's own page: title bar, footer, logs saved to a file, closing."""
import os
import time

from harness import case, check, wait_until

BUTTON = "//button[normalize-space()={!r}]".format
LABELLED = "//button[@aria-label={!r}]".format


def shell_ready(app):
    app.wait_for_main()
    wait_until(lambda: app.script("main", """
        const logo = document.querySelector('[data-ll-drag-region] img');
        return !!logo && Array.from(document.images).every((i) => i.complete && i.naturalWidth > 0);
    """), 10, what="the title bar and its pictures")


@case
def main_window_shows_title_bar_and_footer_after_the_hand_off(app):
    shell_ready(app)
    bar = app.script("main", """
        const bar = document.querySelector('[data-ll-drag-region]');
        const box = bar.getBoundingClientRect();
        return [box.top, box.height, bar.textContent.trim(),
                Array.from(bar.querySelectorAll('button')).map((b) => b.getAttribute('aria-label'))];
    """)
    # Inside the window's 1-pixel border.
    check(bar[:3] == [1, 40, "Ledgerloom"], f"title bar: {bar}")
    check(bar[3] == ["Dark mode", "Help", "About", "User guide", "Minimize", "Maximize", "Close"], f"buttons: {bar[3]}")
    footer = app.script("main", """
        const footer = document.querySelector('footer');
        const box = footer.getBoundingClientRect();
        return [Math.round(innerHeight - box.bottom), box.height,
                Array.from(footer.querySelectorAll('button')).map((b) => b.textContent.trim())];
    """)
    check(footer[:2] == [1, 40], f"footer box: {footer}")
    check(footer[2] == ["Back", "View Logs (0)", "Next"], f"footer: {footer[2]}")

    shots = os.environ.get("LL_SHOTS")
    if shots:
        time.sleep(1)  # a window just shown paints its pictures a moment later
        app.screenshot("main", os.path.join(shots, "main-light.png"))
    app.click("main", LABELLED("Dark mode"))
    wait_until(lambda: app.script("main", "return document.documentElement.className") == "dark", 5, what="dark mode")
    if shots:
        app.click("main", BUTTON("Next"))
        app.screenshot("main", os.path.join(shots, "main-dark-preview.png"))
        app.click("main", BUTTON("View Logs (1)"))
        app.screenshot("main", os.path.join(shots, "main-dark-logs.png"))


@case
def the_log_is_saved_to_the_file_picked_in_the_save_dialog(app):
    shell_ready(app)
    target = app.home / "Desktop" / "session_log.txt"
    app.answers_file.write_text(f'"{target}"\n')
    app.click("main", BUTTON("Next"))
    app.click("main", BUTTON("Next"))
    app.click("main", BUTTON("Back"))
    app.click("main", BUTTON("View Logs (3)"))
    app.click("main", BUTTON("Export Logs to File"))
    wait_until(target.exists, 5, what="the log file")
    lines = target.read_text(encoding="utf-8").split("\n")
    check([line.split("] ", 1)[1] for line in lines] == [
        "[NAVIGATION] Moved back to Data Preview screen",
        "[NAVIGATION] Moved to Export Settings screen",
        "[NAVIGATION] Moved to Data Preview screen",
    ], f"log file: {lines}")
    check(all(line.startswith("[") for line in lines), f"timestamps: {lines}")


@case
def close_button_asks_and_yes_ends_the_process_with_exit_code_0(app):
    shell_ready(app)
    app.click("main", LABELLED("Close"))
    wait_until(lambda: app.script("main", "return document.querySelector('[role=dialog] h2')?.textContent"), 5,
               what="the confirmation")
    app.click("main", BUTTON("No"))
    check(app.script("main", "return document.querySelectorAll('[role=dialog]').length") == 0, "No kept the dialog")

    # The system's close request (the window manager, Alt+F4) asks the same question.
    app.invoke("main", "plugin:window|close", {})
    wait_until(lambda: app.script("main", "return document.querySelectorAll('[role=dialog]').length") == 1, 5,
               what="the confirmation after a system close request")
    app.click("main", BUTTON("No"))
    check(app.invoke("main", "plugin:window|is_visible", {"label": "main"}).get("ok") is True, "main went away")

    app.click("main", LABELLED("Close"))
    try:
        app.click("main", BUTTON("Yes"))
    except Exception:
        pass  # the window may be gone before the driver answers
    check(app.exit_code() == 0, "the process did not end with 0")
    check(app.opened() == [{"open_url": "https://ledgerloom.example/"}], f"opened: {app.opened()}")
