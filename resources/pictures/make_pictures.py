#!/usr/bin/env python3
"""Draws the editor's pictures: the dusk scene and the sun at 1x and 2x, and the
maker's white wordmark. Everything is procedural, computed in face units (the
960 x 600 design), so the 2x pictures are drawn at 2x, not enlarged.

    python3 resources/pictures/make_pictures.py        # writes next to this script

Needs numpy and Pillow (Debian: python3-numpy, python3-pil). The outputs are
committed; the build does not run this script.
"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = os.path.join(HERE, "..", "fonts")

ACCENT = np.array([255, 107, 53], dtype=np.float64)  # the palette's accent
HORIZON = 272.0  # face y of the horizon; the road vanishes at (480, HORIZON)
SUN = (480.0, 257.0, 31.0)  # centre and radius of the setting sun
SUPERSAMPLE = int(os.environ.get("SUPERSAMPLE", "3"))


# ---- noise ------------------------------------------------------------------
def _hash(ix, iy, seed):
    h = (ix.astype(np.int64) * 374761393 + iy.astype(np.int64) * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h = h ^ (h >> 16)
    return (h & 0xFFFF) / 65535.0


def value_noise(x, y, seed):
    ix, iy = np.floor(x), np.floor(y)
    fx, fy = x - ix, y - iy
    ux, uy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a = _hash(ix, iy, seed)
    b = _hash(ix + 1, iy, seed)
    c = _hash(ix, iy + 1, seed)
    d = _hash(ix + 1, iy + 1, seed)
    return (a + (b - a) * ux) + ((c + (d - c) * ux) - (a + (b - a) * ux)) * uy


def fbm(x, y, seed, octaves=5):
    total, amp, norm = 0.0, 0.5, 0.0
    for o in range(octaves):
        total = total + amp * value_noise(x, y, seed + 17 * o)
        norm += amp
        x, y, amp = x * 2.03, y * 2.03, amp * 0.5
    return total / norm


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def mix(a, b, t):
    t = np.asarray(t)[..., None] if np.ndim(t) else t
    return a + (b - a) * t


def ramp(t, stops):
    """Colour along sorted (position, rgb) stops."""
    t = np.clip(t, stops[0][0], stops[-1][0])
    out = np.zeros(t.shape + (3,))
    for (p0, c0), (p1, c1) in zip(stops[:-1], stops[1:]):
        sel = (t >= p0) & (t <= p1)
        k = ((t[sel] - p0) / (p1 - p0))[:, None]
        out[sel] = np.array(c0) + (np.array(c1) - np.array(c0)) * k
    return out


# ---- the scene --------------------------------------------------------------
def ridge_far(X):
    """Distant range: low in the middle where the sun sets, higher to the sides."""
    side = np.clip((np.abs(X - 480.0) - 70.0) / 410.0, 0.0, 1.0)
    return HORIZON - (6.0 + 52.0 * side ** 1.3) * (0.75 + 0.5 * fbm(X / 55.0, 0.3, 11, 4)) * smoothstep(0.0, 0.15, side + 0.02)


def ridge_near(X):
    """Mesas on both flanks, flat-topped with steep sides."""
    d = np.abs(X - 480.0)
    body = smoothstep(170.0, 260.0, d)
    steps = np.where(d > 360.0, 1.0, 0.78) * (0.9 + 0.2 * fbm(X / 23.0, 4.1, 23, 3))
    return HORIZON + 6.0 - (92.0 * body * steps)


def sky(X, Y):
    t = (Y - 40.0) / (HORIZON - 40.0)
    warm = ramp(t, [(0.0, (9, 8, 22)), (0.32, (22, 15, 44)), (0.58, (58, 24, 62)), (0.78, (132, 42, 58)),
                    (0.92, (218, 86, 52)), (1.0, (255, 150, 86))])
    cool = ramp(t, [(0.0, (8, 8, 20)), (0.40, (18, 14, 38)), (0.70, (44, 22, 54)), (0.90, (96, 38, 62)),
                    (1.0, (150, 62, 66))])
    w = np.exp(-((X - 480.0) / 360.0) ** 2)
    c = mix(cool, warm, w)

    # Stars fade out toward the glow.
    sx, sy = X / 3.1, Y / 3.1
    cell = _hash(np.floor(sx), np.floor(sy), 5)
    fx, fy = sx - np.floor(sx) - 0.5, sy - np.floor(sy) - 0.5
    star = (cell > 0.985) * np.exp(-(fx * fx + fy * fy) / 0.012) * (0.4 + 0.6 * _hash(np.floor(sx), np.floor(sy), 9))
    star *= 1.0 - smoothstep(0.15, 0.55, t)
    return c + star[..., None] * np.array([190.0, 190.0, 215.0])


def clouds(X, Y):
    """Thin cloud streaks lit from below by the sunken sun: colour and coverage."""
    # Thin cloud streaks lit from below by the sunken sun.
    streak = np.zeros_like(X)
    for yc, thick, seed, amount in ((196.0, 7.0, 31, 0.75), (223.0, 5.0, 37, 0.85), (243.0, 3.5, 41, 0.6)):
        n = fbm(X / 150.0, Y / 9.0, seed, 5)
        band = np.exp(-((Y - yc - 6.0 * (fbm(X / 240.0, 0.7, seed + 5, 3) - 0.5)) / thick) ** 2)
        streak = np.maximum(streak, amount * band * smoothstep(0.42, 0.7, n))
    lit = np.exp(-((X - 480.0) / 260.0) ** 2)
    cloud_under = mix(np.array([48.0, 22.0, 48.0]), np.array([255.0, 128.0, 80.0]), 0.25 + 0.65 * lit * smoothstep(150.0, 250.0, Y))
    return cloud_under, streak


def sky_with_clouds(X, Y):
    colour, cover = clouds(X, Y)
    return mix(sky(X, Y), colour, cover)


def sun_disc(X, Y):
    """The sun's colour and coverage, and its glow, over the sky."""
    cx, cy, r = SUN
    d = np.hypot(X - cx, Y - cy)
    cover = smoothstep(r + 0.8, r - 0.8, d)
    limb = np.clip(d / r, 0.0, 1.0)
    core = mix(np.array([255.0, 244.0, 214.0]), np.array([255.0, 150.0, 84.0]), limb ** 2.2)
    # Cooler bands where the air is thick near the horizon.
    core = core * (1.0 - 0.10 * smoothstep(0.55, 1.0, np.sin((Y - cy) * 0.55) * 0.5 + 0.5) * smoothstep(cy - 5.0, cy + 20.0, Y))[..., None]
    glow = 0.85 * np.exp(-((d - r).clip(0.0) / 16.0) ** 1.4) * (1.0 - cover)
    return core, cover, glow


def ground(X, Y):
    z = np.maximum(Y - HORIZON, 0.05)
    depth = 30.0 / z  # distance along the plain, in arbitrary units
    u = (X - 480.0) / z
    t = smoothstep(0.0, 272.0, Y - HORIZON)

    base = ramp(t, [(0.0, (92, 40, 50)), (0.06, (58, 28, 40)), (0.3, (30, 16, 28)), (1.0, (11, 8, 14))])
    # Dune ripples on the plain, stretched by perspective.
    ripple = fbm(u * 0.9, depth * 1.4, 53, 4)
    base = base * (0.86 + 0.28 * ripple)[..., None]
    # Warm light of the horizon glow on the plain.
    glow = np.exp(-((X - 480.0) / 300.0) ** 2) * np.exp(-(Y - HORIZON) / 55.0)
    base = base + (glow * 0.55)[..., None] * ACCENT * 0.55

    # The road runs straight to the vanishing point under the sun.
    half = 0.82 * z
    road = smoothstep(half + 0.6, half - 0.6, np.abs(X - 480.0))
    asphalt = ramp(t, [(0.0, (70, 36, 46)), (0.2, (30, 20, 30)), (1.0, (14, 12, 18))])
    # A mirage close to the horizon mirrors the glowing sky.
    mirage = np.exp(-(Y - HORIZON) / 14.0)
    mirrored = sky_with_clouds(X, np.clip(2.0 * HORIZON - Y, 40.0, HORIZON))
    asphalt = mix(asphalt, mirrored, 0.75 * mirage)
    # Centre dashes and edge lines, dim and warm.
    dash = (np.mod(depth * 14.0, 1.0) < 0.42) * smoothstep(0.035 * z + 0.55, 0.035 * z - 0.1, np.abs(X - 480.0))
    edge = smoothstep(0.03 * z + 0.7, 0.0, np.abs(np.abs(X - 480.0) - 0.76 * z))
    dash = dash * smoothstep(6.0, 24.0, z)
    paint = np.maximum(dash, edge) * (0.25 + 0.35 * np.exp(-(Y - HORIZON) / 120.0))
    asphalt = mix(asphalt, np.array([255.0, 170.0, 110.0]), paint * 0.6)
    c = mix(base, asphalt, road)

    # Darker flanks so the knobs and their texts stand out.
    flank = smoothstep(150.0, 470.0, np.abs(X - 480.0))
    return c * (1.0 - 0.45 * flank)[..., None]


def scene(X, Y, with_sun):
    c = sky(X, Y)
    if with_sun:
        core, cover, glow = sun_disc(X, Y)
        c = mix(c, core, cover) + (glow[..., None] * ACCENT * 0.9)
    # The cloud streaks pass in front of the sun.
    cloud, cloud_cover = clouds(X, Y)
    c = mix(c, cloud, cloud_cover)
    far = ridge_far(X)
    far_col = mix(np.array([104.0, 44.0, 66.0]), np.array([170.0, 70.0, 62.0]),
                  np.exp(-((X - 480.0) / 300.0) ** 2) * 0.7)
    far_col = far_col * (0.9 + 0.2 * fbm(X / 9.0, Y / 9.0, 61, 3))[..., None]
    far_cover = smoothstep(far - 0.5, far + 0.5, Y) * (Y < HORIZON + 1.0)
    c = mix(c, far_col, far_cover)

    near = ridge_near(X)
    # The mesas stand on the plain just short of the horizon.
    near_cover = smoothstep(near - 0.5, near + 0.5, Y) * smoothstep(HORIZON + 6.5, HORIZON + 5.5, Y)
    near_col = np.broadcast_to(np.array([30.0, 16.0, 32.0]), X.shape + (3,)).copy()
    shade = fbm(X / 14.0, Y / 30.0, 71, 4)
    near_col = near_col * (0.75 + 0.5 * shade)[..., None]
    # Rim light along the mesa tops from the glow behind.
    rim = np.exp(-np.clip(Y - near, 0.0, None) / 1.6) * np.exp(-((np.abs(X - 480.0) - 170.0) / 260.0) ** 2)
    near_col = near_col + (rim * 0.8)[..., None] * ACCENT
    g = ground(X, Y)
    below = smoothstep(HORIZON - 0.5, HORIZON + 0.5, Y)
    c = mix(c, g, below)
    c = mix(c, near_col, near_cover)

    # Gentle vignette toward the corners.
    v = 1.0 - 0.35 * (((X - 480.0) / 480.0) ** 2) * smoothstep(120.0, 544.0, Y) - 0.25 * smoothstep(430.0, 544.0, Y)
    return c * v[..., None]


def render(x0, y0, w, h, scale, with_sun):
    pw, ph = int(round(w * scale)), int(round(h * scale))
    out = np.zeros((ph, pw, 3))
    offsets = (np.arange(SUPERSAMPLE) + 0.5) / SUPERSAMPLE
    cols = np.arange(pw)
    for row0 in range(0, ph, 64):
        rows = np.arange(row0, min(row0 + 64, ph))
        acc = np.zeros((len(rows), pw, 3))
        for oy in offsets:
            for ox in offsets:
                X = x0 + (cols[None, :] + ox) / scale + 0 * rows[:, None]
                Y = y0 + (rows[:, None] + oy) / scale + 0 * cols[None, :]
                acc += scene(X, Y, with_sun)
        out[rows] = acc / SUPERSAMPLE ** 2
    # A touch of grain keeps the JPEG gradients from banding.
    rng = np.random.default_rng(7 + int(scale))
    out += rng.normal(0.0, 0.8, out.shape)
    return Image.fromarray(np.clip(np.round(out), 0, 255).astype(np.uint8), "RGB")


# ---- the wordmark ---------------------------------------------------------
def wordmark():
    """White "KEL SAMPLES" with a small wave mark, on transparent, 987 x 101."""
    W, H, K = 987, 101, 4
    mask = Image.new("L", (W * K, H * K), 0)
    d = ImageDraw.Draw(mask)

    # The mark: a ring holding one period of a wave.
    cy, r = H * K / 2, 46 * K
    cx = r + 2 * K
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    d.ellipse((cx - r + 11 * K, cy - r + 11 * K, cx + r - 11 * K, cy + r - 11 * K), fill=0)
    pts = []
    for i in range(61):
        t = i / 60.0
        x = cx - 24 * K + 48 * K * t
        y = cy - 13 * K * np.sin(2 * np.pi * t)
        pts.append((x, y))
    d.line(pts, fill=255, width=9 * K, joint="curve")
    for p in (pts[0], pts[-1]):
        d.ellipse((p[0] - 4.5 * K, p[1] - 4.5 * K, p[0] + 4.5 * K, p[1] + 4.5 * K), fill=255)

    font = ImageFont.truetype(os.path.join(FONTS, "DMSans-Bold.ttf"), 92 * K)
    text = "KEL SAMPLES"
    x = cx + r + 34 * K
    tracking = 14 * K
    top = font.getbbox("K")[1]
    cap = font.getbbox("K")[3] - top
    y = cy - cap / 2 - top
    for ch in text:
        d.text((x, y), ch, font=font, fill=255)
        x += font.getlength(ch) + tracking
    right = x - tracking
    if right > W * K:
        sys.exit("wordmark text does not fit: %d > %d" % (right / K, W))

    alpha = mask.resize((W, H), Image.LANCZOS)
    white = Image.new("RGBA", (W, H), (255, 255, 255, 0))
    white.putalpha(alpha)
    return white


def main():
    out = HERE
    if "--preview" in sys.argv:
        render(0.0, 40.0, 960.0, 504.0, 1, False).save("/tmp/scene-preview.png")
        render(384.0, 168.0, 192.0, 108.0, 2, True).save("/tmp/sun-preview.png")
        return
    for k in (1, 2):
        render(0.0, 40.0, 960.0, 504.0, k, False).save(os.path.join(out, "scene@%dx.jpg" % k),
                                                        quality=90, subsampling=0, optimize=True)
        render(384.0, 168.0, 192.0, 108.0, k, True).save(os.path.join(out, "sun@%dx.jpg" % k),
                                                          quality=92, subsampling=0, optimize=True)
    wordmark().save(os.path.join(out, "kel-samples-wordmark-white.png"), optimize=True)


if __name__ == "__main__":
    main()
