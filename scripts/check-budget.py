#!/usr/bin/env python3
"""Checks that code in formats/ takes memory only through the load budget.

A reader's work buffers are Buffer<T> (std::vector with MeteredAllocator), charged to the load that
runs it; writers use the same type, which charges nothing when no load runs. So no file in formats/
may call malloc, calloc or realloc, make an array with new[] or make_unique<T[]>, name std::vector
or another standard container without MeteredAllocator, or make a LoadBudget: budgets are made by the load alone
(formats/internal/LoadBudget.*, the budget kit, is exempt). Comments and string literals are not
checked.

Prints one line per use and exits 1 when there is any; exits 0 and prints a summary otherwise.
Usage: scripts/check-budget.py [source root]
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h"}
CHECKED_FOLDER = "formats"
BUDGET_KIT = {"formats/internal/LoadBudget.h", "formats/internal/LoadBudget.cpp"}

# Readers still being converted on other branches: empty this list once they are merged. A listed
# file that passes is named in a note, so its entry can go.
NOT_YET_CONVERTED = {
    "formats/Gif.cpp",
    "formats/Jpeg.cpp",
    "formats/Pcx.cpp",
    "formats/Png.cpp",
    "formats/Webp.cpp",
    "formats/Wpg.cpp",
}

# A container type is allowed when MeteredAllocator appears before the statement ends.
UNMETERED = r"\b(?![^;{}]*\bMeteredAllocator\b)"
RULES = [
    (re.compile(r"\b(?:std::)?(?:malloc|calloc|realloc)\s*\("), "malloc/calloc/realloc: use Buffer<T>"),
    (re.compile(r"\bnew\s+[\w:<>, ]+\["), "new[]: use Buffer<T>"),
    (re.compile(r"\bmake_(?:unique|shared)\w*\s*<[^>]*\[\]"), "an array through make_unique/make_shared: use Buffer<T>"),
    (re.compile(r"\bstd::vector" + UNMETERED), "std::vector without MeteredAllocator: use Buffer<T>"),
    (
        re.compile(r"\bstd::(?:deque|list|(?:unordered_)?(?:multi)?(?:map|set))" + UNMETERED),
        "a container without MeteredAllocator: give it MeteredAllocator",
    ),
    (
        re.compile(r"(?<!class )(?<!struct )\bLoadBudget\b\s*(?:[A-Za-z_]\w*\s*)?[({;]|\bLoadBudget::Key\b|<\s*LoadBudget\s*>"),
        "a LoadBudget made outside the load: take the budget ReadWithBudget gives",
    ),
]
# String and character literals and comments, taken left to right.
NOT_CODE = re.compile(r'"(?:\\.|[^"\\\n])*"' + r"|'(?:\\.|[^'\\\n])*'|//[^\n]*|/\*.*?\*/", re.DOTALL)


def code_text(text):
    """The source with literals emptied and comments blanked, its line breaks kept."""
    return NOT_CODE.sub(lambda match: "\n" * match.group(0).count("\n") if match.group(0)[0] == "/" else '""', text)


def check(root):
    problems, clean_allowed, checked = [], set(NOT_YET_CONVERTED), 0
    for path in sorted((root / CHECKED_FOLDER).rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.suffix not in SOURCE_SUFFIXES or relative in BUDGET_KIT:
            continue
        checked += 1
        code = code_text(path.read_text(errors="replace"))
        found = sorted(
            (code.count("\n", 0, match.start()) + 1, message)
            for pattern, message in RULES
            for match in pattern.finditer(code)
        )
        if found and relative in NOT_YET_CONVERTED:
            clean_allowed.discard(relative)
        elif found:
            problems += [f"{relative}:{line}: {message}" for line, message in found]
    return problems, sorted(clean_allowed), checked


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems, passing, checked = check(root.resolve())
    for problem in problems:
        print(problem)
    for relative in passing:
        print(f"check-budget: note: {relative} passes; remove it from NOT_YET_CONVERTED")
    if problems:
        print(f"check-budget: {len(problems)} places take memory outside the load budget")
        return 1
    print(f"check-budget: {checked} files in {CHECKED_FOLDER}/ take memory through the load budget")
    return 0


if __name__ == "__main__":
    sys.exit(main())
