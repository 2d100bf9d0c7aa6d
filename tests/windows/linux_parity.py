#!/usr/bin/env python3
"""Renders the same input through the Linux and the Windows module with the
host tool and checks that the two outputs agree to float rounding.

Both builds compile the same code with the same flags (no fast-math, no FP
contraction); what may differ is the C runtime's maths (exp, tanh, sin ...),
which is correct to an ulp or so on both. A real fault (a stage skipped, a
wrong sample rate, a parameter not applied) shows as differences many orders
of magnitude larger than the bound below.

Exits 77 (skipped) when the Linux build is not there; a CI run (CI=true) fails instead.
"""
import argparse
import math
import os
import re
import struct
import subprocess
import sys


def host_runner():
    """The program put in front of the tool, as one path: the build folder may hold spaces."""
    runner = os.environ.get("KIRVANE_HOST_RUNNER", "")
    return [runner] if runner else []


SKIP = 77


def skip(reason):
    ci = os.environ.get("CI", "")
    if ci and ci.lower() not in ("0", "false"):
        sys.exit(f"FAILED: {reason}, and a CI run (CI={ci}) may not skip the parity check")
    print(f"skipped: {reason}")
    sys.exit(SKIP)
RATE = 48000
# Largest sample difference allowed between the two renders (about -100 dBFS).
MAX_SAMPLE_DIFF = 1.0e-5
# Largest difference of the printed peak, RMS and loudness levels, in dB.
MAX_LEVEL_DIFF_DB = 0.01

SETTINGS = [
    ("mid", ["--set", "Type=MID", "--set", "Drive=55"]),
    ("open-cab", ["--set", "Type=OPEN", "--set", "Drive=70", "--set", "Cab=on", "--set", "Tone=35"]),
    ("boost-blend", ["--set", "Type=BOOST", "--set", "Drive=85", "--set", "Mix=60", "--set", "Clean=30",
                     "--set", "Input=+6", "--set", "Output=-3"]),
]


def write_input(path, seconds=3.0):
    """A plucked-string-like stereo phrase: decaying harmonics, a few notes, some silence."""
    notes = [(0.00, 82.41), (0.45, 110.0), (0.90, 146.83), (1.35, 196.0), (1.80, 98.0)]
    frames = int(RATE * seconds)
    left, right = [], []
    for i in range(frames):
        t = i / RATE
        v = 0.0
        for start, freq in notes:
            if t >= start:
                age = t - start
                env = math.exp(-3.0 * age) * min(1.0, age * 400.0)
                v += env * sum(math.sin(2 * math.pi * freq * k * age) / k ** 1.3 for k in range(1, 7))
        v *= 0.18
        left.append(v)
        right.append(0.9 * v)
    data = b"".join(struct.pack("<ff", l, r) for l, r in zip(left, right))
    fmt = struct.pack("<HHIIHH", 3, 2, RATE, RATE * 8, 8, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav_float(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path}: not a WAV file"
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif cid == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    channels, bits = fmt[1], fmt[5]
    assert bits == 32, f"{path}: {bits}-bit"
    samples = struct.unpack(f"<{len(body) // 4}f", body)
    return [samples[c::channels] for c in range(channels)]


def render(runner, tool, plugin, wav_in, wav_out, settings):
    cmd = runner + [tool, "render", "--plugin", plugin, "--in", wav_in, "--out", wav_out, "--block", "256", *settings]
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {proc.returncode}\n{proc.stdout}{proc.stderr}")
    line = re.search(r"^output: .*$", proc.stdout, re.M)
    assert line, proc.stdout
    return line.group(0)


def level_numbers(line):
    return [float(x) for x in re.findall(r"(?:peak|rms|integrated) (-?[\d.]+) (?:dBFS|LUFS)", line)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--windows-tool", required=True)
    ap.add_argument("--windows-plugin", required=True)
    ap.add_argument("--linux-build", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    linux_tool = os.path.join(a.linux_build, "tools/host/kirvane_host_artefacts/Release/kirvane_host")
    linux_plugin = os.path.join(a.linux_build, "Kirvane_artefacts/Release/VST3/Tavelorn Kirvane.vst3")
    if not (os.access(linux_tool, os.X_OK) and os.path.isdir(linux_plugin)):
        skip(f"no Linux build in {a.linux_build}: nothing to compare with")

    os.makedirs(a.out, exist_ok=True)
    wav_in = os.path.join(a.out, "input.wav")
    write_input(wav_in)
    runner = host_runner()

    failures = []
    for name, settings in SETTINGS:
        lin_wav, win_wav = os.path.join(a.out, f"{name}-linux.wav"), os.path.join(a.out, f"{name}-windows.wav")
        lin_line = render([], linux_tool, linux_plugin, wav_in, lin_wav, settings)
        win_line = render(runner, a.windows_tool, a.windows_plugin, wav_in, win_wav, settings)
        lin, win = read_wav_float(lin_wav), read_wav_float(win_wav)
        assert len(lin) == len(win) and all(len(x) == len(y) for x, y in zip(lin, win)), name
        diff = max(abs(x - y) for lc, wc in zip(lin, win) for x, y in zip(lc, wc))
        peak = max(abs(x) for ch in lin for x in ch)
        level_diff = max(abs(x - y) for x, y in zip(level_numbers(lin_line), level_numbers(win_line)))
        print(f"{name}:\n  linux   {lin_line}\n  windows {win_line}\n"
              f"  largest sample difference {diff:.3g} (output peak {peak:.3g}), largest level difference "
              f"{level_diff:.3g} dB")
        if peak < 0.01:
            failures.append(f"{name}: silent output")
        if diff > MAX_SAMPLE_DIFF or level_diff > MAX_LEVEL_DIFF_DB:
            failures.append(f"{name}: Windows and Linux renders differ by {diff:.3g} ({level_diff:.3g} dB)")
    if failures:
        sys.exit("\n".join(failures))
    print("Windows and Linux renders agree")


if __name__ == "__main__":
    main()
