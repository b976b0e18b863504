#!/usr/bin/env python3
"""The module's include graph: no cycles between its files, and no edge
between folders that the layering does not allow.

A unit is a header with its source file (x.h and x.cpp); an edge runs from a
unit to every project header that one of its files includes. The build already
refuses an include of a folder a library does not depend on; this check also
sees cycles inside a folder and keeps the allowed folder graph written down in
one more place than CMake.

    include_graph_test.py SOURCE_DIR
"""
import os
import re
import sys

FOLDERS = ["resources", "platform", "crypt", "archive", "unpack", "extract", "display", "shell"]
# What each folder may include besides itself.
ALLOWED = {
    "resources": set(),
    "platform": {"resources"},
    "crypt": {"platform", "resources"},
    "archive": {"platform", "resources"},
    "unpack": {"platform", "resources"},
    "extract": {"archive", "unpack", "crypt", "platform", "resources"},
    "display": {"platform", "resources"},
    "shell": {"display", "extract", "platform", "resources"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit_of(path):
    base, ext = os.path.splitext(path)
    return base if ext in (".h", ".cpp", ".inc") else path


def module_files(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, _, names in os.walk(top):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main():
    root = sys.argv[1]
    edges = {}
    failures = []
    for path in sorted(module_files(root)):
        folder = path.split(os.sep)[0]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            target_folder = target.split("/")[0]
            if target_folder not in FOLDERS:
                continue
            if target_folder != folder and target_folder not in ALLOWED[folder]:
                failures.append(f"{path} includes {target}: {folder}/ may not depend on {target_folder}/")
            a, b = unit_of(path), unit_of(target)
            if a != b:
                edges.setdefault(a, set()).add(b)

    # Cycles, by depth-first search with colours.
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                failures.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node)

    units = len(set(edges) | {b for bs in edges.values() for b in bs})
    count = sum(len(b) for b in edges.values())
    for f in failures:
        print("FAIL: " + f)
    print(f"{units} units, {count} include edges, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
