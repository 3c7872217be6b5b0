#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The package's copyright file is read by Debian's own parser, every licence it
names has its text, and it gives each source file the licence that file's SPDX
line says."""
import os
import sys

from debian import copyright as dep5

# The copyright file's short names, as SPDX spells them.
SPDX = {"GPL-3+": "GPL-3.0-or-later", "CC-BY-SA-4.0": "CC-BY-SA-4.0"}
SKIP = {".git", "node_modules"}


def spdx_line(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for _ in range(3):
                line = f.readline()
                if "SPDX-License-Identifier:" in line:
                    return line.split("SPDX-License-Identifier:", 1)[1].strip(" */->\n#")
    except OSError:
        pass
    return None


def main(copyright_path, source_dir):
    with open(copyright_path, encoding="utf-8") as f:
        c = dep5.Copyright(f, strict=True)
    faults = []
    texts = {p.license.synopsis for p in c.all_license_paragraphs()}
    for p in c.all_files_paragraphs():
        name = p.license.synopsis
        if name not in texts and not p.license.text:
            faults.append(f"{' '.join(p.files)}: no text for the licence {name}")
        if name not in SPDX:
            faults.append(f"{' '.join(p.files)}: {name} has no SPDX name here")
    checked = 0
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        for name in files:
            path = os.path.join(root, name)
            stated = spdx_line(path)
            if stated is None:
                continue
            checked += 1
            rel = os.path.relpath(path, source_dir)
            paragraph = c.find_files_paragraph(rel)
            given = SPDX.get(paragraph.license.synopsis) if paragraph else None
            if given != stated:
                faults.append(f"{rel}: says {stated}, the copyright file {given}")
    if checked == 0:
        faults.append(f"{source_dir}: no file with an SPDX line")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
