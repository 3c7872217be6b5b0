#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The car's 25 directions (0 to 360 degrees in steps of 15) as exact doubles.

The car's angle is the double q / 360.0 * 2 * pi; its sine and cosine are
worked out here to 60 digits and rounded once to the nearest double, so the
table is the correctly rounded one, whatever maths library a build links.

    heading-table.py > src/race/headings.cpp     write the table
    heading-table.py --check src/race/headings.cpp   exit 1 unless it is this one
"""

import decimal
import math
import sys

DIGITS = 60


def series(x, first_term, first_n):
    """sin (first_term x, n 1) or cos (first_term 1, n 0) of x by its Taylor series."""
    total = decimal.Decimal(0)
    term, n = first_term, first_n
    limit = decimal.Decimal(10) ** -(DIGITS - 2)
    while abs(term) > limit:
        total += term
        term = -term * x * x / ((n + 1) * (n + 2))
        n += 2
    return total


def nearest(exact):
    """The double nearest to exact; refuses one too close to a tie to be sure of."""
    d = float(exact)  # Python rounds a Decimal to float correctly
    if d != 0:
        ulp = decimal.Decimal(math.ulp(d))
        off = abs(exact - decimal.Decimal(d))
        if abs(off - ulp / 2) < ulp * decimal.Decimal(10) ** -30:
            sys.exit('heading-table: %r lies too near a tie between two doubles' % exact)
    return d


def table():
    decimal.getcontext().prec = DIGITS
    rows = []
    for i in range(25):
        q = i * 15
        angle = q / 360.0 * 2 * math.pi  # the game's own double
        x = decimal.Decimal(angle)  # exactly that double
        rows.append((q, nearest(series(x, decimal.Decimal(1), 0)),
                     nearest(series(x, x, 1))))
    return rows


def source():
    lines = [
        '// SPDX-License-Identifier: GPL-3.0-or-later',
        '// Made by tools/heading-table.py; a test checks it against the tool.',
        '#include "race/race.h"',
        '',
        '// Cosine and sine of each of the car\'s directions, rounded once from the',
        '// exact values: the same bits on every machine and in every browser.',
        'const HeadingDirection kHeadingDirections[kHeadingDirectionCount] = {',
    ]
    rows = [('    {%s, %s},' % (c.hex(), s.hex()), q) for q, c, s in table()]
    width = max(len(r) for r, _ in rows)
    # The comments lined up, as clang-format lines them up.
    lines += ['%s  // %d' % (r.ljust(width), q) for r, q in rows]
    lines.append('};')
    return '\n'.join(lines) + '\n'


def main():
    text = source()
    if len(sys.argv) == 3 and sys.argv[1] == '--check':
        with open(sys.argv[2], encoding='utf-8') as f:
            if f.read() != text:
                sys.exit('%s is not the table heading-table.py makes' % sys.argv[2])
        return
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    sys.stdout.write(text)


main()
