#!/usr/bin/env python3
"""Writes the outline of the product word TAVELORN as SVG path data (stdout).

Heavy geometric capitals between y 18 (cap top) and 52 (baseline), round letters
overshooting by 0.7; x from 27 to 333, so the word centres on 180 in path units.
The V's counter ends in a round bowl that holds the logo's dot at (119.38, 36.67).
Curves are written as short line segments, so the data is plain M/L/Z.
Contours that are holes run the other way round from their letter's outline.
"""
import math

TOP, BASE = 18.0, 52.0
DOT = (119.38, 36.67)
BOWL = 7.6  # radius of the V's bowl around the dot


def arc(cx, cy, r, a0, a1, steps):
    # Points on a circle, angles in degrees, y downward.
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def ellipse(cx, cy, rx, ry, clockwise, steps=48):
    pts = [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps))
           for i in range(steps)]
    return pts if clockwise else pts[::-1]


def line_circle(p, q, c, r):
    # First intersection of segment p->q with the circle, walking from p.
    dx, dy = q[0] - p[0], q[1] - p[1]
    fx, fy = p[0] - c[0], p[1] - c[1]
    a = dx * dx + dy * dy
    b = 2 * (fx * dx + fy * dy)
    cc = fx * fx + fy * fy - r * r
    t = (-b - math.sqrt(b * b - 4 * a * cc)) / (2 * a)
    return (p[0] + t * dx, p[1] + t * dy)


contours = []

# T
contours.append([(27, TOP), (60, TOP), (60, 27), (48, 27), (48, BASE), (39, BASE), (39, 27), (27, 27)])

# A with a triangular counter
contours.append([(62, BASE), (76, TOP), (86, TOP), (100, BASE), (90.4, BASE), (87.6, 45), (74.4, 45), (71.6, BASE)])
contours.append([(81, 27.5), (85.2, 38.5), (76.8, 38.5)][::-1])

# V whose counter ends in a bowl around the dot
vx0, vx1 = DOT[0] - 20.5, DOT[0] + 20.5
inner_l, inner_r = (vx0 + 10.5, TOP), (vx1 - 10.5, TOP)
tip = (DOT[0], BASE + 4)
hit_l = line_circle(inner_l, tip, DOT, BOWL)
hit_r = line_circle(inner_r, tip, DOT, BOWL)
a_l = math.degrees(math.atan2(hit_l[1] - DOT[1], hit_l[0] - DOT[0]))
a_r = math.degrees(math.atan2(hit_r[1] - DOT[1], hit_r[0] - DOT[0]))
# from the left hit round the bottom (decreasing angle) to the right hit
bowl = arc(DOT[0], DOT[1], BOWL, a_l, a_r - 360 if a_r > a_l else a_r, 24)
v = [(vx0, TOP), inner_l] + bowl + [inner_r, (vx1, TOP), (DOT[0] + 5, BASE), (DOT[0] - 5, BASE)]
contours.append(v)

# E, L, O, R, N share the rest of the width up to 333 with even gaps.
widths = {"E": 32.0, "L": 29.0, "O": 38.0, "R": 33.0, "N": 35.0}
gap = (333.0 - vx1 - sum(widths.values())) / 5
x = vx1 + gap
w = widths["E"]
contours.append([(x, TOP), (x + w, TOP), (x + w, 26.5), (x + 9.5, 26.5), (x + 9.5, 30.8), (x + w - 3, 30.8),
                 (x + w - 3, 39.2), (x + 9.5, 39.2), (x + 9.5, 43.5), (x + w, 43.5), (x + w, BASE), (x, BASE)])

# L
x += w + gap
w = widths["L"]
contours.append([(x, TOP), (x + 9.5, TOP), (x + 9.5, 43.5), (x + w, 43.5), (x + w, BASE), (x, BASE)])

# O
x += w + gap
w = widths["O"]
ocx, ocy = x + w / 2, (TOP + BASE) / 2
contours.append(ellipse(ocx, ocy, w / 2, 17.7, True))
contours.append(ellipse(ocx, ocy, w / 2 - 9.6, 8.4, False))

# R
x += w + gap
w = widths["R"]
bcx, bcy, br = x + w - 13.0, 28.75, 10.75
contours.append([(x, BASE), (x, TOP), (bcx, TOP)] + arc(bcx, bcy, br, -90, 90, 16)[1:]
                + [(x + w, BASE), (x + w - 10.5, BASE), (x + 12.5, 39.5), (x + 9.5, 39.5), (x + 9.5, BASE)])
contours.append(([(x + 9.5, 26), (bcx, 26)] + arc(bcx, bcy, 2.75, -90, 90, 8)[1:] + [(x + 9.5, 31.5)])[::-1])

# N
x += w + gap
x0, x1 = x, x + widths["N"]
contours.append([(x0, BASE), (x0, TOP), (x0 + 9.5, TOP), (x1 - 9.5, 36), (x1 - 9.5, TOP), (x1, TOP), (x1, BASE),
                 (x1 - 9.5, BASE), (x0 + 9.5, 34), (x0 + 9.5, BASE)])

out = []
for c in contours:
    out.append("M" + " L".join(f"{px:.2f} {py:.2f}" for px, py in c) + " Z")
print(" ".join(out))
