#!/usr/bin/env python3
"""Makes the Cabinet's six speaker-model tables (effects/cabinet/CabinetModelTable.cpp).

Each model is a list of rows (p, q), one per tap t = 1..N: at loudness level L
tap t weighs the delay line's entry t by q * L + p.

What is fixed for every model: the tap count, the opening rows t = 1..6 and
the last row, the sum of p and the sum of q over all taps, the shape (main-lobe
peak and where p first turns negative, no |p| above 0.66 after tap 20) and the
size of the level slopes (largest |q| overall 1.24 at tap 9 of model 1,
largest in model 3 at tap 4, smaller beyond the first dozen taps). The rows in
between are designed here.

Method, per model (plain Python, no libraries):
1. A shape for the free taps: a sum of damped resonances, A * exp(-(t - 6) / tau)
   * sin(w * (t - 6) + phase), whose pitches and decays follow the cabinet's
   name: the stack tight and bright, the vintage cab mid-forward, the boutique
   cab smooth, the large cab deep with a long ring, the small cab boxy and
   short, the bass cab with a long main lobe and low resonances.
   The difference to the last opening row dies away over a few taps, so the
   shape joins the opening without a step.
2. Towards the last tap the shape is faded out and blended into the fixed last
   row, so the tail ends on it without a jump.
3. The free taps get one correction shaped like a smooth bump that starts at
   the end of the main lobe, A * x * exp(1 - x) with x = (t - start) / width,
   scaled so the sum over all taps equals the fixed sum exactly (the
   after-lobe dip every model has). The slopes are made the same way from
   their own resonance and bump; model 1's tap 9 slope is pinned to -1.24.
4. Every constraint is checked before anything is written; the script fails
   rather than writing a table that breaks one. tests/effects checks the
   committed table again.

Run from the repository root: python3 resources/cabinet/make_cab_models.py
The build uses the committed output only.
"""

import math
import os
import sys

OUTPUT = os.path.join("effects", "cabinet", "CabinetModelTable.cpp")

# name, taps, fixed rows {tap: (p, q)} as decimal strings, sum p, sum q
FIXED = [
    ("HPStack", 82, {
        1: ("1.29550482", "0.197138721"), 2: ("1.4230257", "0.305995055"),
        3: ("1.28728196", "0.231683335"), 4: ("0.885537843", "0.142632562"),
        5: ("0.371290549", "0.00150040944"), 6: ("-0.121509594", "-0.327762736"),
        82: ("0.0855796078", "-0.0348251431")}, "-1.81366", "-5.1908"),
    ("Vintage", 82, {
        1: ("1.3169825", "-0.081406165"), 2: ("1.47229017", "-0.27680279"),
        3: ("1.30410109", "-0.356291134"), 4: ("0.817662105", "-0.268087823"),
        5: ("0.198688725", "-0.111055172"), 6: ("-0.391159091", "0.12630622"),
        82: ("-0.164416435", "-0.0231469195")}, "-5.33354", "3.44233"),
    ("Boutiqe", 82, {
        1: ("1.30406585", "-0.0141062219"), 2: ("1.09350974", "0.344780447"),
        3: ("0.522855101", "0.842258428"), 4: ("-0.000181262607", "1.02446538"),
        5: ("-0.349436998", "0.840947096"), 6: ("-0.530680484", "0.492311693"),
        82: ("-0.00523671715", "0.0706879806")}, "-3.15554", "-3.06341"),
    ("Large C", 82, {
        1: ("1.31819681", "0.00362521701"), 2: ("1.37738284", "0.141345961"),
        3: ("1.09957637", "0.331995818"), 4: ("0.620253589", "0.37476042"),
        5: ("0.129261944", "0.247026556"), 6: ("-0.28927985", "0.132891683"),
        82: ("-0.051080415", "0.0179607153")}, "-5.67524", "-1.25621"),
    ("Small C", 82, {
        1: ("1.42133071", "-0.182709038"), 2: ("1.47209686", "-0.279540096"),
        3: ("1.34648011", "-0.471783436"), 4: ("0.82133804", "-0.4106019"),
        5: ("0.216280571", "-0.260624427"), 6: ("-0.303067161", "-0.100676484"),
        82: ("0.0608083164", "-0.0290950079")}, "-4.55106", "-0.0364834"),
    ("BassAmp", 81, {
        1: ("1.35472031", "0.00220914099"), 2: ("1.63534208", "-0.114062327"),
        3: ("1.82334576", "-0.426471947"), 4: ("1.86156386", "-0.767441879"),
        5: ("1.67332739", "-0.951619973"), 6: ("1.25054131", "-0.984104335"),
        81: ("-0.131834588", "0.0665745444")}, "-6.58778", "0.973236"),
]

# Designed rows that are pinned before the fit (decimal strings).
PINNED = {
    1: {9: (None, "-1.24")},                 # the largest slope of all
    6: {7: ("0.78", None), 8: ("0.31", None)},  # the bass cab's main lobe runs on to tap 8
}

# Per model: resonances of p and of q as (amplitude, period in taps, decay in taps, phase),
# and the correction bumps (start tap, width in taps) for p and for q.
VOICING = {
    1: dict(p_res=[(0.30, 9.0, 11.0, 1.2), (0.10, 4.6, 6.0, 0.3)], p_bump=(5.0, 5.0),
            q_res=[(0.35, 10.0, 12.0, 2.0)], q_bump=(5.5, 2.2)),
    2: dict(p_res=[(0.34, 12.0, 14.0, 0.9), (0.08, 6.0, 8.0, 2.0)], p_bump=(5.0, 6.0),
            q_res=[(0.30, 12.0, 12.0, 0.4)], q_bump=(5.0, 4.0)),
    3: dict(p_res=[(0.22, 14.0, 10.0, 1.0)], p_bump=(4.0, 5.0),
            q_res=[(0.25, 14.0, 10.0, 2.4)], q_bump=(6.0, 3.5)),
    4: dict(p_res=[(0.32, 18.0, 20.0, 1.1), (0.06, 7.0, 10.0, 0.5)], p_bump=(5.0, 7.0),
            q_res=[(0.20, 18.0, 18.0, 1.8)], q_bump=(6.0, 5.0)),
    5: dict(p_res=[(0.36, 10.0, 8.0, 1.0), (0.12, 5.0, 5.0, 2.5)], p_bump=(5.0, 4.0),
            q_res=[(0.28, 10.0, 8.0, 0.2)], q_bump=(6.0, 3.0)),
    6: dict(p_res=[(0.30, 24.0, 22.0, 0.7), (0.06, 9.0, 12.0, 1.5)], p_bump=(7.5, 3.8),
            q_res=[(0.30, 24.0, 20.0, 1.2)], q_bump=(6.0, 5.0)),
}

FADE_TAPS = 12  # taps over which the tail blends into the fixed last row
JOIN_TAPS = 2.5  # decay of the join to the opening rows


def resonance(t, amplitude, period, decay, phase):
    x = t - 6.0
    return amplitude * math.exp(-x / decay) * math.sin(2.0 * math.pi * x / period + phase)


def bump(t, start, width):
    if t <= start:
        return 0.0
    x = (t - start) / width
    return x * math.exp(1.0 - x)


def tail_shape(t, taps, last_value, resonances):
    value = sum(resonance(t, *r) for r in resonances)
    fade_from = taps - FADE_TAPS
    if t > fade_from:
        blend = (t - fade_from) / FADE_TAPS
        value = value * (1.0 - blend) + last_value * blend
    return value


def ascending_sum(values):
    total = 0.0
    for v in values:
        total = total + v
    return total


def fit_column(taps, fixed, pinned, target, resonances, bump_start, bump_width):
    """One column (p or q) for taps 1..taps: fixed and pinned entries kept, the
    rest shaped and then corrected by one bump so the ascending sum meets target."""
    column = [0.0] * (taps + 1)
    kept = dict(fixed)
    kept.update(pinned)
    free = [t for t in range(1, taps + 1) if t not in kept]
    for t, v in kept.items():
        column[t] = v
    # The shape joins the last kept row of the opening smoothly: the gap there
    # dies away over a few taps.
    anchor = max(t for t in kept if t < free[0])
    gap = kept[anchor] - tail_shape(anchor, taps, kept[taps], resonances)
    for t in free:
        column[t] = tail_shape(t, taps, kept[taps], resonances) + gap * math.exp(-(t - anchor) / JOIN_TAPS)
    basis = {t: bump(t, bump_start, bump_width) for t in free}
    weight = sum(basis.values())
    # Solve for the bump's scale, then trim the rounding of the double sum.
    for _ in range(4):
        missing = target - ascending_sum(column[1:])
        scale = missing / weight
        for t in free:
            column[t] = column[t] + scale * basis[t]
    return column


def build():
    models = []
    for index, (name, taps, fixed, sum_p, sum_q) in enumerate(FIXED, start=1):
        voice = VOICING[index]
        pinned = PINNED.get(index, {})
        fixed_p = {t: float(pq[0]) for t, pq in fixed.items()}
        fixed_q = {t: float(pq[1]) for t, pq in fixed.items()}
        pinned_p = {t: float(v[0]) for t, v in pinned.items() if v[0] is not None}
        pinned_q = {t: float(v[1]) for t, v in pinned.items() if v[1] is not None}
        p = fit_column(taps, fixed_p, pinned_p, float(sum_p), voice["p_res"], *voice["p_bump"])
        q = fit_column(taps, fixed_q, pinned_q, float(sum_q), voice["q_res"], *voice["q_bump"])
        models.append(dict(name=name, taps=taps, fixed=fixed, pinned=pinned, sum_p=sum_p, sum_q=sum_q,
                           p=p, q=q))
    return models


PEAK_TAP = {1: 2, 2: 2, 3: 1, 4: 2, 5: 2, 6: 4}
FIRST_NEGATIVE_TAP = {1: 6, 2: 6, 3: 4, 4: 6, 5: 6, 6: 9}


def sig(value, digits):
    return float("%.*g" % (digits, value))


def check(models):
    problems = []
    largest_q = max((abs(m["q"][t]), i, t) for i, m in enumerate(models, start=1) for t in range(1, m["taps"] + 1))
    if largest_q[1:] != (1, 9) or sig(largest_q[0], 3) != 1.24:
        problems.append("largest slope is %r, not 1.24 at tap 9 of model 1" % (largest_q,))
    for i, m in enumerate(models, start=1):
        taps, p, q = m["taps"], m["p"], m["q"]
        if sig(ascending_sum(p[1:]), 6) != float(m["sum_p"]):
            problems.append("model %d: sum p %r" % (i, ascending_sum(p[1:])))
        if sig(ascending_sum(q[1:]), 6) != float(m["sum_q"]):
            problems.append("model %d: sum q %r" % (i, ascending_sum(q[1:])))
        peak = max(range(1, taps + 1), key=lambda t: p[t])
        if peak != PEAK_TAP[i] or not 1.30 <= p[peak] <= 1.87:
            problems.append("model %d: peak %.4f at tap %d" % (i, p[peak], peak))
        first_negative = next(t for t in range(1, taps + 1) if p[t] < 0.0)
        if first_negative != FIRST_NEGATIVE_TAP[i]:
            problems.append("model %d: turns negative at tap %d" % (i, first_negative))
        late = max(abs(p[t]) for t in range(21, taps + 1))
        if late > 0.66:
            problems.append("model %d: |p| %.4f after tap 20" % (i, late))
        signs = {p[t] > 0.0 for t in range(first_negative, taps + 1)}
        if signs != {True, False}:
            problems.append("model %d: no lobes of both signs after the main lobe" % i)
        early_q = max(abs(q[t]) for t in range(1, 13))
        later_q = max(abs(q[t]) for t in range(13, taps + 1))
        if later_q >= early_q:
            problems.append("model %d: slopes beyond tap 12 not smaller (%.3f >= %.3f)" % (i, later_q, early_q))
        if i == 3 and max(range(1, taps + 1), key=lambda t: abs(q[t])) != 4:
            problems.append("model 3: largest slope not at tap 4")
    return problems


def literal(value):
    text = repr(value)
    return text if ("e" in text or "." in text) else text + ".0"


def write(models):
    lines = [
        "// Generated by resources/cabinet/make_cab_models.py; edit the script, not this file.",
        "",
        '#include "effects/cabinet/CabinetModels.h"',
        "",
        "namespace zevavorevi::tarnwick::fx_Cabinet {",
        "",
        "namespace {",
        "",
    ]
    for i, m in enumerate(models, start=1):
        lines.append("// %s: %d taps, sum p %s, sum q %s" % (m["name"], m["taps"], m["sum_p"], m["sum_q"]))
        lines.append("const CabModelRow model%dRows[%d] = {" % (i, m["taps"]))
        for t in range(1, m["taps"] + 1):
            if t in m["fixed"]:
                p_text, q_text = m["fixed"][t]
            else:
                pinned = m["pinned"].get(t, (None, None))
                p_text = pinned[0] if pinned[0] is not None else literal(m["p"][t])
                q_text = pinned[1] if pinned[1] is not None else literal(m["q"][t])
            lines.append("    {%s, %s}, // %d" % (p_text, q_text, t))
        lines.append("};")
        lines.append("")
    lines.append("} // namespace")
    lines.append("")
    lines.append("const CabModel cabModelTable[cabModelCount] = {")
    for i, m in enumerate(models, start=1):
        lines.append('    {"%s", %d, model%dRows},' % (m["name"], m["taps"], i))
    lines.append("};")
    lines.append("")
    lines.append("} // namespace zevavorevi::tarnwick::fx_Cabinet")
    lines.append("")
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    models = build()
    problems = check(models)
    if problems:
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1
    write(models)
    print("wrote", OUTPUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
