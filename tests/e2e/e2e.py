#!/usr/bin/env python3
"""Runs end-to-end cases against the automation build (under Xvfb: see run-e2e.sh).

    e2e.py APP                          every case in cases/
    e2e.py APP --file cases/startup.py  the cases of one file
    e2e.py APP --case unknown_command   one case by name
    e2e.py APP --invoke NAME [ARGS]     start the app, call window.__LL.invoke from the main
                                        page and print the answer ({"ok": …} or {"err": …})
"""
import argparse
import importlib.util
import json
import pathlib
import sys
import time
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import harness  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def load(path):
    spec = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--case", action="append", default=[])
    parser.add_argument("--invoke", nargs="+", metavar=("NAME", "ARGS"))
    parser.add_argument("--window", default="main")
    opts = parser.parse_args()

    if opts.invoke:
        args = json.loads(opts.invoke[1]) if len(opts.invoke) > 1 else {}
        with harness.App(opts.app) as app:
            print(json.dumps(app.invoke(opts.window, opts.invoke[0], args), ensure_ascii=False))
        return 0

    files = [pathlib.Path(f).resolve() for f in opts.file] or sorted((HERE / "cases").glob("*.py"))
    for f in files:
        load(f)
    cases = [c for c in harness.CASES if not opts.case or c.__name__ in opts.case]
    if not cases:
        print("no cases selected", file=sys.stderr)
        return 2
    failed = 0
    for c in cases:
        began = time.monotonic()
        try:
            with harness.App(opts.app, answers=c.dialog_answers) as app:
                c(app)
            print(f"PASS {c.__name__} ({time.monotonic() - began:.1f} s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {c.__name__}", flush=True)
            traceback.print_exc()
    print(f"{len(cases) - failed}/{len(cases)} passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
