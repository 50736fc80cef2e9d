#!/usr/bin/env python3
"""Names that would clash in a unity build (cmake/QVTesting.cmake).

  scripts/unity-clashes.py <build tree> [target...]

For each target of the build tree's compile_commands.json (or only those
named), lists the names that two or more of its sources define at file
scope: top level or in an anonymous namespace (helpers, statics, aliases,
macros), and the names using-declarations bring in. Read together in one
batch, such sources fail with a redefinition or an ambiguous name, or call
each other's overload; batches shift as sources are added, so the whole
target is checked, not only today's batches. Identical aliases (the same
`using X = T;` in two files) are listed too, though they compile.

Needs Universal Ctags (`ctags --output-format=json`). A unity target's own
sources are read from its Unity/unity_*_cxx.cxx files.
"""
import collections
import json
import os
import re
import subprocess
import sys

KINDS = {"function", "class", "struct", "variable", "typedef", "macro", "enum", "enumerator", "union",
         "alias"}
GTEST = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P"}
USING = re.compile(r"\s*using\s+(?!namespace)([\w:]+::(\w+))\s*;")


def file_scope_names(path):
    out = subprocess.run(["ctags", "--output-format=json", "--fields=+nKZ", "-f", "-",
                          "--language-force=c++", path], capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        try:
            tag = json.loads(line)
        except json.JSONDecodeError:
            continue
        scope = tag.get("scope", "")
        if tag.get("kind") not in KINDS or tag["name"].startswith("__anon") or tag["name"] in GTEST:
            continue
        if scope and not all(part.startswith("__anon") for part in scope.split("::")):
            continue
        names.setdefault(tag["name"], (tag["line"], None))
    with open(path, errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = USING.match(line)
            if match:
                names.setdefault(match.group(2), (number, match.group(1)))
    return names


def main():
    build = os.path.abspath(sys.argv[1])
    wanted = set(sys.argv[2:])
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    sources = collections.defaultdict(set)
    for entry in commands:
        match = re.search(r"CMakeFiles/(\w+)\.dir/", entry.get("output", "") or entry["command"])
        if not match or (wanted and match.group(1) not in wanted):
            continue
        path = entry["file"]
        if "/Unity/unity_" in path:
            with open(path) as f:
                included = re.findall(r'#include "([^"]+)"', f.read())
            # A generated source (the IPC code) exists only once the tree
            # has built it: what is not there yet is not read.
            for source in included:
                if os.path.exists(source):
                    sources[match.group(1)].add(source)
                else:
                    print(f"{match.group(1)}: not generated yet, not read: {source}", file=sys.stderr)
        elif "_autogen/" not in path and os.path.exists(path):
            sources[match.group(1)].add(path)
    root = os.path.commonpath([s for files in sources.values() for s in files] + [build])
    found = False
    for target, files in sorted(sources.items()):
        where = collections.defaultdict(list)
        for path in sorted(files):
            for name, (line, used) in file_scope_names(path).items():
                where[name].append((f"{os.path.relpath(path, root)}:{line}", used))
        for name, entries in sorted(where.items()):
            # One entity brought in by using-declarations in several files
            # is declared again, which compiles.
            if len(entries) > 1 and not (entries[0][1] and all(e[1] == entries[0][1] for e in entries)):
                places = [e[0] for e in entries]
                found = True
                print(f"{target}: {name}: {' '.join(places)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
