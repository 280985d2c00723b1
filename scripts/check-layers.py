#!/usr/bin/env python3
"""Checks every project include against the layer graph written in the root CMakeLists.txt.

The graph is the comment block that starts with "# Layers:"; each line below it reads
"#   <folder>: <folders it may include>". A folder may always include its own headers. Headers
under <folder>/internal/ are included only from <folder> itself and from its tests in
tests/<folder>/ (formats' also from the fuzz targets in fuzz/, which test its readers). A test folder tests/<folder>/ may include what <folder> may, and the test
support (tests/support/, included as "support/..." or "tests/..."). Toolkit headers (<wx/...>)
are included only below the places listed after "# Toolkit:" (the list may go on over lines).

It also checks that code in formats/ takes memory only through the load budget. A reader's work
buffers are Buffer<T> (std::vector with MeteredAllocator), charged to the load that runs it;
writers use the same type, which charges nothing when no load runs. So no file in formats/ may call
malloc, calloc or realloc, make an array with new[] or make_unique<T[]>, name std::vector or
another standard container without MeteredAllocator, or make a LoadBudget: budgets are made by the
load alone (formats/internal/LoadBudget.*, the budget kit, is exempt). Comments and string literals
are not checked.

Prints one line per violation and exits 1 when there is any; exits 0 and prints a summary
otherwise. Usage: scripts/check-layers.py [source root]
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
GRAPH_LINE = re.compile(r"^#\s+([A-Za-z_/]+):\s*(.*)$")
TOOLKIT = "# Toolkit:"
# Fuzz target folders and the folder whose internal headers they may include as its tests do.
FUZZ_TESTED = {"fuzz": "formats"}
TEST_SUPPORT = "tests/support"


def read_graph(root):
    """The folder -> allowed folders map from the root CMakeLists.txt, and the places that may use wx."""
    lines = (root / "CMakeLists.txt").read_text().splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("# Layers:"))
    except StopIteration:
        sys.exit("check-layers: no '# Layers:' block in CMakeLists.txt")
    graph, toolkit, in_toolkit = {}, [], False
    for line in lines[start + 1 :]:
        if not line.startswith("#"):
            break
        if line.startswith(TOOLKIT):
            in_toolkit = True
            line = "#" + line[len(TOOLKIT) :]
        if in_toolkit:
            toolkit += line[1:].split()
            continue
        match = GRAPH_LINE.match(line)
        if match:
            graph[match.group(1)] = set(match.group(2).split())
    if not graph or not toolkit:
        sys.exit("check-layers: the '# Layers:' block lists no folder or no toolkit places")
    return graph, toolkit


def owner(path, graph):
    """The graph entry a file belongs to: the longest listed folder that contains it."""
    parts = path.parts
    for length in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in graph:
            return candidate
    return None


def included_folder(name, graph):
    """The graph entry an included header belongs to, and whether it is an internal header."""
    parts = pathlib.PurePosixPath(name).parts
    if parts[0] == "support":
        return TEST_SUPPORT, False
    folder = owner(pathlib.PurePosixPath(name), graph)
    return folder, "internal" in parts[:-1]


def check(root):
    graph, toolkit = read_graph(root)
    # tests/<folder> may include what <folder> may, plus the folder itself and the test support.
    for folder in list(graph):
        test_folder = "tests/" + folder
        if folder != TEST_SUPPORT and test_folder not in graph and not folder.startswith("tests"):
            graph[test_folder] = graph[folder] | {folder, TEST_SUPPORT}
    problems, checked = [], 0
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in SOURCE_SUFFIXES or relative.parts[0] in ("build", ".git"):
            continue
        source_folder = owner(relative, graph)
        if source_folder is None:
            problems.append(f"{relative}: its folder is not in the layer graph")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            checked += 1
            delimiter, name = match.groups()
            where = f"{relative}:{number}"
            if delimiter == "<":
                if name.startswith("wx/") and not any(relative.is_relative_to(place) for place in toolkit):
                    problems.append(f"{where}: <{name}> outside the folders that may use the toolkit")
                continue
            if "/" not in name:
                continue  # a header beside the file
            target, internal = included_folder(name, graph)
            if target is None:
                problems.append(f'{where}: "{name}" is in no folder of the layer graph')
                continue
            own = (target == source_folder or source_folder == "tests/" + target
                   or FUZZ_TESTED.get(source_folder) == target)
            if internal and not own:
                problems.append(f'{where}: "{name}" is internal to {target}')
            elif not own and target not in graph[source_folder]:
                problems.append(f'{where}: {source_folder} may not include {target} ("{name}")')
    return problems, checked


CHECKED_FOLDER = "formats"
BUDGET_KIT = {"formats/internal/LoadBudget.h", "formats/internal/LoadBudget.cpp"}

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
        "a LoadBudget made outside the load: take the budget ReadChainWithBudget gives",
    ),
]

# String and character literals and comments, taken left to right.
NOT_CODE = re.compile(r'"(?:\\.|[^"\\\n])*"' + r"|'(?:\\.|[^'\\\n])*'|//[^\n]*|/\*.*?\*/", re.DOTALL)


def code_text(text):
    """The source with literals emptied and comments blanked, its line breaks kept."""
    return NOT_CODE.sub(lambda match: "\n" * match.group(0).count("\n") if match.group(0)[0] == "/" else '""', text)


def check_budget(root):
    """Uses of memory outside the load budget in formats/."""
    problems, checked = [], 0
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
        problems += [f"{relative}:{line}: {message}" for line, message in found]
    return problems, checked


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems, checked = check(root.resolve())
    unbudgeted, files = check_budget(root.resolve())
    for problem in problems + unbudgeted:
        print(problem)
    if problems or unbudgeted:
        print(f"check-layers: {len(problems)} includes break the layer graph, {len(unbudgeted)} places in "
              f"{CHECKED_FOLDER}/ take memory outside the load budget")
        return 1
    print(f"check-layers: {checked} includes follow the layer graph, {files} files in {CHECKED_FOLDER}/ take "
          "memory through the load budget")
    return 0


if __name__ == "__main__":
    sys.exit(main())
