"""scripts/check-modules on a small tree: which include lines it lets through and which it names."""
import importlib.machinery
import importlib.util
import os
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_loader = importlib.machinery.SourceFileLoader("check_modules", os.path.join(ROOT, "scripts", "check-modules"))
check_modules = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_modules", _loader))
_loader.exec_module(check_modules)

BOUNDARIES = {"modules": {
    "cells": {"uses": [], "public": ["cells.hpp"], "for": {}},
    "sources": {"uses": ["cells"], "public": ["sources.hpp"],
                "for": {"reading": ["xlsx/styles.hpp"]}},
    "reading": {"uses": ["sources", "cells"], "public": ["reading.hpp"], "for": {}},
    "export": {"uses": ["sources", "cells"], "public": ["export.hpp"], "for": {}},
    "webview": {"uses": [], "public": ["webview.hpp"], "for": {}},
    "main": {"uses": ["reading"], "public": [], "for": {}},
}}

HEADERS = ["cells/cells.hpp", "cells/private.hpp", "sources/sources.hpp", "sources/xlsx/styles.hpp",
           "sources/xlsx/sheet.hpp", "reading/reading.hpp", "export/export.hpp", "webview/webview.hpp"]

# (file, include line, expected problem or None)
CASES = [
    ("reading/a.cpp", '#include "sources/sources.hpp"', None),
    ("reading/b.cpp", '#include "sources/xlsx/styles.hpp"', None),
    ("reading/c.cpp", '#include "reading/reading.hpp"', None),
    ("reading/d.cpp", "#include <vector>", None),
    ("reading/e.cpp", '#include "generated_table.hpp"', None),
    ("main.cpp", '#include "reading/reading.hpp"', None),
    ("reading/f.cpp", '#include "cells/private.hpp"', "src/reading/f.cpp:1: cells/private.hpp is private to cells"),
    ("reading/g.cpp", '#include "sources/xlsx/sheet.hpp"',
     "src/reading/g.cpp:1: sources/xlsx/sheet.hpp is private to sources"),
    ("export/h.cpp", '#include "sources/xlsx/styles.hpp"',
     "src/export/h.cpp:1: sources/xlsx/styles.hpp is private to sources"),
    ("webview/i.cpp", '#include "reading/reading.hpp"',
     "src/webview/i.cpp:1: module webview does not link to reading (reading/reading.hpp)"),
    ("webview/j.cpp", '#include "../reading/reading.hpp"',
     "src/webview/j.cpp:1: module webview does not link to reading (reading/reading.hpp)"),
    ("webview/k.cpp", '  #  include <export/export.hpp>',
     "src/webview/k.cpp:1: module webview does not link to export (export/export.hpp)"),
    ("tools/l.cpp", '#include "cells/cells.hpp"',
     "src/tools/l.cpp:1: tools/l.cpp is in no module, so it may include no module (cells/cells.hpp)"),
]


class CheckModules(unittest.TestCase):
    def test_cases(self):
        for file, line, want in CASES:
            with self.subTest(file=file), tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, "src")
                for rel in HEADERS + [file]:
                    os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
                    with open(os.path.join(src, rel), "w") as f:
                        f.write(line + "\n" if rel == file else "#pragma once\n")
                got = check_modules.check(BOUNDARIES, src)
                self.assertEqual(got, [want] if want else [])


if __name__ == "__main__":
    unittest.main()
