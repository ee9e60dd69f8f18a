#!/usr/bin/env python3
"""Checks that what the tree's Markdown pages point at exists: every relative link (and its #anchor,
against the target page's headings as GitHub names them), every repository path written as code
(`scripts/...`, `tests/...`, ...), and every preset a `cmake --preset`, `cmake --build --preset` or
`ctest --preset` command, or a "the `x` preset" phrase, names. Paths under build*/ are what the
scripts generate, absent from a clean clone, and are not checked. Prints each one that does not
resolve and exits 1 if there is any.

Usage: scripts/check-links.py [source root]   (default: the tree this script is in)
"""

import json
import os
import re
import sys
from glob import glob

# The tree's source folders, named here rather than read from the disk, so that a page still naming a
# folder that was renamed or removed is caught.
SOURCE_FOLDERS = (".ci", "app", "bench", "cmake", "docs", "gl", "math", "render", "scripts", "shaders", "tests")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
# A code span stops at a blank line, as Markdown's does.
CODE_SPAN = re.compile(r"(`+)((?:(?!\n[ \t]*\n).)+?)\1", re.DOTALL)
LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
REPO_PATH = re.compile(r"(?<![\w./\\:=-])((?:" + "|".join(re.escape(f) for f in SOURCE_FOLDERS) + r")/[^\s`'\"()<>,;|]*)")
PRESET_COMMANDS = (
    (re.compile(r"\bcmake\s+--build\s+--preset[=\s]+([\w.-]+)"), "buildPresets"),
    (re.compile(r"\bcmake\s+--preset[=\s]+([\w.-]+)"), "configurePresets"),
    (re.compile(r"\bctest\s+--preset[=\s]+([\w.-]+)"), "testPresets"),
)
PRESET_PHRASE = re.compile(r"`([\w.-]+)`\s+(?:(configure|build|test)\s+)?preset\b")
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$")


def pages(root):
    for directory, subfolders, files in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if s != ".git" and not s.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def blank(text):
    return re.sub(r"[^\n]", " ", text)


def split_code(text):
    """The page with its fenced blocks blanked out, and the fenced blocks' text on its own, each
    blanked with spaces so that an offset in either is the same offset in the page."""
    prose, code, fence = [], [], None
    for line in text.split("\n"):
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)
            prose.append(blank(line))
            code.append(blank(line))
        elif fence is not None:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
                code.append(blank(line))
            else:
                code.append(line)
            prose.append(blank(line))
        else:
            prose.append(line)
            code.append(blank(line))
    return "\n".join(prose), "\n".join(code)


def slug(heading):
    """The anchor GitHub gives a heading: its text lower-cased, without punctuation, spaces as dashes."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[`*]", "", text).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as page:
        prose, _ = split_code(page.read())
    seen = {}
    for line in prose.split("\n"):
        match = HEADING.match(line)
        if match:
            base = slug(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            yield base if count == 0 else f"{base}-{count}"


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def generated(relative):
    return relative.split("/")[0].startswith("build")


def check_link(root, page, target):
    if SCHEME.match(target):
        return None
    path, _, anchor = target.partition("#")
    if path:
        relative = os.path.normpath(os.path.join(os.path.dirname(page), path)).replace(os.sep, "/")
        if relative.startswith("../") or relative == "..":
            return "points outside the tree"
        if generated(relative):
            return None
        if not os.path.exists(os.path.join(root, relative)):
            return "no such file"
    else:
        relative = page
    if anchor and relative.endswith(".md") and anchor not in set(anchors(os.path.join(root, relative))):
        return f"{relative} has no heading #{anchor}"
    return None


def check_path(root, path):
    path = path.rstrip(".:")
    if any(c in path for c in "*?$[{"):
        return None
    full = os.path.join(root, path)
    if path.endswith("/"):
        return None if os.path.isdir(full) else "no such folder"
    # A pair named by its stem (`app/viewer_state` for its .h and .cpp) is fine.
    if os.path.exists(full) or glob(glob_escape(full) + ".*"):
        return None
    return "no such file or folder"


def glob_escape(path):
    return re.sub(r"([*?\[])", r"[\1]", path)


def problems(root):
    with open(os.path.join(root, "CMakePresets.json"), encoding="utf-8") as presets_file:
        presets_json = json.load(presets_file)
    presets = {kind: {p["name"] for p in presets_json.get(kind, [])} for kind in ("configurePresets", "buildPresets", "testPresets")}
    any_preset = set().union(*presets.values())

    for page in pages(root):
        yield from sorted(page_problems(root, page, presets, any_preset), key=lambda p: int(p.split(":")[1]))


def page_problems(root, page, presets, any_preset):
    """What does not resolve on one page, in no particular order."""
    with open(os.path.join(root, page), encoding="utf-8") as text:
        whole = text.read()
    prose, fenced = split_code(whole)
    spans = [(m.start(2), m.group(2)) for m in CODE_SPAN.finditer(prose)]
    # Links are read from the prose with its code spans blanked, since a link inside code is text.
    bare = CODE_SPAN.sub(lambda m: blank(m.group(0)), prose)
    for match in LINK.finditer(bare):
        problem = check_link(root, page, match.group(1))
        if problem:
            yield f"{page}:{line_of(whole, match.start())}: link ({match.group(1)}): {problem}"

    code = [(0, fenced)] + spans
    for start, snippet in code:
        for match in REPO_PATH.finditer(snippet):
            problem = check_path(root, match.group(1))
            if problem:
                yield f"{page}:{line_of(whole, start + match.start())}: path {match.group(1)}: {problem}"
        for command, kind in PRESET_COMMANDS:
            for match in command.finditer(snippet):
                if match.group(1) not in presets[kind]:
                    where = line_of(whole, start + match.start())
                    yield f"{page}:{where}: {match.group(0)}: CMakePresets.json has no such {kind[:-7]} preset"
    for match in PRESET_PHRASE.finditer(prose):
        name, kind = match.group(1), match.group(2)
        known = presets[kind + "Presets"] if kind else any_preset
        if name not in known:
            yield f"{page}:{line_of(whole, match.start())}: `{name}` {kind + ' ' if kind else ''}preset: CMakePresets.json has none"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = list(problems(os.path.abspath(root)))
    for problem in found:
        print("check-links: " + problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
