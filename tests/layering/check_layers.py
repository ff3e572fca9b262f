#!/usr/bin/env python3
"""Checks that the source folders include only downwards.

Usage: check_layers.py SOURCE_ROOT FOLDER...

The folders are given from the lowest to the highest. A file in a folder
(or in its ui/ subfolder) may include "folder/..." only for its own folder or
a folder given before it. Every top-level folder under SOURCE_ROOT that holds
sources must be named, so a new folder gets a place in the order. Prints each
include that points up, and the folder include graph with --graph.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]*)"', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".h"}


def source_files(root):
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def folder_of(root, path):
    parts = path.relative_to(root).parts
    return parts[0] if len(parts) > 1 else None


def main(argv):
    show_graph = "--graph" in argv
    args = [a for a in argv[1:] if a != "--graph"]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(args[0])
    order = args[1:]
    rank = {folder: index for index, folder in enumerate(order)}
    problems = []
    graph = {}
    for path in source_files(root):
        folder = folder_of(root, path)
        if folder is None:
            continue
        shown = path.relative_to(root).as_posix()
        if folder not in rank:
            problems.append(f"{shown}: folder '{folder}' has no place in the folder order")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            included, target = match.group(1), match.group(2)
            if not (root / target).is_dir():
                continue
            if target != folder:
                graph.setdefault(folder, set()).add(target)
            if target not in rank:
                problems.append(f"{shown}: includes from folder '{target}', which has no place in the folder order")
            elif rank[target] > rank[folder]:
                problems.append(
                    f"{shown}: includes \"{included}\" but '{target}' is above "
                    f"'{folder}' (order: {' < '.join(order)})")
    if show_graph:
        for folder in order:
            print(f"{folder} -> {', '.join(sorted(graph.get(folder, set()), key=lambda f: rank.get(f, -1)))}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the folder order")
        return 1
    print(f"folder order holds: {' < '.join(order)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
