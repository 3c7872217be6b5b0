#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The layer check itself: each kind of wrong include in a small tree is named
with its file and line, and a tree of right ones passes."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = [
    # (file, its text, what the check must say about it; None: nothing)
    ("race/ok.cpp", '#include "track/track.h"\n#include "race/race.h"\n', None),
    ("race/peer.cpp", '#include "records/records.h"\n', None),
    ("app/main.cpp", '#include "platform/sdl/sdl_platform.h"\n', None),
    ("track/up.cpp", '\n#include "race/race.h"\n', 'track/up.cpp:2: "race/race.h": track (rank 5) reaches up'),
    ("pc/side.cpp", '#include "settings/settings.h"\n', "pc/side.cpp:1:"),
    ("shell/sdl.cpp", '#include "platform/sdl/sdl_window.h"\n',
     "shell/sdl.cpp:1: \"platform/sdl/sdl_window.h\": shell may not include the backend platform/sdl"),
    ("platform/web/x.cpp", '#include "platform/sdl/sdl_x11.h"\n', "platform/web/x.cpp:1:"),
    ("race/draw.cpp", "#include <SDL.h>\n", "race/draw.cpp:1: <SDL.h> belongs to platform/sdl only"),
    ("nowhere/x.cpp", "\n", "nowhere/x.cpp: its folder is not in the layer table"),
]


def main():
    with tempfile.TemporaryDirectory() as src:
        for name, text, _ in CASES:
            os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), src],
                             capture_output=True, text=True)
    out = run.stdout
    failed = run.returncode != 1
    if failed:
        print(f"the check exited {run.returncode}, not 1")
    for name, _, said in CASES:
        named = [line for line in out.splitlines() if line.startswith(name)]
        if said is None and named:
            print(f"{name} is allowed, but the check said: {named}")
            failed = True
        elif said is not None and not any(line.startswith(said) for line in named):
            print(f"{name}: expected a line starting {said!r}; the check said:\n{out}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
