#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""`make run` builds the target `game` alone. Read from CMake's own account of a
fresh configuration (its file API), that target must build every program and
every generated file the install copies, and nothing of the tests or the
benchmarks."""
import glob
import json
import os
import subprocess
import sys
import tempfile

APART = ("tests", "bench")  # source folders whose targets only make test and make bench build


def codemodel(source, cmake, build):
    query = os.path.join(build, ".cmake/api/v1/query")
    os.makedirs(query)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    subprocess.run([cmake, "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(build, ".cmake/api/v1/reply")
    load = lambda name: json.load(open(os.path.join(reply, name)))
    index = load(os.path.basename(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
    config = load(index["reply"]["codemodel-v2"]["jsonFile"])["configurations"][0]
    targets = {t["id"]: load(t["jsonFile"]) for t in config["targets"]}
    directories = [load(d["jsonFile"]) for d in config["directories"] if "jsonFile" in d]
    return targets, directories


def main(source, cmake):
    with tempfile.TemporaryDirectory(prefix="zuzu-game-target-") as build:
        targets, directories = codemodel(source, cmake, build)
        game = [i for i, t in targets.items() if t["name"] == "game"]
        if not game:
            print("no target named game")
            return 1
        built, todo = set(), game[:]
        while todo:
            i = todo.pop()
            if i in built:
                continue
            built.add(i)
            todo += [d["id"] for d in targets[i].get("dependencies", [])]
        faults = []
        for i in sorted(built):
            where = targets[i]["paths"]["source"]
            if where.split("/")[0] in APART:
                faults.append(f"game builds {targets[i]['name']}, from {where}/")
        # What each target makes by a custom command, by the file it makes.
        maker = {}
        for i, t in targets.items():
            for s in t.get("sources", []):
                if s.get("isGenerated") and s["path"].endswith(".rule"):
                    maker[s["path"][: -len(".rule")]] = i
        for d in directories:
            for installer in d.get("installers", []):
                if installer["type"] == "target" and installer["targetId"] not in built:
                    faults.append(f"installed but not built by game: {installer['targetId']}")
                for path in installer.get("paths", []) if installer["type"] == "file" else []:
                    path = path if isinstance(path, str) else path.get("from", "")
                    if path in maker and maker[path] not in built:
                        faults.append(f"installed but not made by game: {path}")
        if not any(d.get("installers") for d in directories):
            faults.append("the configuration installs nothing")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
