#!/usr/bin/env python3
"""Which way the project's includes point.

Reads every `#include "..."` line of the sources (Render, Audio, Edit, Jni,
include, tests, bench, fuzz, examples, tools) and builds the file graph.

An include is resolved the way the build does it: beside the including
file, then from the repository root, Render/, include/, Edit/include/ and
tests/; includes that resolve to no file of the project (system, FFmpeg,
generated headers) are left out.

The graph's nodes are file pairs: Foo.h and Foo.cpp of one folder are one
node, so Foo.cpp including Bar.h while Bar.cpp includes Foo.h is a circle
(each needs the other).  Include circles between single files are counted
apart.

Floors: the circles (strongly connected parts) of the graph are collapsed
into one node; a node's floor is one above the highest floor it includes
(a node that includes nothing of the project is on floor 0).

An include from A to B points up when
  - B (transitively) includes A: A and B stand in one circle, so one of
    them includes a file above it ("file-level"), or
  - B's folder is ranked above A's folder in FOLDER_ORDER below
    ("folder-level"; folders of equal rank never point up to each other,
    a folder not listed takes its parent's rank).
An include can be both; it is counted once in the totals.

Usage: scripts/include-directions.py [--root DIR] [--folder PREFIX]...
       [--list] [--floors]
Prints the counts for the project and for each folder (Edit's folders in
particular), with --list every upward include, with --floors the floors
of the files under the given folders.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

SOURCE_DIRS = ["Render", "Audio", "Edit", "Jni", "include", "tests", "bench",
               "fuzz", "examples", "tools"]
INCLUDE_DIRS = ["", "Render", "include", "Edit/include", "tests"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")

# Folders from the bottom up (building order); a folder may include its own
# rank and below.  Edit's own folders come in the order of their roles.
FOLDER_ORDER = [
    ["include", "Render", "Render/Log", "Render/Base"],
    ["Render/GL"],
    ["Render/Template"],
    ["Render/Media"],
    ["Audio"],
    ["Render/Animation"],
    ["Render/Composition"],
    ["Render/Manager"],
    ["Render/Task"],
    ["Render/Effects"],
    ["Render/Text"],
    ["Edit/include"],
    ["Edit/Base"],
    ["Edit/Animation"],
    ["Edit/Packages"],
    ["Edit/Effects"],
    ["Edit/Tracks"],
    ["Edit/Model", "Edit"],
    ["Jni"],
    ["tests", "bench", "fuzz", "examples", "tools"],
]

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_rank(folder):
    ranks = {}
    for rank, names in enumerate(FOLDER_ORDER):
        for name in names:
            ranks[name] = rank
    path = folder
    while path:
        if path in ranks:
            return ranks[path]
        path = os.path.dirname(path)
    return len(FOLDER_ORDER)


def node_of(path):
    return os.path.splitext(path)[0]


def collect(root):
    files = []
    for top in SOURCE_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d not in ("data", "java", "seeds"))
            for name in sorted(filenames):
                if name.endswith(EXTENSIONS):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root))
    return files


def resolve(root, including, target, known):
    for base in [os.path.dirname(including)] + INCLUDE_DIRS:
        candidate = os.path.normpath(os.path.join(base, target))
        if candidate in known:
            return candidate
    return None


def strongly_connected(nodes, edges):
    index, low, on_stack, stack, parts = {}, {}, set(), [], {}
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    parts[member] = node
                    if member == node:
                        break

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return parts


def main():
    parser = argparse.ArgumentParser(description="Count the includes that point up.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--folder", action="append", default=[],
                        help="also count for this folder prefix (repeatable)")
    parser.add_argument("--list", action="store_true", help="list the upward includes")
    parser.add_argument("--floors", action="store_true", help="print the floors of the files")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    files = collect(root)
    known = set(files)
    nodes = set(files)
    edges = defaultdict(set)
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as source:
            for line in source:
                match = INCLUDE_RE.match(line)
                if not match:
                    continue
                target = resolve(root, f, match.group(1), known)
                if target is None:
                    continue
                a, b = f, target
                if a != b:
                    edges[a].add(b)
    for node in nodes:
        edges.setdefault(node, set())

    parts = strongly_connected(nodes, edges)
    members = defaultdict(list)
    for node, part in parts.items():
        members[part].append(node)
    circles = [sorted(m) for m in members.values() if len(m) > 1]

    def folder(node):
        return os.path.dirname(node)

    # Upward includes are judged on the graph of file pairs.
    pair_edges = defaultdict(set)
    arrows = set()
    for a in edges:
        for b in edges[a]:
            if node_of(a) != node_of(b):
                pair_edges[node_of(a)].add(node_of(b))
                arrows.add((node_of(a), node_of(b)))
    pair_nodes = {node_of(n) for n in nodes}
    for n in pair_nodes:
        pair_edges.setdefault(n, set())
    pair_parts = strongly_connected(pair_nodes, pair_edges)
    pair_members = defaultdict(list)
    for node, part in pair_parts.items():
        pair_members[part].append(node)

    floor = {}

    def floor_of(part):
        if part not in floor:
            below = [floor_of(pair_parts[b]) for a in pair_members[part] for b in pair_edges[a]
                     if pair_parts[b] != part]
            floor[part] = 1 + max(below) if below else 0
        return floor[part]

    sys.setrecursionlimit(100000)
    for part in sorted(pair_members):
        floor_of(part)

    upward = []
    for a, b in sorted(arrows):
        in_circle = pair_parts[a] == pair_parts[b]
        against_folders = folder_rank(folder(b)) > folder_rank(folder(a))
        if in_circle or against_folders:
            upward.append((a, b, in_circle, against_folders))

    pair_circles = [sorted(m) for m in pair_members.values() if len(m) > 1]
    total_arrows = sum(len(e) for e in edges.values())
    print(f"files: {len(nodes)} ({len(pair_nodes)} pairs), includes: {total_arrows} "
          f"({len(arrows)} between pairs), "
          f"floors: {1 + max(floor.values())}, include circles: {len(circles)}, "
          f"circles of file pairs: {len(pair_circles)}")
    print(f"upward includes: {len(upward)} "
          f"(file-level {sum(1 for u in upward if u[2])}, "
          f"folder-level {sum(1 for u in upward if u[3])})")
    for circle in sorted(circles) + sorted(pair_circles):
        print(f"  circle of {len(circle)}: " + (" ".join(circle) if len(circle) <= 6
                                                else " ".join(circle[:6]) + " ..."))

    prefixes = args.folder or ["Edit"]
    for prefix in prefixes:
        inside = lambda n: n == prefix or n.startswith(prefix.rstrip("/") + "/")
        local = [(a, b) for a, b in arrows if inside(a) and inside(b)]
        local_up = [u for u in upward if inside(u[0]) and inside(u[1])]
        local_floors = {floor[pair_parts[n]] for n in pair_nodes if inside(n)}
        print(f"{prefix}: file pairs {sum(1 for n in pair_nodes if inside(n))}, "
              f"includes between them {len(local)}, floors {len(local_floors)}, "
              f"upward among them {len(local_up)} "
              f"(file-level {sum(1 for u in local_up if u[2])}, "
              f"folder-level {sum(1 for u in local_up if u[3])})")

    per_folder = defaultdict(int)
    for a, b, _, _ in upward:
        per_folder[folder(a)] += 1
    print("upward includes by including folder:")
    for name in sorted(per_folder):
        print(f"  {name}: {per_folder[name]}")

    if args.list:
        print("upward includes:")
        for a, b, in_circle, against in upward:
            kinds = ",".join(k for k, on in (("circle", in_circle), ("folder", against)) if on)
            print(f"  {a} -> {b} [{kinds}]")
    if args.floors:
        for n in sorted(pair_nodes, key=lambda n: (floor[pair_parts[n]], n)):
            if any(n.startswith(p) for p in prefixes):
                print(f"  {floor[pair_parts[n]]:3d} {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
