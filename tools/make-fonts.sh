#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates src/pc/font_data.cpp from Debian's fonts-pc.
set -eu
build=${1:-build}
for p in fonts-pc otf2bdf; do
  dpkg-query -W -f='${Status}' $p 2>/dev/null | grep -q "install ok installed" || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo=sudo; fi
  $sudo apt-get install -y $missing
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
otf2bdf -p 8 -r 72 /usr/share/fonts/pc/Px_IBM_CGA.ttf -o "$tmp/cga.bdf"
otf2bdf -p 16 -r 72 /usr/share/fonts/pc/Px_IBM_VGA8.ttf -o "$tmp/vga8.bdf"
"$build/tools/fontgen" "$tmp/cga.bdf" "$tmp/vga8.bdf" > src/pc/font_data.cpp
echo "wrote src/pc/font_data.cpp"
