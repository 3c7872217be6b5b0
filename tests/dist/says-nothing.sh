#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a checker and passes only when it succeeds without a word: a hint or a
# warning counts as a fault here.
out=$("$@" 2>&1)
status=$?
[ -n "$out" ] && echo "$out"
[ "$status" -eq 0 ] && [ -z "$out" ]
