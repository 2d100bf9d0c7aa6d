#!/usr/bin/env python3
"""The editor of the built VST3, driven as a musician would: the host tool opens it in a
window on a private X server and keeps running, xdotool clicks, drags and types into
it, and after every step the host reads the plug-in's parameters back through VST3.

usage: editor_checks.py CHECK HOST_TOOL BUNDLE OUT_DIR FACE_LAYOUT
KIRVANE_HOST_RUNNER, when set, is put in front of the tool (the Windows module under wine).
FACE_LAYOUT is the face layout as JSON, made by the build from the editor's layout table.
"""
import getpass
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def host_runner():
    """The program put in front of the tool, as one path: the build folder may hold spaces."""
    runner = os.environ.get("KIRVANE_HOST_RUNNER", "")
    return [runner] if runner else []


SKIP = 77
UNDER_WINE = bool(os.environ.get("KIRVANE_HOST_RUNNER"))

# Design coordinates (960 x 600 face) of the controls' centres, from the face layout
# (load_layout).
TYPE_SEGMENTS = CAB = ENGAGE = DRIVE = TONE = HEADER = PRESET_FIELD = PRESET_FIELD_BOX = None
BESIDE = (60, 120)  # the sky: no control there


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


def load_layout(path):
    global TYPE_SEGMENTS, CAB, ENGAGE, DRIVE, TONE, HEADER, PRESET_FIELD, PRESET_FIELD_BOX
    with open(path, "rb") as f:
        layout = json.loads(f.read().rstrip(b"\0"))  # the section may be padded with zeros
    boxes, n = layout["boxes"], layout["typeSegments"]
    x, y, w, h = boxes["typeKeys"]
    TYPE_SEGMENTS = {name: (int(x + w * (i + 0.5) / n), y + h // 2) for i, name in enumerate(["MID", "OPEN", "BOOST"])}
    CAB = centre(boxes["cabKey"])
    ENGAGE = tuple(layout["engageLamp"])  # only the lamp takes clicks
    DRIVE = tuple(layout["knobs"]["Drive"])
    TONE = tuple(layout["knobs"]["Tone"])
    HEADER = {name: centre(box) for name, box in layout["headerKeys"].items()}
    PRESET_FIELD_BOX = tuple(boxes["presetField"])
    PRESET_FIELD = centre(PRESET_FIELD_BOX)


def fail(message):
    raise AssertionError(message)


class Display:
    """A private X server large enough for the editor at 200 %."""

    def __init__(self):
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            if os.environ.get("CI") == "true":
                fail("Xvfb and xdotool are needed (scripts/setup.sh installs them)")
            print("Xvfb or xdotool missing")
            sys.exit(SKIP)
        read, write = os.pipe()
        # Only its abstract socket: a server that picks its own number and also made the socket
        # file would delete another such server's file of that number and answer in its place.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "2560x1600x24",
                                      "-nolisten", "tcp", "-nolisten", "unix"], pass_fds=(write,),
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class WindowManager:
    """A light window manager on the display: with one, a window that closes hands the
    keyboard focus on as the manager decides; without, it falls to the root window.
    KIRVANE_WINDOW_MANAGER=1 runs a whole check with one; a check's own then adds none."""

    running = False

    def __init__(self, display):
        self.proc = None
        if WindowManager.running:
            return
        if shutil.which("openbox") is None:
            if os.environ.get("CI") == "true":
                fail("openbox is needed (scripts/setup.sh installs it)")
            print("openbox missing")
            sys.exit(SKIP)
        folder = tempfile.mkdtemp(prefix="kirvane-wm-")
        started = os.path.join(folder, "started")
        # It runs the startup command once it manages the screen.
        self.proc = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + started],
                                     env=dict(os.environ, DISPLAY=display.name), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(started):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                fail("the window manager did not start")
            time.sleep(0.1)
        shutil.rmtree(folder, ignore_errors=True)
        WindowManager.running = True

    def close(self):
        if self.proc is None:
            return
        self.proc.terminate()
        self.proc.wait(10)
        WindowManager.running = False


class Editor:
    """One run of `kirvane_host editor`, with the X display and a scratch home."""
    shots = 0  # numbers the pictures of a whole check in order

    def __init__(self, tool, bundle, display, home, out, extra=()):
        self.display, self.out = display, out
        self.env = dict(os.environ, DISPLAY=display.name, HOME=home)
        runner = host_runner()
        # Standard output carries the answers alone; what else the host and the plug-in
        # print goes to standard error, which passes through to this check's log.
        self.proc = subprocess.Popen(runner + [tool, "editor", "--plugin", bundle, *extra], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=self.env, bufsize=1)
        self.bounds = self._bounds(self._answer())

    def _answer(self):
        line = self.proc.stdout.readline()
        if not line:
            fail(f"the host ended (exit {self.proc.wait(30)})")
        if line.startswith("error"):
            fail(line.strip())
        if not line.startswith("ok"):
            fail("not an answer line: " + repr(line))
        return line[2:].strip()

    @staticmethod
    def _bounds(text):
        m = re.match(r"editor (-?\d+) (-?\d+) (\d+) (\d+)", text)
        if not m:
            fail("no editor bounds in " + repr(text))
        return tuple(int(v) for v in m.groups())

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self._answer()

    def wait(self, ms=300):
        self.command(f"wait {ms}")

    def params(self):
        return {k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", self.command("params"))}

    def refresh_bounds(self):
        self.bounds = self._bounds(self.command("editor"))
        return self.bounds

    @property
    def scale(self):
        return self.bounds[2] / 960.0

    def point(self, design):
        x, y, _, _ = self.bounds
        return round(x + design[0] * self.scale), round(y + design[1] * self.scale)

    def area_rows(self, design_box, name):
        """A part of the editor (design units) as it shows on the screen: rows of pixels."""
        x0, y0 = self.point(design_box[:2])
        x1, y1 = self.point((design_box[0] + design_box[2], design_box[1] + design_box[3]))
        path = os.path.join(self.out, name + ".png")
        self.command(f"screen-area {x0} {y0} {x1 - x0} {y1 - y0} {path}")
        return png_rows(path, 1 << 30)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=True, timeout=30)

    def click(self, design, button=1):
        x, y = self.point(design)
        self.xdotool("mousemove", x, y, "sleep", "0.15", "click", button)
        self.wait(350)

    def gestures(self):
        begun, ended = (int(v) for v in self.command("gestures").split())
        return begun, ended

    def drag(self, design, dy_design):
        """A drag, and the wait until the plug-in has ended its gesture: a busy machine can
        hand the last moves over well after xdotool is done, and the value read before
        then is not the drag's."""
        _, ended = self.gestures()
        x, y = self.point(design)
        steps = 12
        args = ["mousemove", x, y, "sleep", "0.1", "mousedown", "1"]
        for i in range(1, steps + 1):
            args += ["sleep", "0.03", "mousemove", x, round(y + dy_design * self.scale * i / steps)]
        args += ["sleep", "0.1", "mouseup", "1"]
        self.xdotool(*args)
        deadline = time.monotonic() + 20
        while self.gestures()[1] <= ended:
            if time.monotonic() > deadline:
                fail("the drag's gesture did not end")
            self.wait(100)
        self.wait(350)

    def key(self, *keys):
        for k in keys:
            *modifiers, name = k.split("+")
            if modifiers:
                # Held as a person holds them: a busy wine reads the modifiers' state late
                # and takes a chord sent in one go for the bare key.
                self.xdotool("keydown", "+".join(modifiers), "sleep", "0.1", "key", name, "sleep", "0.1", "keyup",
                             "+".join(modifiers))
            else:
                self.xdotool("key", "--delay", "60", name)
            self.wait(150)
        self.wait(250)

    def header(self, name):
        self.click(HEADER[name])

    def window_geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env, capture_output=True,
                             text=True, timeout=30).stdout
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def visible_windows(self, name=""):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                             capture_output=True, text=True, timeout=30).stdout
        return set(out.split())

    def menu_windows(self):
        """The open menus' own windows (JUCE names them "menu"). On Windows each menu also has
        four unnamed drop-shadow windows around it, which may reach past the screen's edge."""
        return self.visible_windows("^menu$")

    def popup(self, action, what):
        """Runs a gesture that opens a menu, dialog or alert and waits until its window shows:
        on a loaded machine it can take a while, and keys typed before then go to the editor.
        The windows it opened."""
        before = self.visible_windows()
        action()
        deadline = time.monotonic() + 20
        while not self.visible_windows() - before:
            if time.monotonic() > deadline:
                fail(what + " did not open")
            self.wait(100)
        self.wait(150)
        return self.visible_windows() - before

    def closed(self, windows, what):
        """Waits until the given windows have gone."""
        deadline = time.monotonic() + 20
        while self.visible_windows() & windows:
            if time.monotonic() > deadline:
                fail(what + " did not close")
            self.wait(100)

    def until(self, check, seconds=10):
        """The parameters once check(parameters) holds, or the last ones read when time is up:
        a pick from a menu reaches the host a few message-loop turns after the menu closes."""
        deadline = time.monotonic() + seconds
        while True:
            p = self.params()
            if check(p) or time.monotonic() > deadline:
                return p
            self.wait(100)

    def shot(self, name, screen=False):
        """A picture of the window, or of the screen around it (menus, dialogs, alerts);
        screen="all" takes the whole screen."""
        os.makedirs(self.out, exist_ok=True)
        Editor.shots += 1
        path = os.path.join(self.out, f"{Editor.shots:02d}-{name}.png")
        answer = self.command(("screen-all " if screen == "all" else "screen " if screen else "shot ") + path)
        w, h = (int(v) for v in answer.split()[:2])
        check_picture(path)
        return path, w, h

    def close(self):
        try:
            self.command("quit")
        except AssertionError:
            pass
        self.proc.stdin.close()
        code = self.proc.wait(60)
        if code != 0:
            fail(f"the host exited with {code}")


def check_picture(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    idat, pos = b"", 8
    while pos < len(data):
        size = struct.unpack(">I", data[pos:pos + 4])[0]
        if data[pos + 4:pos + 8] == b"IDAT":
            idat += data[pos + 8:pos + 8 + size]
        pos += 12 + size
    if len(set(zlib.decompress(idat))) <= 16:
        fail(path + " is blank")


def png_rows(path, bottom):
    """The picture's first `bottom` rows as lists of (r, g, b), unfiltered."""
    data = open(path, "rb").read()
    idat, pos, header = b"", 8, None
    while pos < len(data):
        size = struct.unpack(">I", data[pos:pos + 4])[0]
        kind = data[pos + 4:pos + 8]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data[pos + 8:pos + 21])
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + size]
        pos += 12 + size
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail(f"{path}: a PNG layout the check does not read ({depth}, {colour}, {interlace})")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompressobj().decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(min(bottom, height)):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return rows


def highlighted_item(path):
    """Where a light fill (a menu's highlighted item, an alert box's key) shows in a picture:
    the box (x0, y0, x1, y1) of its rows that hold a run of 40 light pixels, or None."""
    box = None
    rows = png_rows(path, 1 << 30)
    for y, row in enumerate(rows):
        run = 0
        for x, (r, g, b) in enumerate(row):
            run = run + 1 if min(r, g, b) >= 0xe8 else 0
            if run >= 40:
                start = x - run + 1
                while x + 1 < len(row) and min(row[x + 1]) >= 0xe8:
                    x += 1
                box = (start, y, x + 1, y + 1) if box is None else \
                    (min(box[0], start), min(box[1], y), max(box[2], x + 1), y + 1)
                break
    return box


def wine_prefix():
    """The wine prefix that the runner script (CMake's emulator) uses."""
    runner = host_runner()
    if os.environ.get("KIRVANE_WINEPREFIX"):
        return os.environ["KIRVANE_WINEPREFIX"]
    m = re.search(r"KIRVANE_WINEPREFIX:-([^}]*)}", open(runner[0]).read()) if runner else None
    if not m:
        fail("cannot tell the wine prefix from " + repr(runner))
    return m.group(1)


def settings_file(home):
    """The plug-in's settings file: under HOME on Linux, the wine user's AppData under wine."""
    if UNDER_WINE:
        users = os.path.join(wine_prefix(), "drive_c", "users", os.environ.get("USER") or getpass.getuser())
        return os.path.join(users, "AppData", "Roaming", "Kel Samples", "KirvaneEffect.settings")
    return os.path.join(home, "Kel Samples", "KirvaneEffect.settings")


def write_scale(home, text):
    os.makedirs(os.path.dirname(settings_file(home)), exist_ok=True)
    with open(settings_file(home), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                f'  <VALUE name="windowScale" val="{text}"/>\n</PROPERTIES>\n')


def stored_scale(home):
    path = settings_file(home)
    if not os.path.exists(path):
        return None
    m = re.search(r'name="windowScale" val="([^"]*)"', open(path).read())
    return m.group(1) if m else None


def near(a, b, tolerance=1e-4):
    return abs(a - b) <= tolerance


class Run:
    def __init__(self, tool, bundle, out):
        self.tool, self.bundle, self.out = tool, bundle, out
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        self.home = tempfile.mkdtemp(prefix="kirvane-home-")
        self.display = Display()
        if UNDER_WINE:
            # The runner makes the wine prefix on first use, deleting whatever is there:
            # have it made before a settings file is written into it.
            runner = host_runner()
            subprocess.run(runner + ["cmd", "/c", "exit"], env=dict(os.environ, DISPLAY=self.display.name),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)

    def editor(self, *extra):
        return Editor(self.tool, self.bundle, self.display, self.home, self.out, extra)

    def close(self):
        self.display.close()
        shutil.rmtree(self.home, ignore_errors=True)


def choose_size(ed, percent):
    """Settings key, then "Window size" and the size, by keyboard in the menu."""
    sizes = [75, 100, 125, 150, 200]
    ed.popup(lambda: ed.header("Settings"), "the settings menu")
    ed.key("Down", "Right")
    for _ in range(sizes.index(percent)):
        ed.key("Down")
    ed.key("Return")
    ed.wait(400)
    ed.refresh_bounds()


def check_scales(run):
    """The editor at 75, 100, 150 and 200 %: the size and a picture of each."""
    for percent in (75, 100, 150, 200):
        write_scale(run.home, f"{percent / 100:.4f}")
        ed = run.editor()
        _, _, w, h = ed.bounds
        if (w, h) != (round(960 * percent / 100), round(600 * percent / 100)):
            fail(f"{percent} %: editor {w} x {h}")
        ed.wait(600)
        path, pw, ph = ed.shot(f"editor-{percent}")
        if (pw, ph) != (w, h):
            fail(f"{percent} %: picture {pw} x {ph}, editor {w} x {h}")
        ed.close()


def check_drive(run):
    """Step by step, as a musician: every gesture reaches the parameters and is one undo step."""
    write_scale(run.home, "1.0000")
    ed = run.editor("--audio")
    states = [ed.params()]
    ed.shot("start")

    def step(name, action, check):
        action()
        p = ed.until(lambda p: check(p, states[-1]))
        if not check(p, states[-1]):
            ed.shot(name + "-failed", screen=True)
            fail(f"{name}: parameters {p} after {states[-1]}")
        ed.shot(name)
        states.append(p)

    step("type-open", lambda: ed.click(TYPE_SEGMENTS["OPEN"]), lambda p, q: near(p["Type"], 0.5))
    step("cab-on", lambda: ed.click(CAB), lambda p, q: near(p["Cab"], 1.0) and near(q["Cab"], 0.0))
    step("drive-drag", lambda: ed.drag(DRIVE, -60), lambda p, q: p["Drive"] > q["Drive"] + 0.05)
    step("next-preset", lambda: ed.header("Next preset"), lambda p, q: p != q)
    program_after_next = ed.command("program")
    step("previous-preset", lambda: ed.header("Previous preset"), lambda p, q: p != q)
    if ed.command("program") == program_after_next:
        fail("Previous preset did not change the program")

    # The preset menu from the Menu key: the "Mid" category's first preset.
    def pick_from_menu():
        ed.popup(lambda: ed.header("Menu"), "the preset menu")
        ed.shot("preset-menu", screen=True)
        ed.key("Down", "Down", "Right", "Return")

    step("menu-pick", pick_from_menu, lambda p, q: p != q)
    if not ed.command("program").startswith("1 "):
        fail("the menu pick did not select program 1: " + ed.command("program"))

    # One undo step per gesture: undo walks back through every state, one at a time,
    # with the header key and the shortcut; redo walks forward again.
    gestures = len(states) - 1
    for i in range(gestures):
        if i % 2 == 0:
            ed.header("Undo")
        else:
            ed.key("ctrl+z")
        want = states[gestures - 1 - i]
        p = ed.until(lambda p: all(near(p[k], want[k]) for k in want))
        if any(not near(p[k], want[k]) for k in want):
            fail(f"undo {i + 1}: {p}, wanted {want}")
    ed.shot("all-undone")
    for i in range(gestures):
        if i % 3 == 0:
            ed.header("Redo")
        elif i % 3 == 1:
            ed.key("ctrl+shift+z")
        else:
            ed.key("ctrl+y")
        want = states[i + 1]
        p = ed.until(lambda p: all(near(p[k], want[k]) for k in want))
        if any(not near(p[k], want[k]) for k in want):
            fail(f"redo {i + 1}: {p}, wanted {want}")
    ed.shot("all-redone")

    # A quick ctrl+z while the host's message thread is busy: the key is handled after
    # ctrl has been let go, and is still one undo step.
    ed.proc.stdin.write("busy 1500\n")
    ed.proc.stdin.flush()
    time.sleep(0.3)
    ed.xdotool("keydown", "ctrl", "sleep", "0.1", "key", "z", "sleep", "0.1", "keyup", "ctrl")
    ed._answer()
    want = states[-2]
    p = ed.until(lambda p: all(near(p[k], want[k]) for k in want))
    if any(not near(p[k], want[k]) for k in want):
        fail(f"ctrl+z typed while the host was busy: {p}, wanted {want}")
    ed.header("Redo")
    p = ed.until(lambda p: all(near(p[k], states[-1][k]) for k in states[-1]))
    if any(not near(p[k], states[-1][k]) for k in states[-1]):
        fail(f"redo after the busy ctrl+z: {p}, wanted {states[-1]}")

    # ENGAGE is the host's bypass.
    ed.click(ENGAGE)
    if not near(ed.until(lambda p: near(p["Bypass"], 1.0))["Bypass"], 1.0):
        fail("ENGAGE did not bypass")
    ed.click(ENGAGE)
    if not near(ed.until(lambda p: near(p["Bypass"], 0.0))["Bypass"], 0.0):
        fail("ENGAGE did not engage again")
    ed.close()


def check_midi_learn(run):
    """Right-click a knob, MIDI Learn, send a controller: the knob follows it."""
    ed = run.editor("--audio")
    ed.popup(lambda: ed.click(DRIVE, button=3), "the knob's menu")
    ed.shot("learn-menu", screen=True)
    ed.key("Down", "Return")
    ed.shot("learning-drive")
    # The first controller that arrives is the one learned.
    ed.command("midi 1 74 100")
    ed.wait(400)
    ed.shot("learned")
    for value in (0, 127, 13):
        ed.command(f"midi 1 74 {value}")
        ed.wait(300)
        drive = ed.until(lambda p: near(p["Drive"], value / 127, 2e-3))["Drive"]
        if not near(drive, value / 127, 2e-3):
            fail(f"controller 74 = {value}: Drive {drive}")
    ed.shot("drive-follows")
    # The mapping shows in the knob's menu ("Forget CC 74 (channel 1)"); forget it.
    ed.popup(lambda: ed.click(DRIVE, button=3), "the knob's menu")
    ed.shot("mapped-menu", screen=True)
    ed.key("Down", "Down", "Return")
    before = ed.params()["Drive"]
    ed.command("midi 1 74 90")
    ed.wait(400)
    if not near(ed.params()["Drive"], before):
        fail("a forgotten mapping still moves Drive")
    ed.close()


def preset_folder(home):
    """The user presets folder: under HOME on Linux; under wine in the documents folder that
    the runner made for the host's run (the newest), so only once the host runs."""
    if UNDER_WINE:
        temp = os.path.join(wine_prefix(), "drive_c", "users", os.environ.get("USER") or getpass.getuser(), "Temp")
        runs = glob.glob(os.path.join(temp, "documents-*"))
        if not runs:
            fail("no documents folder of the host's run in " + temp)
        return os.path.join(max(runs, key=os.path.getmtime), "Kel Samples", "KirvaneEffect", "Presets")
    return os.path.join(home, "Documents", "Kel Samples", "KirvaneEffect", "Presets")


def preset_text(drive):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<KirvaneEffect program="0" product="KirvaneEffect">\n'
            f'  <PARAM id="drive" value="{drive}"/>\n</KirvaneEffect>\n')


def open_save_dialog(ed, opener=None, what="the save dialog"):
    """The Save key (or another opener), then a click into the dialog's name field (a dialog
    that has not been clicked may not have the keys); the windows it opened and the dialog's
    bounds."""
    opened = ed.popup(opener or (lambda: ed.header("Save")), what)
    ed.wait(500)
    dialog = max((ed.window_geometry(w) for w in opened), key=lambda g: g[2] * g[3])
    x, y, w, h = dialog
    # The name field at the dialog's foot: above the buttons of JUCE's own, beside wine's.
    ed.xdotool("mousemove", x + w // 2, y + h - (44 if UNDER_WINE else 63), "sleep", "0.15", "click", "1")
    ed.wait(200)
    return opened, dialog


def cancel_save_dialog(ed, dialog):
    """The dialog's Cancel: Escape in wine's; the key beside Save at the foot of JUCE's own."""
    if UNDER_WINE:
        ed.key("Escape")
    else:
        x, y, w, h = dialog
        ed.xdotool("mousemove", x + w - 144, y + h - 24, "sleep", "0.15", "click", "1")
        ed.wait(300)


def check_presets(run):
    """Save through the file dialog, change things, load it back; a broken file changes nothing;
    a save over an existing preset writes only once the musician has confirmed it."""
    ed = run.editor()
    ed.command("set Drive=77")
    ed.command("set Type=BOOST")
    ed.wait(300)
    saved = ed.params()
    opened, _ = open_save_dialog(ed)
    ed.wait(300)
    ed.shot("save-dialog", screen=True)
    ed.key("Return")
    ed.closed(opened, "the save dialog")
    pattern = os.path.join(preset_folder(run.home), "*.kirvanepreset")
    wait_for(ed, lambda: glob.glob(pattern))
    files = glob.glob(pattern)
    if len(files) != 1:
        fail(f"the save wrote {files}")
    ed.shot("saved")

    ed.command("set Drive=10")
    ed.command("set Type=MID")
    ed.wait(300)
    # Menu, then "User" (after Init and the six categories), its first file.
    ed.popup(lambda: ed.header("Menu"), "the preset menu")
    ed.key(*(["Down"] * 8), "Right")
    ed.shot("user-menu", screen=True)
    ed.key("Return")
    p = ed.until(lambda p: all(near(p[k], saved[k]) for k in saved))
    if any(not near(p[k], saved[k]) for k in saved):
        fail(f"the saved preset reloaded as {p}, saved {saved}")

    # A broken file: an alert, and nothing changes.
    folder = preset_folder(run.home)
    with open(os.path.join(folder, "0 Broken.kirvanepreset"), "w") as f:
        f.write("this is not a preset")
    ed.command("set Drive=33")
    ed.wait(300)
    before = ed.params()
    ed.popup(lambda: ed.header("Menu"), "the preset menu")
    ed.key(*(["Down"] * 8), "Right", "Return")
    ed.wait(400)
    ed.shot("broken-alert", screen=True)
    if ed.params() != before:
        fail("a broken preset file changed the parameters")
    ed.key("Return")
    ed.shot("alert-dismissed")

    # The name typed without the extension, over an existing preset: the file stays as it
    # was, and so does the header, unless the musician confirms. Wine's dialog, asking on
    # its own, stays open after its No and then returned the file on Cancel. Each row: how
    # the save ends (None: the dialog's Cancel; else the key that answers the question),
    # and whether that replaces the file.
    lead = os.path.join(folder, "Lead.kirvanepreset")
    with open(lead, "w") as f:
        f.write(preset_text(0.25))
    old = open(lead, "rb").read()
    ed.command("set Drive=90")
    ed.wait(300)
    header = ed.area_rows(PRESET_FIELD_BOX, "preset-field")
    names = sorted(os.listdir(folder))
    for name, answer, replaces in (("dialog-cancel", None, False), ("question-cancel", "Escape", False),
                                   ("replace", "Return", True)):
        opened, dialog = open_save_dialog(ed)
        ed.key("End", "shift+Home")
        ed.xdotool("type", "--delay", "60", "Lead")
        ed.wait(200)
        ed.shot(name + "-typed", screen="all")
        if answer is None:
            cancel_save_dialog(ed, dialog)
        else:
            opened |= ed.popup(lambda: ed.key("Return"), "the question before replacing Lead.kirvanepreset")
            ed.shot(name + "-question", screen=True)
            if open(lead, "rb").read() != old:
                fail("Lead.kirvanepreset changed before the question was answered")
            ed.key(answer)
            ed.wait(500)
            if not replaces and ed.visible_windows() & opened:
                # A dialog still open after its question: cancelled too.
                ed.shot(name + "-dialog-left-open", screen="all")
                cancel_save_dialog(ed, dialog)
        ed.closed(opened, "the save dialog and its question")
        ed.wait(300)
        now = open(lead, "rb").read()
        if replaces:
            drive = re.search(r'id="drive" value="([^"]*)"', now.decode())
            if not (drive and near(float(drive.group(1)), 0.9, 1e-6)):
                fail("Lead.kirvanepreset was not replaced after Replace: " + now.decode())
            if ed.area_rows(PRESET_FIELD_BOX, "preset-field") == header:
                fail("the header did not show the replaced preset")
        else:
            if now != old:
                fail(f"{name}: Lead.kirvanepreset was rewritten although the save was cancelled")
            if ed.area_rows(PRESET_FIELD_BOX, "preset-field") != header:
                ed.shot(name + "-header-changed")
                fail(f"{name}: the header changed although the save was cancelled")
        if sorted(os.listdir(folder)) != names:
            fail(f"{name}: the folder holds {sorted(os.listdir(folder))}, before {names}")
        ed.shot(name + "-done")

    check_typed_names(run, ed)
    if not UNDER_WINE:
        check_typed_paths(run, ed)
    ed.close()


def folder_files(folder):
    """Every file below the folder with its contents."""
    found = {}
    for where, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(where, f)
            found[path] = open(path, "rb").read()
    return found


def editor_beside_lead(run):
    """An editor with Drive moved and a preset "Lead" in the presets folder; the editor,
    that folder and the Documents folder holding it."""
    ed = run.editor()
    folder = preset_folder(run.home)
    documents = os.path.dirname(os.path.dirname(folder))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Lead.kirvanepreset"), "w") as f:
        f.write(preset_text(0.25))
    ed.command("set Drive=90")
    ed.wait(300)
    return ed, folder, documents


def closing_with(run, prefix, case, typed, end):
    """One editor: the musician leaves the save dialog (its box, the editor's question) open,
    and the host closes the editor, then ends the session with `end` ("quit", or "release":
    the plug-in's last instance goes first)."""
    ed, folder, documents = editor_beside_lead(run)
    if typed is not None:
        opened, dialog = open_save_dialog(ed)
        ed.key("End", "shift+Home")
        ed.xdotool("type", "--delay", "60", typed)
        ed.wait(200)
        if case == "folder-gone":
            shutil.rmtree(folder)
        if case != "dialog":
            opened |= ed.popup(lambda: ed.key("Return"), f"{case}: the box or question")
        ed.shot(f"{prefix}{case}-open", screen="all")
    before = folder_files(documents)

    start = time.monotonic()
    editor_ms = int(ed.command("close"))
    took = time.monotonic() - start
    print(f"{prefix}{case}: close {took:.2f} s, the editor's deletion {editor_ms} ms")
    # Generous: the fault took 10 s with the dialog alone and 90 s with its box. Under wine
    # without a window manager the host's window alone waits 2 s for one on its removal.
    if editor_ms > 3000 or took > 5:
        fail(f"{prefix}{case}: closing the editor took {took:.1f} s ({editor_ms} ms deleting it)")
    ed.params()  # the host still answers

    if end == "release":
        # At once: the Windows dialog and its box are still closing.
        start = time.monotonic()
        ed.command("release")
        took = time.monotonic() - start
        print(f"{prefix}{case}: release {took:.2f} s")
        if took > 5:
            fail(f"{prefix}{case}: releasing the plug-in took {took:.1f} s")
    if typed is not None:
        # The dialog, its box and the editor's question close with the editor, with no
        # answer from the musician.
        ed.closed(opened, f"{prefix}{case}: the dialog, with its editor,")
    ed.wait(500)
    if folder_files(documents) != before:
        fail(f"{prefix}{case}: files changed after the editor closed: {sorted(folder_files(documents))}")
    start = time.monotonic()
    ed.close()
    print(f"{prefix}{case}: quit {time.monotonic() - start:.2f} s")
    # Under wine the host's documents folder goes with its run.
    if not UNDER_WINE and folder_files(documents) != before:
        fail(f"{prefix}{case}: files changed after the host quit: {sorted(folder_files(documents))}")


def check_dialog_close(run):
    """The host closes the editor while the save dialog is open (with the box the Windows
    dialog shows for a folder that does not exist), while the editor's question is open, or
    with nothing open: the close returns at once, the dialog closes with the editor, nothing
    is written, the host lives on and quits cleanly; also when the plug-in's last instance
    goes before the dialog has closed."""
    cases = [("nothing", None, "quit"), ("dialog", "Gig", "release"), ("question", "Lead", "release")]
    if UNDER_WINE:
        cases += [("box", "NoSuchFolder\\Gig", "release"), ("folder-gone", "Gig", "quit")]
    for prefix, managed in (("", False), ("wm-", True)):
        manager = WindowManager(run.display) if managed else None
        try:
            for case, typed, end in cases:
                write_scale(run.home, "1.0000")
                closing_with(run, prefix, case, typed, end)
        finally:
            if manager is not None:
                manager.close()


def reopening_with(run, prefix, case, typed):
    """The musician clicks Save and types a name (and Return: the dialog's own box, or the
    editor's question before replacing Lead); the host closes the editor and opens it again
    at once. The new editor takes a drag on Tone and Up at once, the old editor's dialog and
    box close without the musician, and nothing is written."""
    ed, folder, documents = editor_beside_lead(run)
    opened, _ = open_save_dialog(ed)
    ed.key("End", "shift+Home")
    ed.xdotool("type", "--delay", "60", typed)
    ed.wait(200)
    if case != "dialog":
        opened |= ed.popup(lambda: ed.key("Return"), f"{prefix}{case}: the box or question")
    ed.shot(f"{prefix}reopen-{case}-open", screen="all")
    before = folder_files(documents)

    ed.command("close")
    ed.bounds = Editor._bounds(ed.command("open"))
    start = ed.params()
    try:
        ed.drag(TONE, 30 if start["Tone"] > 0.5 else -30)
    except AssertionError as e:
        ed.shot(f"{prefix}reopen-{case}-drag-failed", screen="all")
        fail(f"{prefix}{case}: the reopened editor took no drag on Tone ({e})")
    dragged = ed.until(lambda p: not near(p["Tone"], start["Tone"]))
    if near(dragged["Tone"], start["Tone"]):
        fail(f"{prefix}{case}: a drag on Tone in the reopened editor left it at {dragged['Tone']}")
    ed.key("Up")
    p = ed.until(lambda p: p["Tone"] > dragged["Tone"] + 1e-4)
    if not p["Tone"] > dragged["Tone"] + 1e-4:
        ed.shot(f"{prefix}reopen-{case}-up-failed", screen="all")
        fail(f"{prefix}{case}: Up after the drag in the reopened editor: Tone {p['Tone']}, before {dragged['Tone']}")
    ed.shot(f"{prefix}reopen-{case}-dragged", screen="all")

    ed.closed(opened, f"{prefix}{case}: the old editor's dialog")
    ed.wait(500)
    if folder_files(documents) != before:
        fail(f"{prefix}{case}: files changed after the editor closed: {sorted(folder_files(documents))}")
    ed.close()


def check_dialog_reopen(run):
    """A reopened editor works at once while the old one's save dialog (its box, the editor's
    question) closes, with and without a window manager."""
    cases = [("dialog", "Gig"), ("question", "Lead")]
    if UNDER_WINE:
        cases.insert(1, ("box", "NoSuchFolder\\Gig"))
    for prefix, managed in (("", False), ("wm-", True)):
        manager = WindowManager(run.display) if managed else None
        try:
            for case, typed in cases:
                write_scale(run.home, "1.0000")
                reopening_with(run, prefix, case, typed)
        finally:
            if manager is not None:
                manager.close()


# Names typed into the save dialog, how the save is answered (Return, or the dialog's Save
# key clicked) and the preset file that it writes in the folder shown: a name that begins
# with "~" is a preset's name, a user account's or not, and a "/" is part of a name, kept
# out of its file name. Only the first row under wine: Windows' own dialog reads "~" as
# any character and refuses a "/" itself.
TYPED_NAMES = (
    ("~news", "Return", "~news.kirvanepreset"),  # news's home is a folder that exists
    ("~Lead", "Return", "~Lead.kirvanepreset"),  # no such account
    ("~root", "Return", "~root.kirvanepreset"),  # Return opened /root
    ("~mail", "Save", "~mail.kirvanepreset"),  # /var/mail: the Save key was disabled
    ("~nobody", "Save", "~nobody.kirvanepreset"),  # a home that does not exist
    ("AC/DC Crunch", "Return", "ACDC Crunch.kirvanepreset"),  # Return opened Presets/AC
    ("a/b", "Save", "ab.kirvanepreset"),
    ("../x", "Return", "x.kirvanepreset"),  # wrote "..kirvanepreset", named "."
    ("./y", "Save", "y.kirvanepreset"),  # wrote the hidden ".y.kirvanepreset"
)

# Texts typed into JUCE's own load dialog (Linux), and the file in the home folder that
# Return loads (pressed again while the dialog shows the path's folder with the file
# chosen), or None: nothing happens and the dialog stays, as for a plain name of no file.
TYPED_PATHS = (
    ("~/Backup/Gig.kirvanepreset", "Backup/Gig.kirvanepreset"),  # "not loaded"
    ("{home}/Backup/Gig.kirvanepreset", "Backup/Gig.kirvanepreset"),
    ("../../../../Backup/Gig.kirvanepreset", "Backup/Gig.kirvanepreset"),
    ("~/Backup/~Far.kirvanepreset", "Backup/~Far.kirvanepreset"),
    ("~Tilde.kirvanepreset", "Documents/Kel Samples/KirvaneEffect/Presets/~Tilde.kirvanepreset"),
    ("~Tilde", None),  # "is not a preset"
    ("Tilde", None),
)


def check_typed_names(run, ed):
    """Each name of TYPED_NAMES saved through the dialog: the file in the presets folder, and
    nothing written anywhere else."""
    folder = preset_folder(run.home)
    # Where the dialog's own reading of the names put them.
    elsewhere = ["/var/spool/news.kirvanepreset", "/nonexistent.kirvanepreset", "/var/mail.kirvanepreset",
                 "/root.kirvanepreset", "/var/spool/news", os.path.join(folder, "AC"), os.path.join(folder, "a")]
    known = {path for path in elsewhere if os.path.exists(path)}

    def stray():
        found = {path for path in elsewhere if os.path.exists(path)} - known
        found |= set(glob.glob("/~*")) | set(glob.glob(os.path.join(os.getcwd(), "~*")))
        for where, dirs, files in os.walk(run.home):
            found |= {os.path.join(where, f) for f in dirs + files
                      if ("kirvanepreset" in f or f.startswith("~")) and where != folder}
        found |= {os.path.join(folder, f) for f in os.listdir(folder) if os.path.isdir(os.path.join(folder, f))}
        return found

    before = stray()
    rows = TYPED_NAMES[:1] if UNDER_WINE else TYPED_NAMES
    for i, (name, answer, file) in enumerate(rows):
        drive = 0.05 * (i + 2)
        ed.command(f"set Drive={round(drive * 100)}")
        ed.wait(300)
        target = os.path.join(folder, file)
        opened, dialog = type_save_name(ed, name)
        if answer == "Return":
            ed.key("Return")
        else:
            x, y, w, h = dialog
            ed.xdotool("mousemove", x + w - 55, y + h - 24, "sleep", "0.15", "click", "1")
        saved = wait_for(ed, lambda: os.path.exists(target) and ed.visible_windows() & opened == set(), 10)
        ed.shot("saved-" + re.sub(r"[^A-Za-z]", "-", name), screen=True)
        if ed.visible_windows() & opened:
            cancel_save_dialog(ed, dialog)
            ed.closed(opened, "the save dialog")
        wrong = stray() - before
        for path in wrong:
            if os.path.isfile(path) and not path.startswith(run.home):
                os.remove(path)  # a file the fault wrote into the system's folders
        if wrong:
            fail(f"{name!r} typed and saved with {answer} wrote {sorted(wrong)}")
        if not saved:
            fail(f"{name!r} typed and saved with {answer}: no {target}, the folder holds {sorted(os.listdir(folder))}")
        value = re.search(r'id="drive" value="([^"]*)"', open(target).read())
        if not (value and near(float(value.group(1)), drive, 1e-6)):
            fail(f"{target} does not hold the settings saved")


def check_typed_paths(run, ed):
    """Each text of TYPED_PATHS typed into the load dialog and answered with Return."""
    files = {"Backup/Gig.kirvanepreset": 0.35, "Backup/~Far.kirvanepreset": 0.45,
             "Documents/Kel Samples/KirvaneEffect/Presets/~Tilde.kirvanepreset": 0.55}
    for path, drive in files.items():
        os.makedirs(os.path.dirname(os.path.join(run.home, path)), exist_ok=True)
        with open(os.path.join(run.home, path), "w") as f:
            f.write(preset_text(drive))
    for typed, loads in TYPED_PATHS:
        typed = typed.format(home=run.home)
        ed.command("set Drive=95")
        ed.wait(300)
        ed.popup(lambda: ed.header("Menu"), "the preset menu")
        # Init, the six categories, User, Reset, Save, then Load.
        opened, dialog = open_save_dialog(ed, lambda: ed.key(*(["Down"] * 11), "Return"), "the load dialog")
        ed.key("End", "shift+Home")
        ed.xdotool("type", "--delay", "40", typed)
        ed.wait(200)
        ed.shot("load-" + re.sub(r"[^A-Za-z]", "-", typed), screen=True)
        before = ed.visible_windows()
        ed.key("Return")
        ed.wait(800)
        if loads is not None and ed.visible_windows() & opened:
            ed.shot("load-again-" + re.sub(r"[^A-Za-z]", "-", typed), screen=True)
            ed.key("Return")
        if loads is None:
            ed.wait(700)
            ed.shot("load-none-" + re.sub(r"[^A-Za-z]", "-", typed), screen=True)
            shown = ed.visible_windows()
            if not shown & opened or shown - before:
                fail(f"{typed!r} typed into the load dialog: it closed or opened a box")
            if not near(ed.params()["Drive"], 0.95, 0.01):
                fail(f"{typed!r} typed into the load dialog changed Drive to {ed.params()['Drive']}")
            cancel_save_dialog(ed, dialog)
            ed.closed(opened, "the load dialog")
            continue
        p = ed.until(lambda p: near(p["Drive"], files[loads], 0.01))
        ed.shot("loaded-" + re.sub(r"[^A-Za-z]", "-", typed), screen=True)
        if not near(p["Drive"], files[loads], 0.01):
            fail(f"{typed!r} typed into the load dialog did not load {loads}: Drive {p['Drive']}")
        if ed.visible_windows() - before:
            fail(f"{typed!r} typed into the load dialog opened a box")
        ed.closed(opened, "the load dialog")


def type_save_name(ed, name):
    """Opens the save dialog and types the name into its name field, replacing the proposal;
    the windows it opened and the dialog's bounds."""
    opened, dialog = open_save_dialog(ed)
    ed.key("End", "shift+Home")  # wine's name field takes no Ctrl+A
    ed.xdotool("type", "--delay", "60", name)
    ed.wait(200)
    ed.shot("save-as-" + re.sub(r"[^A-Za-z]", "-", name), screen="all")
    ed.wait(200)
    return opened, dialog


def check_preset_folder(run):
    """A folder of 1,000 presets: the User menu shows the first and the last file, and both load."""
    # At 100 %, whatever size an earlier check left in a wine prefix's settings file.
    write_scale(run.home, "1.0000")
    ed = run.editor()
    folder = preset_folder(run.home)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    count = 1000
    for i in range(1, count + 1):
        with open(os.path.join(folder, f"Preset {i}.kirvanepreset"), "w") as f:
            f.write(preset_text(0.1 if i == 1 else 0.9 if i == count else 0.5))
    size = subprocess.run(["xdotool", "getdisplaygeometry"], env=ed.env, capture_output=True, text=True,
                          timeout=30).stdout.split()
    screen = (0, 0, int(size[0]), int(size[1]))
    # Menu, "User" (after Init and the six categories), then down its groups to a file:
    # Right opens a submenu at its first entry, Up from there wraps to its last.
    for name, keys, drive in (("first", ["Right"], 0.1), ("last", ["Up", "Right", "Up"], 0.9)):
        ed.popup(lambda: ed.header("Menu"), "the preset menu")
        before = ed.menu_windows()
        ed.key(*(["Down"] * 8), "Right")
        deadline = time.monotonic() + 20
        for k in keys:
            ed.key(k)
        while len(ed.menu_windows() - before) < 2:
            if time.monotonic() > deadline:
                fail(f"the submenus holding the {name} preset did not open")
            ed.wait(100)
        menus = [ed.window_geometry(w) for w in ed.menu_windows() - before]
        for x, y, w, h in menus:
            if x < screen[0] or y < screen[1] or x + w > screen[0] + screen[2] or y + h > screen[1] + screen[3]:
                fail(f"a menu window {w} x {h} at {x}, {y} does not fit the screen {screen}")
        # The file's item highlighted in the deepest menu: its first item at the top left, its
        # last at the bottom right (less than an item's height from the edges). Under wine
        # the last key can reach the menu after the check has sent it, so the picture is read
        # until it shows that or time is up.
        x, y, w, h = max(menus, key=lambda m: m[0])
        item = 28
        wanted = (lambda b: b[0] < item and b[1] < item) if name == "first" else \
            (lambda b: w - b[2] < item and h - b[3] < item)
        picture = os.path.join(ed.out, f"user-{name}-menu.png")
        deadline = time.monotonic() + 20
        while True:
            ed.command(f"screen-area {x} {y} {w} {h} {picture}")
            box = highlighted_item(picture)
            if box is not None and wanted(box):
                break
            if time.monotonic() > deadline:
                fail(f"the {name} preset is not shown highlighted in its menu {(x, y, w, h)}: highlight {box}")
            ed.wait(200)
        ed.shot(f"user-{name}", screen="all")
        ed.key("Return")
        p = ed.until(lambda p: near(p["Drive"], drive, 1e-3))
        if not near(p["Drive"], drive, 1e-3):
            fail(f"choosing the {name} preset gave Drive {p['Drive']}, wanted {drive}")
    ed.close()


def check_settings(run):
    """A size chosen in the settings menu is written and a new editor opens at it."""
    if os.path.exists(settings_file(run.home)):
        os.remove(settings_file(run.home))
    ed = run.editor()
    if ed.bounds[2:] != (960, 600):
        fail(f"first start without a settings file: {ed.bounds}")
    if stored_scale(run.home) is not None:
        fail("opening the editor wrote the settings file")
    choose_size(ed, 150)
    if ed.bounds[2:] != (1440, 900):
        fail(f"150 % gave {ed.bounds}")
    ed.wait(900)
    ed.shot("settings-150")
    if stored_scale(run.home) != "1.5000":
        fail(f"stored scale {stored_scale(run.home)}")
    reopened = ed.command("open")
    if Editor._bounds(reopened)[2:] != (1440, 900):
        fail("a new editor did not open at the stored size: " + reopened)

    # The About box, from the menu's last item. A click beside it is refused (on Linux
    # with JUCE's bell, which must stay out of the host's answers); Return closes it.
    ed.popup(lambda: ed.header("Settings"), "the settings menu")
    about = ed.popup(lambda: ed.key("Down", "Down", "Down", "Return"), "the About box")
    ed.shot("about", screen=True)
    ed.click(BESIDE)
    ed.params()
    ed.key("Return")
    ed.closed(about, "the About box")
    ed.close()


# The sky left of the notices card (design units), dimmed while the overlay shows.
SKY = (8, 60, 52, 200)
# The notices card's Close key at 100 % (the overlay lies over the whole editor).
NOTICES_CLOSE = (776, 548)


def mean_level(ed, design_box):
    """The mean colour level (0..255) of a part of the editor on the screen."""
    rows = ed.area_rows(design_box, "level")
    return sum(sum(p) for row in rows for p in row) / (3.0 * sum(len(row) for row in rows))


def wait_for(ed, check, seconds=20):
    """Whether check() holds within the time: a busy wine answers a key late."""
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            return False
        ed.wait(150)
    return True


def choose_by_mouse(ed, name, header, keys, menus):
    """Opens a header key's menu, walks to an item with the keys and clicks it with the mouse
    where it shows highlighted, in the last of `menus` menus (a submenu opens to the right)."""
    before = ed.menu_windows()
    ed.popup(lambda: ed.header(header), f"the {header} menu")
    ed.key(*keys)
    picture = os.path.join(ed.out, "menu.png")
    deadline = time.monotonic() + 20
    while True:
        shown = [ed.window_geometry(w) for w in ed.menu_windows() - before]
        if len(shown) >= menus:
            x, y, w, h = max(shown, key=lambda m: m[0])
            ed.command(f"screen-area {x} {y} {w} {h} {picture}")
            box = highlighted_item(picture)
            if box is not None:
                break
        if time.monotonic() > deadline:
            fail(f"no item highlighted in the {header} menu after {keys}")
        ed.wait(200)
    ed.shot(name + "-item", screen=True)
    ed.xdotool("mousemove", x + (box[0] + box[2]) // 2, y + (box[1] + box[3]) // 2, "sleep", "0.3", "click", "1")
    ed.wait(300)


def close_alert_by_mouse(ed, windows):
    """Clicks the OK key of the alert box among the windows: its one light key."""
    x, y, w, h = max((ed.window_geometry(win) for win in windows), key=lambda g: g[2] * g[3])
    picture = os.path.join(ed.out, "alert.png")
    ed.command(f"screen-area {x} {y} {w} {h} {picture}")
    box = highlighted_item(picture)
    if box is None:
        fail("no OK key in the alert box")
    ed.xdotool("mousemove", x + (box[0] + box[2]) // 2, y + (box[1] + box[3]) // 2, "sleep", "0.2", "click", "1")
    ed.closed(windows, "the alert box")


def keys_after_menus(run, prefix, managed):
    ed = run.editor()
    folder = preset_folder(run.home)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "0 Broken.kirvanepreset"), "w") as f:
        f.write("this is not a preset")
    with open(os.path.join(folder, "Lead.kirvanepreset"), "w") as f:
        f.write(preset_text(0.25))

    def pointer_to_editor():
        # Wine without a window manager gives no window the X input focus: keys go to the
        # window under the pointer, which a click on a menu item left beside the editor.
        if UNDER_WINE and not managed:
            ed.xdotool("mousemove", *ed.point(BESIDE))
            ed.wait(200)

    def drag_drive():
        """A drag of Drive towards the middle of its range: the knob takes the keys."""
        start = ed.params()
        ed.drag(DRIVE, 30 if start["Drive"] > 0.5 else -30)
        p = ed.until(lambda p: not near(p["Drive"], start["Drive"]))
        if near(p["Drive"], start["Drive"]):
            fail("the Drive drag did not reach the editor")
        return p

    def up_moves_drive(name):
        """Up, typed after the choice, moves the knob that had the keys before it."""
        pointer_to_editor()
        before = ed.params()
        ed.key("Up")
        p = ed.until(lambda p: p["Drive"] > before["Drive"] + 1e-4)
        if not p["Drive"] > before["Drive"] + 1e-4:
            ed.shot(prefix + name + "-up-failed", screen=True)
            fail(f"{name} with the mouse, then Up: Drive {p['Drive']}, before {before['Drive']}")

    bright = mean_level(ed, SKY)
    for name, close in (("notices-escape", lambda: ed.key("Escape")),
                        ("notices-close", lambda: ed.click(NOTICES_CLOSE))):
        drag_drive()
        choose_by_mouse(ed, prefix + name, "Settings", ["Down", "Down"], 1)
        if not wait_for(ed, lambda: mean_level(ed, SKY) < 0.7 * bright):
            fail("the notices chosen with the mouse did not open")
        ed.shot(prefix + name + "-shown")
        pointer_to_editor()
        close()
        if not wait_for(ed, lambda: mean_level(ed, SKY) > 0.9 * bright):
            ed.shot(prefix + name + "-failed")
            fail(f"{name} did not close the notices chosen with the mouse")
        ed.shot(prefix + name + "-closed")
        up_moves_drive(name)

    def window_size():
        choose_by_mouse(ed, prefix + "window-size", "Settings", ["Down", "Right", "Down", "Down"], 2)
        if not wait_for(ed, lambda: ed.refresh_bounds()[2] == 1200):
            fail(f"125 % chosen with the mouse gave {ed.bounds}")

    def factory_preset():
        choose_by_mouse(ed, prefix + "factory-preset", "Menu", ["Down", "Down", "Right"], 2)

    def about():
        windows = ed.popup(lambda: choose_by_mouse(ed, prefix + "about", "Settings", ["Down", "Down", "Down"], 1),
                           "the About box")
        ed.shot(prefix + "about-shown", screen=True)
        close_alert_by_mouse(ed, windows)

    def cancelled_save():
        opened, dialog = open_save_dialog(ed)
        cancel_save_dialog(ed, dialog)
        ed.closed(opened, "the save dialog")

    def cancelled_load():
        # Menu: Init, the six categories, User, Reset, Save, then Load.
        opened, dialog = open_save_dialog(
            ed, lambda: choose_by_mouse(ed, prefix + "load", "Menu", ["Down"] * 11, 1), "the load dialog")
        cancel_save_dialog(ed, dialog)
        ed.closed(opened, "the load dialog")

    def broken_preset():
        # Menu, User, its first file: the broken one; the error box's OK with the mouse.
        windows = ed.popup(lambda: choose_by_mouse(ed, prefix + "broken", "Menu", ["Down"] * 8 + ["Right"], 2),
                           "the error box")
        ed.shot(prefix + "broken-shown", screen=True)
        close_alert_by_mouse(ed, windows)

    def replace_question(answer):
        def run():
            opened, _ = open_save_dialog(ed)
            ed.key("End", "shift+Home")
            ed.xdotool("type", "--delay", "60", "Lead")
            ed.wait(200)
            question = ed.popup(lambda: ed.key("Return"), "the question before replacing Lead.kirvanepreset")
            ed.shot(prefix + "question-" + answer, screen=True)
            if answer == "replace":
                close_alert_by_mouse(ed, question)
            else:
                ed.key("Escape")
            ed.closed(opened | question, "the save dialog and its question")
        return run

    # (name, the choice, whether the choice is itself a step to undo); a Drive drag first
    # gives Ctrl+Z a step to undo in any case, and the knob the keys.
    for name, choose, is_step in (("window-size", window_size, False), ("factory-preset", factory_preset, True),
                                  ("about", about, False), ("cancelled-save", cancelled_save, False),
                                  ("cancelled-load", cancelled_load, False), ("broken-preset", broken_preset, False),
                                  ("replace-cancelled", replace_question("cancel"), False),
                                  ("replaced", replace_question("replace"), False)):
        start = ed.params()
        dragged = drag_drive()
        choose()
        ed.wait(300)
        chosen = ed.params()
        if is_step == (chosen == dragged):
            fail(f"{name}: the choice gave {chosen} after {dragged}")
        pointer_to_editor()
        ed.key("ctrl+z")
        want = dragged if is_step else start
        p = ed.until(lambda p: all(near(p[k], want[k]) for k in want))
        if any(not near(p[k], want[k]) for k in want):
            ed.shot(prefix + name + "-undo-failed", screen=True)
            fail(f"{name} chosen with the mouse, then Ctrl+Z: {p}, wanted {want}")
        up_moves_drive(name)
        ed.shot(prefix + name + "-undone")
    ed.close()


def check_menu_keys(run):
    """Keys reach the editor after a menu item chosen with the mouse, with and without a window
    manager: Escape closes the notices; Ctrl+Z undoes after a window size, a factory preset,
    the About box or an error box (closed with the mouse), a save or load dialog clicked into
    and cancelled, or the question before replacing a preset; and Up then moves Drive, the
    knob that had the keys before each of them."""
    write_scale(run.home, "1.0000")
    keys_after_menus(run, "", False)
    manager = WindowManager(run.display)
    try:
        write_scale(run.home, "1.0000")
        keys_after_menus(run, "wm-", True)
    finally:
        manager.close()


def check_cycles(run):
    """200 opens and closes in one host run: memory does not keep growing."""
    ed = run.editor("--audio")
    answer = ed.command("cycle 200")
    m = re.match(r"warm (\d+) end (\d+)", answer)
    if not m:
        fail("no memory figures: " + answer)
    warm, end = int(m.group(1)), int(m.group(2))
    print(f"resident memory after 20 cycles {warm} kB, after 200 {end} kB")
    if warm > 0 and end - warm > 16 * 1024:
        fail(f"memory grew by {end - warm} kB over 180 editor cycles")
    ed.shot("after-cycles")
    ed.close()


def main():
    check, tool, bundle, out, layout = sys.argv[1:6]
    load_layout(layout)
    run = Run(tool, bundle, os.path.join(out, check))
    manager = None
    try:
        if os.environ.get("KIRVANE_WINDOW_MANAGER") == "1":
            manager = WindowManager(run.display)
        globals()["check_" + check.replace("-", "_")](run)
    finally:
        if manager is not None:
            manager.close()
        run.close()
    print(f"editor check {check}: passed")


if __name__ == "__main__":
    main()
