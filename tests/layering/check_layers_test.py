#!/usr/bin/env python3
"""Tests of check_layers.py on small source trees built in a temporary folder."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_layers.py")


def run_checker(files, order):
    """Writes files ({path: text}) under a fresh root and runs the checker with order."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            target = pathlib.Path(root, path)
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text, encoding="utf-8")
        result = subprocess.run([sys.executable, str(CHECKER), root, *order], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    # (name, files, order, expected exit code, texts the output names)
    CASES = [
        ("downward includes pass",
         {"low/a.h": "", "high/b.cpp": '#include "low/a.h"\n#include "high/b.h"\n', "high/b.h": ""},
         ["low", "high"], 0, ["folder order holds: low < high"]),
        ("an include of a higher folder fails",
         {"low/a.cpp": '#include "high/b.h"\n', "high/b.h": ""},
         ["low", "high"], 1, ['low/a.cpp: includes "high/b.h"', "'high' is above 'low'"]),
        ("a widget file counts with its folder",
         {"low/ui/w.cpp": '#include "high/b.h"\n', "high/b.h": ""},
         ["low", "high"], 1, ['low/ui/w.cpp: includes "high/b.h"']),
        ("a cycle between two folders is named from the lower side",
         {"a/x.h": '#include "b/y.h"\n', "b/y.h": '#include "a/x.h"\n'},
         ["a", "b"], 1, ['a/x.h: includes "b/y.h"', "1 include(s) against the folder order"]),
        ("a folder without a place in the order fails",
         {"low/a.h": "", "stray/s.cpp": '#include "low/a.h"\n'},
         ["low"], 1, ["stray/s.cpp: folder 'stray' has no place in the folder order"]),
        ("an indented include with spaces is still read",
         {"low/a.cpp": '  #  include "high/b.h"\n', "high/b.h": ""},
         ["low", "high"], 1, ['low/a.cpp: includes "high/b.h"']),
        ("system headers and paths that name no folder are not folder includes",
         {"low/a.cpp": '#include <high/b.h>\n#include "json.h"\n#include "missing/c.h"\n', "high/b.h": ""},
         ["low", "high"], 0, ["folder order holds"]),
        ("files at the top of the root belong to no folder",
         {"main.cpp": '#include "high/b.h"\n', "high/b.h": ""},
         ["low", "high"], 0, ["folder order holds"]),
    ]

    def test_cases(self):
        for name, files, order, code, texts in self.CASES:
            with self.subTest(name):
                returned, output = run_checker(files, order)
                self.assertEqual(returned, code, output)
                for text in texts:
                    self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main()
