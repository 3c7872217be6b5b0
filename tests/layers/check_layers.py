#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails, naming the file and the line, when an include in src/ reaches up a
layer or across backends (the table is layers.txt beside this file)."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_table(path):
    folders, system = {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if line[0] == "system":
                system.append((line[1], line[2]))
                continue
            folder, rank, kind, also = line
            if kind not in ("layer", "backend", "entry"):
                sys.exit(f"{path}:{n}: unknown kind {kind}")
            folders[folder] = (int(rank), kind, set() if also == "-" else set(also.split(",")))
    return folders, system


def folder_of(path, folders):
    """The deepest folder of the table that holds path (relative to src/)."""
    parts = path.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in folders:
            return name
        parts.pop()
    return None


def problems(src, folders, system):
    include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
    for root, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            mine = folder_of(rel, folders)
            if mine is None:
                yield f"{rel}: its folder is not in the layer table"
                continue
            rank, kind, also = folders[mine]
            with open(full, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    header = m.group(2)
                    if m.group(1) == "<":
                        for prefix, owner in system:
                            if header.startswith(prefix) and mine != owner:
                                yield f"{rel}:{n}: <{header}> belongs to {owner} only"
                        continue
                    theirs = folder_of(header, folders)
                    if theirs is None:
                        if "/" in header:
                            yield f"{rel}:{n}: \"{header}\" is in no folder of the layer table"
                        continue
                    if theirs == mine or theirs in also:
                        continue
                    their_rank, their_kind, _ = folders[theirs]
                    if their_kind == "backend" and kind != "entry":
                        yield f"{rel}:{n}: \"{header}\": {mine} may not include the backend {theirs}"
                    elif their_rank >= rank:
                        yield f"{rel}:{n}: \"{header}\": {mine} (rank {rank}) reaches up to {theirs} (rank {their_rank})"


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "src")
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "layers.txt")
    folders, system = read_table(table)
    found = list(problems(src, folders, system))
    for p in found:
        print(p)
    print(f"{len(found)} includes out of their layer" if found else "every include runs downward")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
