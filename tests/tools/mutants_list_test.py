#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make mutants' list against the code: the real list matches every line, and in
a small tree each kind of stale line is named by its line, never passed over."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "mutants.py")
CODE = "int speed = 1;\nint lap = 0;\nint lap2 = 0;\n"
# (a line of the list, what --check must say of it; None: nothing)
CASES = [
    ("src/a.cpp => int speed = 1; => int speed = 2;", None),
    ("~src/a.cpp => int speed = 1;\\nint lap => int speed = 1;\\nint lapx", None),
    ("src/a.cpp => int speed = 3; => int speed = 2;", "its text is found 0 times in src/a.cpp"),
    ("src/a.cpp => int lap => int lapx", "its text is found 2 times in src/a.cpp"),
    ("src/gone.cpp => int speed = 1; => int speed = 2;", "src/gone.cpp:"),
    ("src/a.cpp => int speed = 1; => int speed = 1; => Race", "its replacement is its own text"),
]


def check(*args):
    return subprocess.run([sys.executable, TOOL, "--check", *args], capture_output=True, text=True)


def main():
    failed = False
    real = check()
    if real.returncode != 0:
        print(f"tools/mutants.txt no longer matches the code:\n{real.stdout}{real.stderr}")
        failed = True
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src"))
        with open(os.path.join(root, "src", "a.cpp"), "w") as f:
            f.write(CODE)
        listing = os.path.join(root, "mutants.txt")
        with open(listing, "w") as f:
            f.write("# a comment\n\n" + "".join(line + "\n" for line, _ in CASES))
        run = check(listing, root)
    if run.returncode != 1:
        print(f"--check exited {run.returncode} on a stale list, not 1")
        failed = True
    for number, (_, said) in enumerate(CASES, 3):
        told = [l for l in run.stdout.splitlines() if l.startswith(f"mutants.txt:{number}:")]
        if said is None and told:
            print(f"line {number} matches, but --check said: {told}")
            failed = True
        elif said is not None and not any(said in l for l in told):
            print(f"line {number}: expected {said!r}; --check said:\n{run.stdout}{run.stderr}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
