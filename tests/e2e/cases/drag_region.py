"""Pressing on the page's drag region moves the frameless window.

Runs before file_drops.py in a shared X server: on Xvfb, with no window manager, GDK's
emulated window move stopped working after a file drag had run in the same server."""
import subprocess
import time

from harness import case, check, wait_until


def main_geometry():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Ledgerloom"],
                         capture_output=True, text=True).stdout.split()
    for wid in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
        geo = dict(line.split("=", 1) for line in out.split())
        if geo.get("WIDTH") == "900":
            return int(geo["X"]), int(geo["Y"])
    return None


@case
def pressing_the_drag_region_moves_the_window(app):
    app.wait_for_main()  # a window that stays
    app.script("main", """
        const bar = document.createElement('div');
        bar.setAttribute('data-ll-drag-region', '');
        bar.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:60px;z-index:9';
        document.body.appendChild(bar);
    """)
    start = wait_until(main_geometry, 5, what="the main window")
    x, y = start[0] + 200, start[1] + 30
    # Enter the window first: a press that arrives with the pointer's first motion into a
    # window can reach the page before it knows where the pointer is.
    subprocess.run(["xdotool", "mousemove", str(x + 5), str(y + 5)], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
    for step in range(1, 11):
        time.sleep(0.05)
        subprocess.run(["xdotool", "mousemove", str(x - 10 * step), str(y - 10 * step)], check=True)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    moved = wait_until(lambda: (g := main_geometry()) and g != start and g, 3, what="the window to move")
    check(moved[0] < start[0] and moved[1] < start[1], f"window went from {start} to {moved}")
