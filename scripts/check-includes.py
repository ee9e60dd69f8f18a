#!/usr/bin/env python3
"""Checks that the program's #include lines point one way between its folders: app -> render ->
math -> gl, with app/viewer_state.h the one header render/ reads from app/, and GLFW in app/ and
bench/ alone. Prints each include that breaks a rule and exits 1 if there is any.

Usage: scripts/check-includes.py [source root]   (default: the tree this script is in)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CXX = (".h", ".hpp", ".cpp", ".cc")
# Folders of the tree that hold no part of the program.
NOT_PROGRAM = {"tests", ".git", ".ci", "docs", "shaders", "scripts", "cmake"}

# What each layer may include from the tree's other folders; anything of its own folder is fine.
ALLOWED = {
    "app": lambda path: path.split("/")[0] in {"render", "math", "gl"},
    "render": lambda path: path.split("/")[0] in {"math", "gl"} or path == "app/viewer_state.h",
    "math": lambda path: path.split("/")[0] == "gl",
}
GLFW_FOLDERS = {"app", "bench"}


def program_files(root):
    for folder in sorted(os.listdir(root)):
        if folder in NOT_PROGRAM or folder.startswith("build") or not os.path.isdir(os.path.join(root, folder)):
            continue
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(CXX):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def violations(root):
    folders = {f for f in os.listdir(root) if os.path.isdir(os.path.join(root, f))}
    for source in program_files(root):
        layer = source.split("/")[0]
        with open(os.path.join(root, source), encoding="utf-8") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, included = match.groups()
                where = f"{source}:{number}: #include {bracket}{included}{'>' if bracket == '<' else bracket}"
                if included.split("/")[0].lower() == "glfw" and layer not in GLFW_FOLDERS:
                    yield f"{where}: GLFW belongs to app/ and bench/ only"
                if bracket != '"':
                    continue
                # A name without a folder is its neighbour in the same folder.
                if "/" not in included:
                    included = os.path.dirname(source) + "/" + included
                target = included.split("/")[0]
                if target == layer or target not in folders or layer not in ALLOWED:
                    continue
                if not ALLOWED[layer](included):
                    yield f"{where}: {layer}/ may not include {target}/ (the layers point app -> render -> math -> gl)"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = list(violations(os.path.abspath(root)))
    for problem in found:
        print("check-includes: " + problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
