#!/usr/bin/env python3
"""Fails when a shipped target compiles a test-only file.

  scripts/check-product-sources.py <manifest> <source root> <build tree>

The manifest (written by cmake/QVProductSources.cmake) lists, one a line,
"<target>\t<kind>\t<value>" for every target the shipped programs and
libraries link: its folder ("dir"), its sources ("source", relative to its
folder where not absolute) and its include folders ("include"). Each source, and every
header it reaches through its quoted includes (resolved beside the including
file, then in the target's include folders, as the compiler does), must be
no test helper: no unit test (*_test.cpp), no fake, rig, fixture, test
support or test host, nothing under a testing/ or tests/ folder. Test
helpers live in a testing/ folder beside the code they stand in for, and
tests include them as "testing/Name.h".
"""
import collections
import os
import re
import sys

# Matched against the file's path from the source root.
TEST_ONLY = re.compile(
    r"(^|/)(testing|Testing|tests|test)/"
    r"|_test\.(cpp|h)$"
    r"|(^|/)[^/]*(Fake|TestRig|TestFixture|TestSupport|Test_Support|TestHost|TestMessages)[^/]*$")
INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    manifest, root, build = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
    sources = collections.defaultdict(list)
    folders = collections.defaultdict(list)
    home = {}
    with open(manifest) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or not parts[2]:
                continue
            target, kind, value = parts
            if kind == "dir":
                home[target] = value
            elif kind == "source":
                sources[target].append(value)
            elif kind == "include":
                folders[target].append(value)

    includes_of = {}

    def includes(path):
        if path not in includes_of:
            try:
                with open(path, "rb") as f:
                    includes_of[path] = [m.decode() for m in INCLUDE.findall(f.read())]
            except OSError:
                includes_of[path] = []
        return includes_of[path]

    def relative(path):
        # Generated files of the build tree and system headers are not ours.
        if path.startswith(build + os.sep) or not path.startswith(root + os.sep):
            return None
        return os.path.relpath(path, root)

    faults = []
    for target in sorted(sources):
        dirs = [d for d in folders[target] if os.path.isdir(d)]
        seen = set()
        # Depth-first with the chain of includes, so a fault names its way in.
        stack = [(os.path.realpath(os.path.join(home.get(target, root), s)), ()) for s in sources[target]]
        while stack:
            path, chain = stack.pop()
            if path in seen:
                continue
            seen.add(path)
            name = relative(path)
            if name is None:
                continue  # generated into the build tree, or a system header
            if TEST_ONLY.search(name):
                faults.append((target, " <- ".join((name,) + chain)))
                continue
            if not path.endswith((".cpp", ".h", ".hpp", ".c", ".inl")):
                continue
            for written in includes(path):
                for base in [os.path.dirname(path)] + dirs:
                    candidate = os.path.join(base, written)
                    if os.path.isfile(candidate):
                        stack.append((os.path.realpath(candidate), (name,) + chain))
                        break
    if faults:
        print("check-product-sources: shipped targets compile test-only files:")
        for target, chain in faults:
            print(f"  {target}: {chain}")
        return 1
    print(f"check-product-sources: {sum(len(s) for s in sources.values())} sources of "
          f"{len(sources)} shipped targets, {len(includes_of)} files read: no test-only file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
