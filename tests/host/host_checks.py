#!/usr/bin/env python3
"""Checks of the built VST3 through the host tool, one check per ctest test.

usage: host_checks.py CHECK HOST_TOOL BUNDLE OUT_DIR
KIRVANE_HOST_RUNNER, when set, is put in front of the tool (for example a wine wrapper).
"""
import math
import os
import re
import struct
import subprocess
import sys
import zlib


def host_runner():
    """The program put in front of the tool, as one path: the build folder may hold spaces."""
    runner = os.environ.get("KIRVANE_HOST_RUNNER", "")
    return [runner] if runner else []


SKIP = 77


def skip(reason):
    """Locally a check that cannot run here is skipped; a CI run (CI=true) must run it, so there it fails."""
    ci = os.environ.get("CI", "")
    if ci and ci.lower() not in ("0", "false"):
        sys.exit(f"FAILED: {reason}, and a CI run (CI={ci}) may not skip this check")
    print(f"skipped: {reason}")
    sys.exit(SKIP)

# name, default text, text at 0, text at 1
PARAMETERS = [
    ("Drive", "40 %", "0 %", "100 %"),
    ("Tone", "50 %", "0 %", "100 %"),
    ("Body", "60 %", "0 %", "100 %"),
    ("Clean", "0 %", "0 %", "100 %"),
    ("Type", "MID", "MID", "BOOST"),
    ("Cab", "Off", "Off", "On"),
    ("Mix", "100 %", "0 %", "100 %"),
    ("Input", "0.0 dB", "-24.0 dB", "+24.0 dB"),
    ("Output", "0.0 dB", "-24.0 dB", "+24.0 dB"),
    ("Bypass", "Off", "Off", "On"),
]

PROGRAMS = [
    "Init", "Mid / Blues Boost", "Mid / Classic Crunch", "Mid / Warm Rhythm", "Mid / Singing Lead",
    "Open / Just Enough Gain", "Open / Chord Crunch", "Open / Edge Of Breakup", "Boost / Metal Tightener",
    "Boost / Tight Push", "Blend / Clean Under", "Blend / Bass Overdrive", "Cab / DI Crunch", "Cab / DI Lead",
    "Cab / Stack Chug", "Studio / Keys Grit",
]


def run(tool, *args, expect=0):
    runner = host_runner()
    proc = subprocess.run(runner + [tool, *args], capture_output=True, text=True, timeout=240)
    out = proc.stdout + proc.stderr
    if expect is not None and proc.returncode != expect:
        sys.exit(f"{' '.join(args)}: exit {proc.returncode}, wanted {expect}\n{out}")
    return proc.returncode, out


def parse_parameters(text):
    rows = re.findall(r'^\s+\[\d+\] (.+?) \| value ([\d.]+) "(.*?)" \| default ([\d.]+) "(.*?)" \| range "(.*?)" \.\. "(.*?)"',
                      text, re.M)
    return {r[0]: r for r in rows}, [r[0] for r in rows]


def read_wav_float(path):
    """Reads a 32-bit float WAV written by the tool; returns (rate, channels, frames)."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    assert bits == 32 and tag in (3, 0xFFFE), f"unexpected format tag {tag} bits {bits}"
    samples = struct.unpack(f"<{len(frames) // 4}f", frames)
    return rate, channels, [samples[c::channels] for c in range(channels)]


def check_info(tool, bundle, out):
    _, text = run(tool, "info", "--plugin", bundle)
    assert "plugin: Tavelorn Kirvane | maker Kel Samples | version 1.0.0 | category Fx|Distortion" in text, text
    assert "buses: in 2 ch, out 2 ch | midi in yes | midi out no | latency 0 | tail 0.05 s" in text, text
    params, order = parse_parameters(text)
    assert re.search(r"^parameters: 10$", text, re.M), text
    assert order == [p[0] for p in PARAMETERS], order
    for name, default, low, high in PARAMETERS:
        row = params[name]
        assert (row[4], row[5], row[6]) == (default, low, high), (name, row)
    programs = re.findall(r"^\s+program (\d+): (.*)$", text, re.M)
    assert [p[1] for p in programs] == PROGRAMS, programs


def check_render(tool, bundle, out):
    os.makedirs(out, exist_ok=True)
    wav = os.path.join(out, "render.wav")
    _, text = run(tool, "render", "--plugin", bundle, "--out", wav, "--seconds", "2", "--set", "Drive=70",
                  "--set", "Type=OPEN", "--set", "Cab=on", "--block", "333")
    rate, channels, data = read_wav_float(wav)
    assert rate == 48000 and channels == 2 and len(data[0]) == 96000, (rate, channels, len(data[0]))
    assert all(math.isfinite(s) and abs(s) <= 1.0 for ch in data for s in ch)
    assert max(abs(s) for s in data[0]) > 0.01, "silent output"
    assert re.search(r"^output: L peak -?[\d.]+ dBFS", text, re.M), text

    # The tool's own input is deterministic: a second render of it must match to the bit.
    again = os.path.join(out, "render-again.wav")
    run(tool, "render", "--plugin", bundle, "--out", again, "--seconds", "2", "--set", "Drive=70",
        "--set", "Type=OPEN", "--set", "Cab=on", "--block", "333")
    assert open(wav, "rb").read() == open(again, "rb").read(), "two renders of the same input differ"

    # A given WAV is read back in and processed at its own rate.
    fed = os.path.join(out, "render-fed.wav")
    _, text = run(tool, "render", "--plugin", bundle, "--in", wav, "--out", fed)
    rate2, _, data2 = read_wav_float(fed)
    assert rate2 == 48000 and len(data2[0]) == 96000


def check_state(tool, bundle, out):
    _, text = run(tool, "state", "--plugin", bundle, "--set", "Drive=71", "--set", "Type=BOOST",
                  "--set", "Input=-7.5", "--set", "Cab=on")
    assert "state round-trip OK (10 parameters)" in text, text

    os.makedirs(out, exist_ok=True)
    state = os.path.join(out, "saved.state")
    run(tool, "save-state", "--plugin", bundle, "--out", state, "--set", "Tone=25", "--set", "Output=+3.5")
    _, text = run(tool, "load-state", "--plugin", bundle, "--in", state)
    params, _ = parse_parameters(text)
    assert params["Tone"][2] == "25 %" and params["Output"][2] == "+3.5 dB", text


def check_errors(tool, bundle, out):
    os.makedirs(out, exist_ok=True)
    not_wav = os.path.join(out, "not-audio.wav")
    with open(not_wav, "w") as f:
        f.write("this is not audio")
    cases = [
        (["info", "--plugin", os.path.join(out, "missing.vst3")], "plug-in not found"),
        (["render", "--plugin", bundle, "--in", not_wav, "--out", os.path.join(out, "x.wav")], "not a readable audio file"),
        (["render", "--plugin", bundle, "--in", os.path.join(out, "absent.wav"), "--out", os.path.join(out, "x.wav")],
         "input file not found"),
        (["render", "--plugin", bundle, "--out", os.path.join(out, "x.wav"), "--set", "Gain=3"], 'unknown parameter "Gain"'),
        (["render", "--plugin", bundle, "--out", os.path.join(out, "x.wav"), "--program", "16"], "program 16 does not exist"),
        (["frobnicate", "--plugin", bundle], 'unknown command "frobnicate"'),
    ]
    for args, message in cases:
        code, text = run(tool, *args, expect=None)
        assert code == 2, (args, code, text)
        assert message in text, (args, text)


SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "state", "corpus")


def check_resave(tool, bundle, out):
    # Our own saved states go through the real VST3 and come back byte for byte.
    for name in sorted(os.listdir(SEEDS)):
        if name.endswith(".state"):
            run(tool, "resave", "--plugin", bundle, "--in", os.path.join(SEEDS, name))


def check_midi(tool, bundle, out):
    # Mappings restored with the state: the controllers in processBlock's MIDI move the
    # parameters, and nothing reaches the host from a thread of the plug-in's own (on Linux,
    # with no editor shown, JUCE's message thread in the plug-in is such a thread; the tool
    # fails on any edit heard off the host's message thread).
    mapped = os.path.join(SEEDS, "b-active.state")
    run(tool, "midi", "--plugin", bundle, "--in", mapped, "--param", "Drive", "--channel", "1", "--cc", "74")
    run(tool, "midi", "--plugin", bundle, "--in", mapped, "--param", "Mix", "--channel", "2", "--cc", "11")
    # Without a mapping the controller moves nothing.
    run(tool, "midi", "--plugin", bundle, "--in", os.path.join(SEEDS, "fresh.state"), "--param", "Drive",
        "--channel", "1", "--cc", "74", expect=1)


def parse_sequence(text):
    """The values the host shows after a sequence, as texts: {name: (host text, saved text)}."""
    rows = re.findall(r'^  (\w+) \| host [\d.]+ "(.*?)" \| saved [\d.]+ "(.*?)"', text, re.M)
    program = re.search(r"^  program \| host (\d+) \| saved (\d+)$", text, re.M)
    return {r[0]: (r[1], r[2]) for r in rows}, (int(program.group(1)), int(program.group(2)))


def check_program(tool, bundle, out):
    # A host picks program 14 ("Cab / Stack Chug": Drive 65 %, BOOST, cab on) through the
    # VST3 Program parameter and sets Drive, in either order, with or without a block in
    # between. Whatever it did last wins, and its view, the plug-in's parameters and the
    # plug-in's saved state agree (the tool fails otherwise, also when the plug-in sends
    # the Program edit back while the host is changing it).
    program, drive = ["--step", "program:14"], ["--step", "set:Drive=25.4"]
    process = ["--step", "process"]
    cases = [
        (program + drive, "25 %"),
        (program + process + drive, "25 %"),
        (drive + program, "65 %"),
        (drive + process + program, "65 %"),
    ]
    for steps, expected in cases:
        code, text = run(tool, "sequence", "--plugin", bundle, *steps, expect=None)
        assert code == 0, (steps, text)
        values, programs = parse_sequence(text)
        assert values["Drive"] == (expected, expected), (steps, values["Drive"], text)
        assert values["Type"] == ("BOOST", "BOOST") and values["Cab"] == ("On", "On"), (steps, text)
        assert programs == (14, 14), (steps, programs)


def check_agree(tool, bundle, out):
    # A host that drives the plug-in as a validator or a busy host does: its sets go into
    # its parameter cache and reach the plug-in with its next flush (parameter order, about
    # 60 Hz), blocks run on a thread of their own. Program 13 ("Cab / DI Lead") sets Drive
    # to 80 %; the host sets Drive to 30 %. Whatever order the host's flush hands them over
    # in, by the second reading the host shows what the plug-in saves and what a fresh
    # instance restored from that state shows, and every edit and restartComponent reached
    # the host on its message thread (the tool fails otherwise). Where the host's own order
    # decides, the row names the value.
    program, drive = "program:13", "set:Drive=30"
    rows = [
        ([program], "80 %"),
        ([drive, program], "80 %"),  # the host's flush hands the program over last
        ([program, drive], None),  # one flush (program last) or two (Drive last)
        ([program, "block", drive], None),
        ([program, "wait:50", drive], "30 %"),
        ([drive], "30 %"),
    ]
    for steps, expected in rows:
        code, text = run(tool, "agree", "--plugin", bundle, *[a for s in steps for a in ("--step", s)], expect=None)
        assert code == 0, (steps, text)
        later = re.search(r'^later \| Drive \| host [\d.]+ "(.*?)" \| saved ([\d.]+) \| fresh [\d.]+ "(.*?)"$', text, re.M)
        assert later, (steps, text)
        if expected is not None:
            assert later.group(1) == expected and later.group(3) == expected, (steps, expected, text)


def check_alloc(tool, bundle, out):
    # Allocations on the audio thread during the plug-in's process calls, counted by the
    # host's own exported operator new/delete. Our processBlock allocates nothing. JUCE
    # 7.0.5's VST3 wrapper allocates once per process call before it calls processBlock:
    # JuceVST3Component::processAudio builds a ClientRemappedBuffer whose
    # ClientBufferMapperData::setUpInputChannels copies each input bus's
    # DynamicChannelMapping by value ("const auto mapping = map[busIndex]"), and the copy
    # holds a std::vector<int> of the bus's channel indices: 8 bytes for our stereo input,
    # freed at the end of the loop. No setting, layout or override of ours avoids it: every
    # effect has an input bus with channels. So exactly one 8-byte new and one delete per
    # process call, inside the plug-in, and nothing else. (The host's side, JUCE's hosting
    # code, grows its own channel lists during its first call; it is not under test.)
    # The last row moves Drive from a mapped controller in every block: where the plug-in
    # applies such values on the audio thread (see check_midi), that adds nothing either.
    mapped = ["--in", os.path.join(SEEDS, "b-active.state"), "--cc", "74", "--channel", "1"]
    for settings in ([], ["--set", "Type=BOOST", "--set", "Cab=on", "--set", "Clean=40"], ["--set", "Bypass=on"], mapped):
        _, text = run(tool, "alloc", "--plugin", bundle, "--seconds", "2", "--block", "256", *settings)
        calls = int(re.search(r"^process calls: (\d+)", text, re.M).group(1))
        assert calls == 375, text
        assert f"in the plug-in: {calls} new, {calls} delete" in text, (settings, text)
        assert re.search(r"^in the host: \d+ new, \d+ delete \(0 after the first call\)$", text, re.M), (settings, text)
        sites = re.findall(r"^  (new|delete) (\d+) bytes from (plug-in|host) .+ x(\d+)$", text, re.M)
        news = [s for s in sites if s[0] == "new" and s[2] == "plug-in"]
        assert len(news) == 1 and news[0][1] == "8" and int(news[0][3]) == calls, (settings, text)


def check_screenshot(tool, bundle, out):
    if not os.environ.get("DISPLAY"):
        skip("no DISPLAY: the editor cannot open here")
    os.makedirs(out, exist_ok=True)
    png = os.path.join(out, "editor.png")
    _, text = run(tool, "screenshot", "--plugin", bundle, "--out", png)
    data = open(png, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    assert width >= 100 and height >= 100, (width, height)
    # The editor drew something: the picture is not one flat colour.
    idat, pos = b"", 8
    while pos < len(data):
        size = struct.unpack(">I", data[pos:pos + 4])[0]
        if data[pos + 4:pos + 8] == b"IDAT":
            idat += data[pos + 8:pos + 8 + size]
        pos += 12 + size
    assert len(set(zlib.decompress(idat))) > 16, "the editor picture is blank"


def write_wav_float(path, rate, channels):
    """Writes a 32-bit float WAV from one list of samples per channel."""
    frames = len(channels[0])
    body = struct.pack(f"<{frames * len(channels)}f", *[ch[i] for i in range(frames) for ch in channels])
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def tone(seconds, amplitude, rate=48000, frequency=220.0):
    return [amplitude * math.sin(2 * math.pi * frequency * i / rate) for i in range(int(seconds * rate))]


def level_db(samples):
    return 10 * math.log10(max(sum(s * s for s in samples) / len(samples), 1e-30))


def render_samples(tool, bundle, out, name, signal, *sets):
    """Renders a mono signal (fed to both channels) and returns the left output channel."""
    source = os.path.join(out, name + "-in.wav")
    write_wav_float(source, 48000, [signal, signal])
    result = os.path.join(out, name + "-out.wav")
    args = ["render", "--plugin", bundle, "--in", source, "--out", result]
    for s in sets:
        args += ["--set", s]
    run(tool, *args)
    return read_wav_float(result)[2][0]


def check_engine(tool, bundle, out):
    """The engine recovers from any input, through the real VST3."""
    os.makedirs(out, exist_ok=True)
    rate = 48000

    # A near-maximum burst: normal output again within half a second.
    for value, sets in ((3e38, ["Drive=100"]), (1e38, ["Input=+24"]), (float("inf"), ["Drive=100"])):
        signal = tone(3, 0.1)
        signal[rate:rate + 16] = [value] * 16
        hit = render_samples(tool, bundle, out, "burst", signal, *sets)
        clean = render_samples(tool, bundle, out, "clean", tone(3, 0.1), *sets)
        after = slice(int(1.5 * rate), 3 * rate)
        assert abs(level_db(hit[after]) - level_db(clean[after])) < 0.5, \
            (value, sets, level_db(hit[after]), level_db(clean[after]))

    # A 1 ms pop at +40 dBFS does not move the level of what follows.
    signal = tone(8, 0.1)
    signal[rate:rate + 48] = [100.0] * 48
    popped = render_samples(tool, bundle, out, "pop", signal, "Drive=60")
    clean = render_samples(tool, bundle, out, "nopop", tone(8, 0.1), "Drive=60")
    later = slice(3 * rate, 8 * rate)
    assert abs(level_db(popped[later]) - level_db(clean[later])) < 0.5, (level_db(popped[later]), level_db(clean[later]))

    # A note from silence at +24 dB input: no step at a sub-block boundary larger than
    # the signal's own steps.
    signal = [0.0] * 1000 + tone(1, 0.3)
    played = render_samples(tool, bundle, out, "onset", signal, "Input=+24")
    steps = [abs(played[i] - played[i - 1]) for i in range(1001, len(played))]
    boundary = max(steps[i - 1001] for i in range(1001, len(played)) if i % 64 == 0)
    inside = max(steps[i - 1001] for i in range(1001, len(played)) if i % 64 != 0)
    assert boundary <= inside, (boundary, inside)


def max_rss_kb(tool, *args):
    """Runs the tool and returns its peak resident memory in kilobytes, with its output."""
    probe = ("import resource, subprocess, sys\n"
             "p = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
             "sys.stdout.write(p.stdout + p.stderr)\n"
             "print('exit', p.returncode, 'maxrss', resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    text = subprocess.run([sys.executable, "-c", probe, tool, *args], capture_output=True, text=True, timeout=600).stdout
    found = re.search(r"^exit (-?\d+) maxrss (\d+)$", text, re.M)
    assert found and found.group(1) == "0", text
    return int(found.group(2)), text


def check_stream(tool, bundle, out):
    """render streams: its memory does not grow with the length of the file."""
    os.makedirs(out, exist_ok=True)
    period = b"".join(struct.pack("<hh", int(8000 * math.sin(2 * math.pi * i / 218)), 0) for i in range(218))
    sizes = {}
    for seconds in (20, 240):
        source = os.path.join(out, f"long-{seconds}.wav")
        frames = seconds * 48000
        data = (period * (frames // 218 + 1))[:frames * 4]
        with open(source, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
            f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 48000, 48000 * 4, 4, 16))
            f.write(b"data" + struct.pack("<I", len(data)) + data)
        sizes[seconds], text = max_rss_kb(tool, "render", "--plugin", bundle, "--in", source,
                                          "--out", os.path.join(out, f"long-{seconds}-out.wav"))
        progress = re.findall(r"^rendered (\d+) %$", text, re.M)
        if seconds > 60:
            assert progress and progress[-1] == "100", text
        else:
            assert not progress, text
        os.remove(source)
    # Holding the audio would take about 1.1 MB per second, over 240 MB more for the long file.
    assert sizes[240] - sizes[20] < 16 * 1024, sizes


def check_hostile(tool, bundle, out):
    """What the tool reads is screened, bounded and only ever a regular file."""
    os.makedirs(out, exist_ok=True)
    deep_state = os.path.join(out, "deep.state")
    text = ("<VST3PluginState>" + "<a>" * 100000 + "</a>" * 100000 + "</VST3PluginState>").encode() + b"\0"
    with open(deep_state, "wb") as f:
        f.write(struct.pack("<II", 0x21324356, len(text) - 1) + text)
    deep_preset = os.path.join(out, "deep.kirvanepreset")
    with open(deep_preset, "w") as f:
        f.write("<KirvaneEffect>" + "<a>" * 100000 + "</a>" * 100000 + "</KirvaneEffect>")
    fifo = os.path.join(out, "fifo.kirvanepreset")
    noise = os.path.join(out, "noise.kirvanepreset")
    for path in (fifo, noise):
        if os.path.lexists(path):
            os.remove(path)
    os.mkfifo(fifo)
    os.symlink("/dev/urandom", noise)

    # A state the plug-in refuses: a well-formed host state around a component that is not ours.
    refused = os.path.join(out, "refused.state")
    xml = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VST3PluginState><IComponent>"
           + "bm90IGEgc3RhdGUgb2YgdGhpcyBwbHVnLWlu" + "</IComponent></VST3PluginState>").encode() + b"\0"
    with open(refused, "wb") as f:
        f.write(struct.pack("<II", 0x21324356, len(xml) - 1) + xml)

    cases = [
        (["load-state", "--plugin", bundle, "--in", deep_state], 2, "not a host state"),
        (["select", "--plugin", bundle, "--preset", deep_preset], 2, "not a Tavelorn Kirvane preset file"),
        (["select", "--plugin", bundle, "--preset", fifo], 2, "is not a regular file"),
        (["select", "--plugin", bundle, "--preset", noise], 2, "is not a regular file"),
        (["load-state", "--plugin", bundle, "--in", noise], 2, "is not a regular file"),
        (["render", "--plugin", bundle, "--in", fifo, "--out", os.path.join(out, "x.wav")], 2, "is not a regular file"),
        (["load-state", "--plugin", bundle, "--in", refused], 1, "the plug-in refused the state"),
    ]
    runner = host_runner()
    for args, code, message in cases:
        try:
            proc = subprocess.run(runner + [tool, *args], capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            sys.exit(f"{' '.join(args)}: still running after 60 s")
        text = proc.stdout + proc.stderr
        assert proc.returncode == code and message in text, (args, proc.returncode, text[-2000:])


def main():
    check, tool, bundle, out = sys.argv[1:5]
    globals()["check_" + check](tool, bundle, os.path.join(out, check))
    print(f"host check {check}: passed")


if __name__ == "__main__":
    main()
