#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Sketches the shipped courses: each is a closed centreline through a few control
points, smoothed, with the two walls offset on either side. Writes the readable
sources data/tracks/<stem>.txt (which the build compiles) and the racing lines
data/tracks/<stem>.line. The sources are the truth; this only drew them first.

    python3 tools/sketch_courses.py [stem...]
"""
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "tracks")


def chaikin(ctrl, rounds=5):
    """Corner cutting: a smooth closed curve inside the control polygon, never overshooting."""
    pts = list(ctrl)
    for _ in range(rounds):
        nxt = []
        for i in range(len(pts)):
            a, b = pts[i], pts[(i + 1) % len(pts)]
            nxt.append((0.75 * a[0] + 0.25 * b[0], 0.75 * a[1] + 0.25 * b[1]))
            nxt.append((0.25 * a[0] + 0.75 * b[0], 0.25 * a[1] + 0.75 * b[1]))
        pts = nxt
    return pts


def resample(pts, step):
    """Points at equal distances along the closed curve."""
    out = [pts[0]]
    acc = 0.0
    n = len(pts)
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        d = math.dist(a, b)
        while acc + d >= step:
            t = (step - acc) / d
            a = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
            out.append(a)
            d = math.dist(a, b)
            acc = 0.0
        acc += d
    if math.dist(out[-1], out[0]) < step * 0.5:
        out.pop()
    return out


def normals(pts):
    n = len(pts)
    res = []
    for i in range(n):
        a, b = pts[i - 1], pts[(i + 1) % n]
        dx, dy = b[0] - a[0], b[1] - a[1]
        L = math.hypot(dx, dy) or 1.0
        res.append((-dy / L, dx / L))
    return res


def dist_to_polyline(p, pts):
    best = 1e9
    n = len(pts)
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        dx, dy = b[0] - a[0], b[1] - a[1]
        L2 = dx * dx + dy * dy or 1.0
        t = max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / L2))
        best = min(best, math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy))
    return best


def dist_to_polyline_open(p, pts):
    best = 1e9
    for q in pts:
        best = min(best, math.dist(p, q))
    return best


class Course:
    def __init__(self, stem, title, ctrl, width, step=10.0):
        self.stem, self.title = stem, title
        self.width = width
        self.centre = resample(chaikin(ctrl), 2.0)
        self.wall_step = step
        self.elements = []   # extra lines of the source
        self.extra_walls = []  # polylines
        self.start = None
        self.checkpoint = None
        self.line_offsets = []  # (x, y, radius, lateral offset) bends of the racing line
        self.line_shifts = []   # (x, y, radius, dx, dy) the same in screen terms

    def index_near(self, x, y):
        return min(range(len(self.centre)), key=lambda i: math.dist(self.centre[i], (x, y)))

    def across(self, i, margin=3):
        """The two ends of a line across the road at centreline index i."""
        n = normals(self.centre)[i]
        c = self.centre[i]
        h = self.width / 2 - margin
        a = (round(c[0] - n[0] * h), round(c[1] - n[1] * h))
        b = (round(c[0] + n[0] * h), round(c[1] + n[1] * h))
        return a, b

    def set_start(self, x, y):
        """A vertical start line across the road: the car starts heading right."""
        i = self.index_near(x, y)
        cx, cy = round(self.centre[i][0]), round(self.centre[i][1])
        inside = lambda yy: dist_to_polyline((cx, yy), self.centre) <= self.width / 2 - 3
        y1 = cy
        while inside(y1 - 1):
            y1 -= 1
        y2 = cy
        while inside(y2 + 1):
            y2 += 1
        self.start = (cx, y1, cx, y2)
        self.start_index = i

    def set_checkpoint(self, x, y, depth=8):
        i = self.index_near(x, y)
        a, b = self.across(i, margin=2)
        xs, ys = sorted((a[0], b[0])), sorted((a[1], b[1]))
        # a box across the road, `depth` pixels along it
        dx = depth if xs[1] - xs[0] < 10 else 0
        dy = depth if ys[1] - ys[0] < 10 else 0
        self.checkpoint = (xs[0] - dx, ys[0] - dy, xs[1] + dx, ys[1] + dy)

    def walls(self):
        """The two walls as polylines; a wall that crosses another stretch of road
        (the figure of eight) is cut where it would stand in that road."""
        half = self.width / 2
        pts = resample(self.centre, self.wall_step)
        ns = normals(pts)
        polylines = []
        total = len(self.centre)
        for side in (-1, 1):
            keep = []
            for p, n in zip(pts, ns):
                w = (p[0] + side * n[0] * half, p[1] + side * n[1] * half)
                # Only another stretch of road counts, not the tight inside of a bend.
                own = self.index_near(*p)
                others = [q for k, q in enumerate(self.centre)
                          if min(abs(k - own), total - abs(k - own)) * 2.0 > 3 * self.width]
                inside = dist_to_polyline_open(w, others) < half - 1.0
                keep.append(None if inside else (round(w[0]), round(w[1])))
            if all(k is not None for k in keep):
                polylines.append(keep + [keep[0]])
                continue
            # start the walk at a cut so that every piece is whole
            first_cut = keep.index(None)
            order = keep[first_cut:] + keep[:first_cut]
            cur = []
            for k in order:
                if k is None:
                    if len(cur) > 1:
                        polylines.append(cur)
                    cur = []
                else:
                    cur.append(k)
            if len(cur) > 1:
                polylines.append(cur)
        return polylines

    def source(self):
        lines = ["# %s (%s)" % (self.title, self.stem),
                 "# A closed circuit; the car starts at the middle of the start line heading right.",
                 "start %d %d %d %d" % self.start,
                 "checkpoint %d %d %d %d" % self.checkpoint, ""]
        first = True
        for pl in self.walls() + self.extra_walls:
            if not first:
                lines.append("break")
            first = False
            lines.append("# wall")
            for x, y in dedupe(pl):
                lines.append("wall %d %d" % (x, y))
        lines.append("")
        lines += self.elements
        return "\n".join(lines) + "\n"

    def racing_line(self, step=12.0):
        pts = resample(self.centre, step)
        ns = normals(pts)
        out = []
        for idx, (p, n) in enumerate(zip(pts, ns)):
            off = 0.0
            for (cx, cy, radius, o) in self.line_offsets:
                d = math.dist(p, (cx, cy))
                if d < radius:
                    off += o * (0.5 + 0.5 * math.cos(math.pi * d / radius))
            sx = sy = 0.0
            for (cx, cy, radius, dx, dy) in self.line_shifts:
                d = math.dist(p, (cx, cy))
                if d < radius:
                    w = 0.5 + 0.5 * math.cos(math.pi * d / radius)
                    sx, sy = sx + dx * w, sy + dy * w
            out.append((round(p[0] + n[0] * off + sx), round(p[1] + n[1] * off + sy)))
        # begin at the start line
        k = min(range(len(out)), key=lambda i: math.dist(out[i], self.centre[self.start_index]))
        out = out[k:] + out[:k]
        return ("# Racing line of %s: points in driving order, from the start line.\n" % self.title
                + "\n".join("%d %d" % p for p in out) + "\n")


def dedupe(pts):
    out = []
    for p in pts:
        if not out or out[-1] != p:
            out.append(p)
    return out


def polyline_dense(pts, step=8.0):
    out = []
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        k = max(1, int(math.dist(a, b) / step))
        out += [(a[0] + (b[0] - a[0]) * j / k, a[1] + (b[1] - a[1]) * j / k) for j in range(k)]
    return out


def rounded_rect(x1, y1, x2, y2, r):
    """Clockwise on the screen from the top left, along the top heading right."""
    pts = []
    corners = [(x2 - r, y1 + r, -90), (x2 - r, y2 - r, 0), (x1 + r, y2 - r, 90), (x1 + r, y1 + r, 180)]
    for cx, cy, a0 in corners:
        for k in range(10):
            a = math.radians(a0 + 90 * k / 9)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polyline_dense(pts)


def stadium(cx, cy, half_len, r, n_arc=16):
    pts = []
    for k in range(n_arc + 1):
        a = -math.pi / 2 + math.pi * k / n_arc
        pts.append((cx + half_len + r * math.cos(a), cy + r * math.sin(a)))
    for k in range(n_arc + 1):
        a = math.pi / 2 + math.pi * k / n_arc
        pts.append((cx - half_len + r * math.cos(a), cy + r * math.sin(a)))
    return polyline_dense(pts)


def hazard_across(c, x, y, half, shift=None, length=None):
    """A hazard bar across part of a level stretch of road centred at y: half
    "lower" grows from near the lower wall, "upper" reaches up to near the upper
    wall; `length` rows long (to the middle by default), leaving at least 24
    pixels of road free. The racing line moves away from it."""
    h = c.width // 2
    n = length or h - 4
    if half == "lower":
        base = y + h - 3
        c.elements.append("hazard %d %d %d" % (x, base, base - n + 1))
        c.line_shifts.append((x, y, 60, 0, -(shift or h // 2)))
    else:
        top = y - h + 3
        c.elements.append("hazard %d %d %d" % (x, top + n - 2, top + 1))
        c.line_shifts.append((x, y, 60, 0, shift or h // 2))


def water_patch(x, y, cols, rows):
    return ["water %d %d" % (x + 8 * c, y + 8 * r) for r in range(rows) for c in range(cols)]


def label(x, y, text):
    return 'label %d %d "%s"' % (x, y, text)


def courses():
    cs = []

    # 1 OVAL-1: a plain wide oval.
    c = Course("oval", "OVAL-1", stadium(320, 232, 130, 140), 64)
    c.set_start(320, 90)
    c.set_checkpoint(320, 370)
    c.elements += [label(272, 200, "OVAL-1"), label(300, 240, "START \\x1a"), label(240, 260, "3 kierrosta")]
    cs.append(c)

    # 2 OFF ROAD: rough going, blocks scattered over the road.
    ctrl = [(120, 70), (300, 60), (470, 90), (580, 70), (600, 200), (560, 300), (590, 410),
            (400, 400), (260, 420), (80, 400), (60, 290), (110, 200), (50, 120)]
    c = Course("offroad", "OFF ROAD", ctrl, 60)
    c.set_start(300, 60)
    c.set_checkpoint(300, 415)
    blocks = []
    import random
    rnd = random.Random(2)
    pts = resample(c.centre, 40.0)
    ns = normals(pts)
    for i, (p, n) in enumerate(zip(pts, ns)):
        if math.dist(p, c.centre[c.start_index]) < 70 or i % 2:
            continue
        side = 1 if (i // 2) % 2 else -1
        off = side * 20
        blocks.append((round(p[0] + n[0] * off - 4), round(p[1] + n[1] * off - 4)))
        c.line_offsets.append((p[0], p[1], 40, -side * 9))
    c.elements += ["block %d %d" % b for b in blocks]
    c.elements += [label(240, 230, "OFF ROAD"), label(220, 250, "kivikkoa!")]
    cs.append(c)

    # 3 STAR: a five-pointed star.
    corners = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        r = 215 if k % 2 == 0 else 100
        corners.append((320 + r * math.cos(a) * 1.22, 240 + r * math.sin(a)))
    # Points close to each corner keep the rounding of the corners small.
    ctrl = []
    for k, v in enumerate(corners):
        prev, nxt = corners[k - 1], corners[(k + 1) % 10]
        f = 0.22 if k % 2 == 0 else 0.18
        ctrl += [(v[0] + (prev[0] - v[0]) * f, v[1] + (prev[1] - v[1]) * f), v,
                 (v[0] + (nxt[0] - v[0]) * f, v[1] + (nxt[1] - v[1]) * f)]
    ctrl = [p for k, p in enumerate(ctrl) if k % 3 != 1]
    c = Course("star", "STAR", ctrl, 46)
    c.set_start(*ctrl_mid(corners[8], corners[9]))
    c.set_checkpoint(*ctrl_mid(corners[4], corners[5]))
    c.elements += [label(300, 225, "STAR"), label(300, 245, "*****")]
    cs.append(c)

    # 4 KASIKKO: a figure of eight that crosses itself.
    ctrl = []
    for k in range(16):
        t = 2 * math.pi * k / 16
        s = math.sin(t)
        d = 1 + s * s
        ctrl.append((320 + 280 * math.cos(t) / d, 232 + 280 * s * math.cos(t) / d * 1.45))
    c = Course("kasikko", "KASIKKO", ctrl, 48)
    top = min(range(len(c.centre)), key=lambda i: c.centre[i][1] + (0 if c.centre[i][0] > 320 else 1000))
    c.set_start(*c.centre[top])
    bottom = max(range(len(c.centre)), key=lambda i: c.centre[i][1] + (1000 if c.centre[i][0] < 320 else 0))
    c.set_checkpoint(*c.centre[bottom])
    c.elements += [label(140, 225, "KASIKKO"), label(450, 225, "8")]
    cs.append(c)

    # 5 PORTTI RATA: gates, narrow openings in walls across the road.
    c = Course("portit", "PORTTI RATA", stadium(320, 232, 130, 140), 66)
    c.set_start(320, 92)
    c.set_checkpoint(320, 372)
    gates = [(230, 92, 1), (410, 92, -1), (230, 372, -1), (410, 372, 1), (590, 232, 1), (50, 232, -1)]
    for gx, gy, side in gates:
        i = c.index_near(gx, gy)
        p, n = c.centre[i], normals(c.centre)[i]
        half = c.width / 2
        # a wall from one side across to leave a 30 px opening on the other
        a = (p[0] + side * n[0] * (half + 2), p[1] + side * n[1] * (half + 2))
        b = (p[0] - side * n[0] * (half - 32), p[1] - side * n[1] * (half - 32))
        c.extra_walls.append([(round(a[0]), round(a[1])), (round(b[0]), round(b[1]))])
        c.line_offsets.append((p[0], p[1], 70, -side * 17))
    c.elements += [label(260, 220, "PORTTI RATA"), label(252, 240, "porteista läpi")]
    cs.append(c)

    # 6 BANTSKU: a banana.
    def arc(r, a0, a1, n):
        return [(320 + r * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
                 600 - r * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]
    outer, inner = arc(420, 128, 52, 8), arc(300, 52, 128, 8)
    ctrl = outer + cap(outer[-1], inner[0]) + inner + cap(inner[-1], outer[0])
    c = Course("banana", "BANTSKU", ctrl, 48)
    c.set_start(320, 180)
    c.set_checkpoint(320, 300)
    c.elements += [label(292, 236, "BANTSKU"), label(264, 420, "banaanin kuori")]
    cs.append(c)

    # 7 MONTSA: long straights and chicanes.
    ctrl = [(100, 60), (250, 60), (300, 100), (350, 60), (560, 60), (600, 120), (600, 360),
            (560, 410), (420, 410), (370, 370), (320, 410), (100, 410), (50, 360), (50, 110)]
    c = Course("montsa", "MONTSA", ctrl, 54)
    c.set_start(180, 60)
    c.set_checkpoint(470, 410)
    hazard_across(c, 460, 60, "lower")
    hazard_across(c, 200, 410, "upper")
    c.elements += [label(280, 220, "MONTSA"), label(260, 240, "Monte Carlo")]
    cs.append(c)

    # 8 SUOLISTO: the intestines, long, narrow and winding.
    ctrl = []
    rows = [45, 115, 185, 255, 325, 395]
    for k, y in enumerate(rows):
        xs = (150, 560) if k % 2 == 0 else (560, 150)
        ctrl += [(xs[0], y), ((xs[0] + xs[1]) / 2, y), (xs[1], y)]
        if k + 1 < len(rows):
            ux = 595 if k % 2 == 0 else 115
            ctrl.append((ux, (y + rows[k + 1]) / 2))
    ctrl += [(60, 380), (30, 300), (30, 160), (60, 75)]
    c = Course("difi", "SUOLISTO", ctrl, 32, step=15.0)
    c.set_start(300, 45)
    c.set_checkpoint(30, 230)
    c.elements += [label(76, 222, "S"), label(76, 232, "U"), label(76, 242, "O")]
    cs.append(c)

    # 9 WATER WORLD: large stretches of water.
    c = Course("water", "WATER WORLD", stadium(320, 232, 120, 140), 76)
    c.set_start(300, 92)
    c.set_checkpoint(320, 372)
    patches = [(420, 92, 1), (250, 372, -1), (580, 232, -1)]
    for px, py, side in patches:
        i = c.index_near(px, py)
        p, n = c.centre[i], normals(c.centre)[i]
        q = (p[0] + side * n[0] * 20, p[1] + side * n[1] * 20)
        horizontal = abs(n[1]) > abs(n[0])
        cols, rows_ = (10, 3) if horizontal else (3, 10)
        c.elements += water_patch(round(q[0] - 4 * cols), round(q[1] - 4 * rows_), cols, rows_)
        c.line_offsets.append((p[0], p[1], 90, -side * 20))
    c.elements += water_patch(276, 205, 11, 1) + [label(276, 250, "WATER WORLD")]
    cs.append(c)

    # 10 VAUHTIA!!!: long straights, few bends.
    c = Course("cool", "VAUHTIA!!!", rounded_rect(45, 45, 595, 415, 90), 60)
    c.set_start(320, 45)
    c.set_checkpoint(320, 415)
    c.elements += [label(280, 220, "VAUHTIA!!!"), label(264, 240, "kaasu pohjaan")]
    cs.append(c)

    # 11 OVAL-2: a tighter oval with hazards across the road.
    c = Course("jammu", "OVAL-2", stadium(320, 232, 150, 105), 50)
    c.set_start(320, 127)
    c.set_checkpoint(320, 337)
    half = c.width // 2
    for hx, hy, side in [(250, 127, 1), (400, 127, -1), (250, 337, -1), (400, 337, 1)]:
        top, bottom = hy - half + 1, hy + half - 1
        if side > 0:   # the lower half of the road
            c.elements.append("hazard %d %d %d" % (hx, bottom - 1, hy + 2))
        else:          # the upper half
            c.elements.append("hazard %d %d %d" % (hx, hy - 2, top + 2))
        c.line_shifts.append((hx, hy, 60, 0, -side * 12))
    c.elements += [label(296, 225, "OVAL-2"), label(264, 240, "varo salamia")]
    cs.append(c)

    # 12 SOITIN: a guitar, body on the left and the neck to the right.
    ctrl = [(330, 205), (460, 205), (560, 200), (600, 230), (560, 260), (460, 255), (330, 255),
            (300, 330), (230, 300), (150, 380), (50, 330), (40, 230), (60, 120), (150, 70),
            (230, 150), (300, 120)]
    c = Course("guitar", "SOITIN", ctrl, 36)
    c.set_start(400, 205)
    c.set_checkpoint(45, 230)
    # the strings: bars across the neck
    hazard_across(c, 500, 205, "lower", 4, 8)
    hazard_across(c, 480, 255, "upper", 4, 8)
    c.elements += [label(130, 222, "SOITIN"), label(152, 238, "\\x0e"), label(300, 170, "hevi")]
    cs.append(c)
    return cs


def cap(a, b, n=4):
    """Points of the half circle from a to b, turning clockwise on the screen."""
    cx, cy = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
    vx, vy = a[0] - cx, a[1] - cy
    pts = []
    for k in range(1, n):
        t = math.pi * k / n
        pts.append((cx + vx * math.cos(t) - vy * math.sin(t), cy + vx * math.sin(t) + vy * math.cos(t)))
    return pts


def ctrl_mid(a, b):
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)


def main():
    wanted = set(sys.argv[1:])
    for c in courses():
        if wanted and c.stem not in wanted:
            continue
        with open(os.path.join(OUT, c.stem + ".txt"), "w") as f:
            f.write(c.source())
        with open(os.path.join(OUT, c.stem + ".line"), "w") as f:
            f.write(c.racing_line())
        print(c.stem)


if __name__ == "__main__":
    main()
