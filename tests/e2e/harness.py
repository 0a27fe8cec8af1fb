"""End-to-end harness: starts the automation build through WebKitWebDriver and drives its
pages. A case is a function marked @case in a module under cases/; it receives an App.

    @case
    def unknown_command(app):
        expect_err(app.invoke("main", "nope", {}), "Command nope not found")

Each case gets its own driver, process, temporary HOME (with a Desktop folder) and
scripted dialog answers (App(answers=[...]) through the `answers` attribute of the case).
"""
import contextlib
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
CASES = []


def case(fn=None, *, answers=()):
    """Registers a test case; `answers` are the scripted dialog answers, in order."""
    def register(f):
        f.dialog_answers = list(answers)
        CASES.append(f)
        return f
    return register(fn) if fn is not None else register


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def expect_ok(result, value=None):
    check("ok" in result, f"expected an answer, got {result}")
    if value is not None:
        check(result["ok"] == value, f"expected {value!r}, got {result['ok']!r}")
    return result["ok"]


def expect_err(result, text):
    check("err" in result, f"expected the error {text!r}, got {result}")
    check(result["err"] == text, f"expected the error {text!r}, got {result['err']!r}")


def wait_until(predicate, timeout, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


@contextlib.contextmanager
def drag_source(files):
    """Another window offering `files` for dragging (drag_source.py), ready while in the block."""
    source = subprocess.Popen(["/usr/bin/python3", str(HERE / "drag_source.py"), *map(str, files)],
                              stdout=subprocess.PIPE, text=True)
    try:
        check(source.stdout.readline().strip() == "ready", "the drag source did not start")
        time.sleep(0.5)
        yield
    finally:
        source.kill()


def drag(points):
    """A real pointer drag: pressed on the drag source at (60, 60), moved through the screen
    `points`, released at the last."""
    subprocess.run(["xdotool", "mousemove", "60", "60", "mousedown", "1"], check=True)
    for x, y in points:
        time.sleep(0.05)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class App:
    """One run of the application under WebKitWebDriver."""

    def __init__(self, binary, answers=()):
        self.binary = str(pathlib.Path(binary).resolve())
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix="ll-e2e-"))
        self.home = self.tmp / "home"
        (self.home / "Desktop").mkdir(parents=True)
        self.answers_file = self.tmp / "dialog-answers.jsonl"
        self.answers_file.write_text("".join(json.dumps(a) + "\n" for a in answers))
        self.dialog_record = self.tmp / "dialogs.jsonl"
        self.opener_record = self.tmp / "opener.jsonl"
        self.exit_file = self.tmp / "exit-code"
        self.port = free_port()
        self.session = None
        self.handles = {}
        self.driver = None
        self.started_at = None

    # -- lifecycle --------------------------------------------------------------------------
    def __enter__(self):
        env = dict(os.environ)
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "LL_APP": self.binary,
            "LL_EXIT_FILE": str(self.exit_file),
            "LL_DIALOG_ANSWERS": str(self.answers_file),
            "LL_DIALOG_RECORD": str(self.dialog_record),
            "LL_OPENER_RECORD": str(self.opener_record),
        })
        # The driver's output holds the application's too: kept for a failing case.
        self.log = self.tmp / "app.log"
        with open(self.log, "wb") as log:
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                           stdout=log, stderr=subprocess.STDOUT)
        wait_until(self._driver_ready, 10, what="WebKitWebDriver")
        self.started_at = time.monotonic()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": str(HERE / "launch-app.sh"), "args": []}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]
        self._call("POST", f"/session/{self.session}/timeouts", {"script": 15000})
        self.refresh_handles()
        return self

    def __exit__(self, *exc):
        try:
            if self.session and not self.exited():
                self._call("DELETE", f"/session/{self.session}", timeout=10)
        except Exception:
            pass
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
        if exc[0] is None:
            shutil.rmtree(self.tmp, ignore_errors=True)
        else:
            print(f"kept {self.tmp} (application log: {self.log})")
        return False

    def _driver_ready(self):
        try:
            return self._call("GET", "/status", timeout=1).get("ready", False)
        except Exception:
            return False

    def _call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.read().decode(errors='replace')}") from None

    # -- windows ----------------------------------------------------------------------------
    def refresh_handles(self):
        """Maps window labels to WebDriver handles, by the page each window shows."""
        self.handles = {}
        for handle in self._call("GET", f"/session/{self.session}/window/handles"):
            self._call("POST", f"/session/{self.session}/window", {"handle": handle})
            path = self._script("return location.pathname")
            self.handles["splash" if path == "/splash.html" else "main"] = handle
        return self.handles

    def _use(self, label):
        handle = self.handles.get(label)
        if handle is None:
            raise Failure(f"no window {label!r} (have {sorted(self.handles)})")
        self._call("POST", f"/session/{self.session}/window", {"handle": handle})

    def _script(self, body, args=()):
        return self._call("POST", f"/session/{self.session}/execute/sync",
                          {"script": body, "args": list(args)})

    def script(self, label, body, *args):
        """Runs `body` (a function body) in the window's page and returns its value."""
        self._use(label)
        return self._script(body, args)

    def async_script(self, label, body, *args):
        """Runs `body` with `done` = the last argument, as WebDriver's async script."""
        self._use(label)
        return self._call("POST", f"/session/{self.session}/execute/async",
                          {"script": "const done = arguments[arguments.length - 1];\n" + body,
                           "args": list(args)})

    def invoke(self, label, name, args=None):
        """window.__LL.invoke from the window's page: {"ok": value} or {"err": text}."""
        return self.async_script(
            label,
            "window.__LL.invoke(arguments[0], arguments[1]).then("
            "  (ok) => done({ok: ok === undefined ? null : ok}),"
            "  (err) => done({err: typeof err === 'string' ? err : 'not a string: ' + String(err)}));",
            name, {} if args is None else args)

    def invoke_collecting(self, name, args, events):
        """Listens to `events` in the main page, invokes the command and returns its answer with
        the events the page had received when the call settled, as [event, payload, keys]
        triples: keys are the payload object's keys in the page's order (WebDriver's own
        serialisation reorders them)."""
        return self.async_script("main", """
            const [names, cmd, args] = arguments;
            const seen = [];
            Promise.all(names.map((n) => window.__LL.listen(n, (p) => seen.push(
                    [n, p, p !== null && typeof p === 'object' && !Array.isArray(p) ? Object.keys(p) : null]))
                  .then((id) => [n, id])))
              .then((ids) => window.__LL.invoke(cmd, args)
                .then((ok) => ({ok: ok === undefined ? null : ok}), (err) => ({err: String(err)}))
                .then((answer) => {
                  const atAnswer = seen.slice();
                  return Promise.all(ids.map(([n, id]) => window.__LL.unlisten(n, id)))
                    .then(() => done({answer, events: atAnswer}));
                }));
        """, events, name, args)

    def click(self, label, xpath):
        """Clicks the element at `xpath` in the window's page as a user would (WebDriver input)."""
        self._use(label)
        found = self._call("POST", f"/session/{self.session}/element", {"using": "xpath", "value": xpath})
        element = next(iter(found.values()))
        self._call("POST", f"/session/{self.session}/element/{element}/click", {})

    def perform(self, label, actions):
        """Runs WebDriver input actions in the window's page and releases them."""
        self._use(label)
        self._call("POST", f"/session/{self.session}/actions", {"actions": actions})
        self._call("DELETE", f"/session/{self.session}/actions")

    def screenshot(self, label, path):
        """Saves the window's page as a PNG."""
        import base64
        self._use(label)
        pathlib.Path(path).write_bytes(base64.b64decode(self._call("GET", f"/session/{self.session}/screenshot")))

    def wait_for_main(self, timeout=20):
        """Waits for the start-up hand-off: main shown, splash gone."""
        wait_until(lambda: self.invoke("main", "plugin:window|is_visible", {"label": "main"}).get("ok") is True,
                   timeout, step=0.2, what="main to be shown")
        self.refresh_handles()

    # -- records ----------------------------------------------------------------------------
    def _lines(self, path):
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text().splitlines() if line]

    def dialogs(self):
        return self._lines(self.dialog_record)

    def opened(self):
        return self._lines(self.opener_record)

    def exited(self):
        return self.exit_file.exists() and self.exit_file.read_text().strip() != ""

    def exit_code(self, timeout=10):
        wait_until(self.exited, timeout, what="the process to end")
        return int(self.exit_file.read_text().strip())
