#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Puts small faults into a copy of the game one at a time and runs the tests.

Each mutant of tools/mutants.txt is applied to a copy of the checkout in
build-mutants/tree, built there in build-mutants/build (and the browser build in
build-mutants/tree/build-web), and tested as CI tests: the ctest tests the
mutant names first, if it names any, then the headless and scenario suites,
then, while it still survives, the whole ctest suite, window and browser tests
included. A mutant whose tests all pass survived: a missing test, or a fault no
player could see. A line whose text is no longer in its file, or whose tests
name none there is, is told as no longer matching, never counted as caught.

    tools/mutants.py [WORD]    only the mutants whose file or text holds WORD
    tools/mutants.py --check [LIST [ROOT]]   only whether every line still matches

MUTANT_FROM=N and MUTANT_TO=N run only the mutants from line N of the list on,
up to line N; MUTANT_LINES=N-M,K-L only those of these blocks of lines. MUTANT_PARTS=K runs K copies at once (build-mutants/part-1, ...),
each taking every K-th mutant, MUTANT_JOBS build and test jobs each.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.abspath(os.environ.get("MUTANT_OUT") or os.path.join(ROOT, "build-mutants"))
TREE = os.path.join(OUT, "tree")
BUILD = os.path.join(OUT, "build")
# Where the browser tests look for the page: build-web beside the sources.
WEB = os.path.join(TREE, "build-web")
JOBS = os.environ.get("MUTANT_JOBS", "4")
TEST_SECONDS = int(os.environ.get("MUTANT_TEST_SECONDS", "120"))
# The whole suite, window and browser tests among them, as CI runs it.
SUITE_SECONDS = int(os.environ.get("MUTANT_SUITE_SECONDS", "1200"))
# Emscripten's tools find acorn through NODE_PATH, as the Makefile says.
WEB_ENV = dict(os.environ, NODE_PATH="/usr/share/nodejs")


def read_mutants(path):
    mutants = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            # "~" marks a fault no player could see: it may survive.
            harmless = line.startswith("~")
            fields = [x.strip() for x in line.lstrip("~").split(" => ")]
            if len(fields) not in (3, 4):
                sys.exit(f"tools/mutants.txt:{number}: file => text => replacement [=> tests]")
            file, find, replace = fields[0], fields[1].replace("\\n", "\n"), fields[2].replace("\\n", "\n")
            tests = fields[3] if len(fields) == 4 else None
            mutants.append({"line": number, "file": file, "find": find, "replace": replace, "tests": tests,
                            "harmless": harmless})
    return mutants


def copy_tree():
    if os.path.isdir(TREE):
        shutil.rmtree(TREE)
    os.makedirs(TREE)
    # The whole checkout but its build trees and its history.
    for name in os.listdir(ROOT):
        if name.startswith("build") or name == ".git":
            continue
        src = os.path.join(ROOT, name)
        dst = os.path.join(TREE, name)
        if os.path.isdir(src):
            # Copied as new files: a source older than an object built from another
            # version of it would not be built again, and the build would mix both.
            shutil.copytree(src, dst, ignore=shutil.ignore_patterns("findings"),
                            copy_function=shutil.copy)
        elif os.path.exists(src):
            shutil.copy(src, dst)


def run(cmd, seconds=None, **kw):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=seconds, **kw)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        return None, out


# As the Makefile's `web` configures it, from the native build's files.
def configure_web():
    return run(["emcmake", "cmake", "-S", TREE, "-B", WEB, "-DCMAKE_BUILD_TYPE=Release",
                "-DZUZU_GAME_DIR=" + os.path.join(BUILD, "game"),
                "-DZUZU_WEB_ICON_DIR=" + os.path.join(BUILD, "dist", "web-icons")],
               seconds=600, env=WEB_ENV)


def build():
    code, out = run(["cmake", "--build", BUILD, "-j", JOBS], seconds=900)
    if code != 0:
        return code, out
    return run(["cmake", "--build", WEB, "-j", JOBS], seconds=900, env=WEB_ENV)


def named(tests):
    return run(["ctest", "--test-dir", BUILD, "-R", tests, "-j", JOBS, "--timeout",
                str(TEST_SECONDS)], seconds=TEST_SECONDS * 4 + 30)


def headless():
    # Headless and scenario suites: one binary, run from its build folder.
    return run([os.path.join(BUILD, "tests", "zuzu_tests"), "--gtest_brief=1"],
               seconds=TEST_SECONDS, cwd=os.path.join(BUILD, "tests"))


def suite():
    # As CI runs it: the browser tests may not skip for want of a page. The list's
    # own check would see the fault in the copy, and catch every mutant.
    return run(["ctest", "--test-dir", BUILD, "-j", JOBS, "--stop-on-failure", "-E", r"^Mutants\."],
               seconds=SUITE_SECONDS, env=dict(os.environ, ZUZU_WEB_REQUIRED="1"))


def test(tests):
    """The quickest tests that may catch it first; the whole suite last."""
    stages = ([lambda: named(tests)] if tests else []) + [headless, suite]
    for stage in stages:
        code, out = stage()
        if code != 0:
            return code, out
    return 0, out


def first_failures(output, n=3):
    lines = [l for l in output.splitlines()
             if l.startswith("[  FAILED  ]") or re.search(r"\*\*\*(Failed|Timeout|Exception)", l)]
    return "; ".join(dict.fromkeys(l.replace("[  FAILED  ] ", "").strip() for l in lines[:n]))


def label(m):
    return f'{m["file"]}:{m["line"]} {m["find"].splitlines()[0].strip()[:60]}'


def stale(m, root):
    """Why a line no longer puts its fault into the code, or None."""
    try:
        with open(os.path.join(root, m["file"]), encoding="utf-8") as f:
            found = f.read().count(m["find"])
    except OSError as e:
        return f"{m['file']}: {e.strerror}"
    if m["find"] == m["replace"]:
        return "its replacement is its own text"
    if found != 1:
        return f"its text is found {found} times in {m['file']}, not once"
    return None


def select(word):
    first = int(os.environ.get("MUTANT_FROM", "0") or 0)
    last = int(os.environ.get("MUTANT_TO", "0") or 0)
    # MUTANT_LINES=N-M,K-L: blocks of the list, as others add them between the old ones.
    blocks = [tuple(int(x) for x in (b.split("-") + [b])[:2])
              for b in os.environ.get("MUTANT_LINES", "").split(",") if b.strip()]
    return [m for m in read_mutants(os.path.join(ROOT, "tools", "mutants.txt"))
            if (word in m["file"] or word in m["find"]) and m["line"] >= first and (not last or m["line"] <= last)
            and (not blocks or any(a <= m["line"] <= b for a, b in blocks))]


def check(mutants_txt, root):
    """Every line of the list still applies to the code as it stands."""
    bad = 0
    for m in read_mutants(mutants_txt):
        why = stale(m, root)
        if why:
            bad += 1
            print(f"{os.path.relpath(mutants_txt, root)}:{m['line']}: no longer matches: {why}")
    return 1 if bad else 0


KINDS = ("caught", "survived", "harmless", "timed out", "no build", "no match")


def summary(count, results):
    print()
    print(f'{count} mutants: {len(results["caught"])} caught, {len(results["survived"])} survived, '
          f'{len(results["harmless"])} harmless survived, {len(results["timed out"])} timed out, '
          f'{len(results["no build"])} did not build, {len(results["no match"])} no longer match')
    for kind in KINDS[1:]:
        for text in results[kind]:
            print(f"{kind}: {text}")
    # A mutant that does not build was stopped by the compiler or by the build's
    # check of every course; only a survivor asks for a test or a reason.
    return 1 if results["survived"] or results["timed out"] or results["no match"] else 0


def parts(word, k):
    """K copies at once, each with every K-th mutant, each in its own folder."""
    count = len(select(word))
    children = []
    for i in range(1, k + 1):
        env = dict(os.environ, MUTANT_OUT=os.path.join(OUT, f"part-{i}"), MUTANT_PART=f"{i}/{k}", MUTANT_PARTS="")
        children.append(subprocess.Popen([sys.executable, os.path.abspath(__file__), word], env=env))

    def stop(*_):
        for c in children:
            c.terminate()
        sys.exit("stopped")

    signal.signal(signal.SIGTERM, stop)
    codes = [c.wait() for c in children]
    results = {kind: [] for kind in KINDS}
    for i in range(1, k + 1):
        try:
            with open(os.path.join(OUT, f"part-{i}", "results.json"), encoding="utf-8") as f:
                for kind, labels in json.load(f).items():
                    results[kind] += labels
        except OSError:
            print(f"part {i} of {k} ended before its mutants were tried (exit {codes[i - 1]})")
            return 1
    return summary(count, results)


def main():
    if sys.argv[1:2] == ["--check"]:
        args = sys.argv[2:] + [os.path.join(ROOT, "tools", "mutants.txt"), ROOT][len(sys.argv[2:]):]
        return check(*args[:2])
    # A stopped run still puts the file it changed back.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    word = sys.argv[1] if len(sys.argv) > 1 else ""
    k = int(os.environ.get("MUTANT_PARTS", "0") or 0)
    if k > 1:
        return parts(word, k)
    mutants = select(word)
    if os.environ.get("MUTANT_PART"):
        part, k = (int(x) for x in os.environ["MUTANT_PART"].split("/"))
        mutants = mutants[part - 1::k]
    results = {kind: [] for kind in KINDS}
    # Told at once, before the long build: a line that no longer matches tries nothing.
    for m in list(mutants):
        why = stale(m, ROOT)
        if why:
            results["no match"].append(f"{label(m)} ({why})")
            print(f"NO MATCH  {label(m)}: {why}", flush=True)
            mutants.remove(m)
    os.makedirs(OUT, exist_ok=True)
    copy_tree()
    code, out = run(["cmake", "-S", TREE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], seconds=300)
    if code != 0:
        sys.exit("configure failed:\n" + out)
    code, out = run(["cmake", "--build", BUILD, "-j", JOBS], seconds=900)
    if code != 0:
        sys.exit("the unchanged copy does not build:\n" + out[-3000:])
    # The browser tests' helpers from the npm registry, as `make npm-deps` puts them.
    npm = os.path.join(BUILD, "npm")
    os.makedirs(npm, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy2(os.path.join(TREE, "tests", "npm", name), npm)
    code, out = run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], seconds=600, cwd=npm)
    if code != 0:
        sys.exit("the test helpers cannot be installed:\n" + out[-3000:])
    code, out = configure_web()
    if code != 0:
        sys.exit("the browser build cannot be configured:\n" + out[-3000:])
    code, out = build()
    if code != 0:
        sys.exit("the unchanged copy does not build:\n" + out[-3000:])
    # A line naming tests that are gone would only ever run the suites.
    code, out = run(["ctest", "--test-dir", BUILD, "-N"], seconds=120)
    names = re.findall(r"^\s*Test\s+#\d+: (\S+)", out, re.M)
    for m in list(mutants):
        if m["tests"] and not any(re.search(m["tests"], n) for n in names):
            why = f'no test is named like "{m["tests"]}"'
            results["no match"].append(f"{label(m)} ({why})")
            print(f"NO MATCH  {label(m)}: {why}", flush=True)
            mutants.remove(m)
    # Every test the mutants will meet passes unchanged: the whole suite holds them all.
    code, out = run(["ctest", "--test-dir", BUILD, "-j", JOBS], seconds=SUITE_SECONDS,
                    env=dict(os.environ, ZUZU_WEB_REQUIRED="1"))
    if code != 0:
        sys.exit("the unchanged copy fails its tests:\n" + out[-3000:])

    for m in mutants:
        path = os.path.join(TREE, m["file"])
        with open(path, encoding="utf-8") as f:
            original = f.read()
        started = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(m["find"], m["replace"]))
            code, out = build()
            if code != 0:
                # A compile error, or the build's own check of every course.
                errors = [l for l in out.splitlines() if "error" in l.lower()]
                verdict, why = "no build", errors[0].strip() if errors else ""
            else:
                code, out = test(m["tests"])
                if code is None:
                    verdict, why = "timed out", ""
                elif code == 0:
                    verdict, why = ("harmless", "no player sees it") if m["harmless"] else ("survived", "")
                else:
                    verdict, why = "caught", first_failures(out)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
            # The restored file must look changed to the build.
            os.utime(path, None)
        results[verdict].append(label(m))
        print(f"{verdict.upper():9} {label(m)}  [{time.monotonic() - started:.0f} s] {why}"[:300], flush=True)

    build()
    if os.environ.get("MUTANT_PART"):
        with open(os.path.join(OUT, "results.json"), "w", encoding="utf-8") as f:
            json.dump(results, f)
        return 0
    return summary(len(select(word)), results)


if __name__ == "__main__":
    sys.exit(main())
