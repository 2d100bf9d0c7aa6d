#!/usr/bin/env python3
"""Fails when the plug-in module links or loads a library that the embedded
notices text has no section for.

What the module links is read from the build itself: the shared libraries it
loads (objdump -p: NEEDED entries or DLL imports), the archives and -l flags on
its link line in build.ninja, and the runtime libraries and start-up objects
that the compiler driver adds to that link (the driver's -### output).

usage: check_notices.py --notices FILE --module FILE --build DIR --objdump TOOL --compiler CXX
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

RULE = "=" * 78

# Library (or object) name -> the notices section that covers it.
SECTIONS = [
    (r"png(16)?", "libpng"),
    (r"jpeg|turbojpeg", "libjpeg-turbo"),
    (r"z|zlib1?", "zlib"),
    (r"sodium", "libsodium"),
    (r"expat", "Expat"),
    (r"curl(-gnutls)?", "libcurl"),
    (r"freetype", "FreeType"),
    (r"stdc\+\+|supc\+\+|gcc|gcc_s|gcc_eh|crtbegin|crtend|crtbeginS|crtendS|crtfastmath", "GCC runtime libraries"),
    (r"mingw32|mingwex|moldname|dllcrt2|crt2|winpthread|pthread", "MinGW-w64 runtime and winpthreads"),
]

# Our own code.
OURS = r"Tavelorn Kirvane_SharedCode|kirvane_effects"

# Parts of the operating system that every user already has (checked first, so
# Linux's libpthread is the system's, the Windows one winpthreads).
LINUX_SYSTEM = r"c|m|dl|rt|pthread|ld-linux-x86-64|crt1|crti|crtn|Scrt1|asound"
WINDOWS_SYSTEM = (
    r"advapi32|bcrypt|comctl32|comdlg32|crypt32|d2d1|d3d11|dwmapi|dwrite|dxgi|gdi32|imm32|"
    r"iphlpapi|kernel32|msimg32|msvcrt|ntdll|ole32|oleaut32|opengl32|rpcrt4|secur32|setupapi|"
    r"shell32|shlwapi|user32|userenv|uxtheme|version|winhttp|wininet|winmm|ws2_32|wsock32|"
    r"winspool|uuid|dbghelp|psapi|mfplat|mfuuid|strmiids|wmcodecdspuuid|dsound|ksuser|mfreadwrite|"
    r"avrt|propsys|runtimeobject|dwrite|d3dcompiler_47|wtsapi32|netapi32|mpr|usp10|oleacc|sapi"
)


def base_name(item):
    """libpng16.so.16 -> png16, -lz -> z, /x/libjpeg.a -> jpeg, KERNEL32.dll -> kernel32."""
    name = os.path.basename(item)
    if name.startswith("-l"):
        name = name[2:]
    if re.search(r"\.dll$", name, re.I):
        name = re.sub(r"-\d+\.dll$", ".dll", name, flags=re.I)  # libwinpthread-1.dll
    name = re.sub(r"(\.so(\.\d+)*|\.dll\.a|\.a|\.dll|\.lib|\.o)$", "", name, flags=re.I)
    return re.sub(r"^lib", "", name)


def notice_sections(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\r\n")
    names = set()
    for i in range(len(lines) - 2):
        if lines[i] == RULE and lines[i + 2] == RULE:
            heading = lines[i + 1]
            names.add(heading.split(". ", 1)[1].split(" (", 1)[0])
    return names


def ninja_link(build, module):
    """LINK_FLAGS and LINK_LIBRARIES of the build statement that makes the module."""
    rel = os.path.relpath(os.path.realpath(module), os.path.realpath(build))
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
        text = f.read()
    for block in re.split(r"\n(?=build )", text):
        variables = dict(re.findall(r"^  (\w+) = (.*)$", block, re.M))
        target = shlex.split(variables.get("TARGET_FILE", "''"))
        if target and target[0] == rel:
            return shlex.split(variables.get("LINK_FLAGS", "")), shlex.split(variables.get("LINK_LIBRARIES", ""))
    sys.exit(f"FAIL: no link statement for {rel} in build.ninja")


def driver_additions(compiler, flags, windows):
    """Libraries and objects the compiler driver adds to a module link."""
    out = subprocess.run([compiler, "-###"] + flags + ["-shared", "-o", "probe" + (".dll" if windows else ".so"),
                                                       "probe.o"], capture_output=True, text=True).stderr
    collect = [l for l in out.splitlines() if "collect2" in l and " -o " in l]
    if not collect:
        sys.exit("FAIL: the compiler driver did not show its link command")
    items = []
    for token in shlex.split(collect[-1]):
        if token.startswith("-l") or (token.endswith(".o") and token != "probe.o"):
            items.append(token)
    return items


def loaded(objdump, module):
    text = subprocess.run([objdump, "-p", module], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", text, re.M) + re.findall(r"^\s*DLL Name: (\S+)", text, re.M)


def main():
    ap = argparse.ArgumentParser()
    for option in ("--notices", "--module", "--build", "--objdump", "--compiler"):
        ap.add_argument(option, required=True)
    args = ap.parse_args()

    windows = args.module.lower().endswith(".vst3") and "x86_64-win" in args.module
    sections = notice_sections(args.notices)
    flags, libraries = ninja_link(args.build, args.module)

    linked = loaded(args.objdump, args.module)
    # Shared objects on the link line count only when the module loads them (NEEDED).
    linked += [l for l in libraries if not re.search(r"\.so(\.\d+)*$", l) and not l.startswith("-Wl")]
    linked += driver_additions(args.compiler, flags, windows)

    system = WINDOWS_SYSTEM if windows else LINUX_SYSTEM
    missing, seen = {}, set()
    for item in linked:
        name = base_name(item)
        if re.fullmatch(OURS, name):
            continue
        if re.fullmatch(system, name, re.I):
            continue
        for pattern, section in SECTIONS:
            if re.fullmatch(pattern, name, re.I):
                seen.add(section)
                if section not in sections:
                    missing.setdefault(section, []).append(item)
                break
        else:
            missing.setdefault("(no known section)", []).append(item)

    # Always inside: JUCE (compiled into the shared code) and the embedded typefaces.
    for always in ("JUCE", "DM Sans"):
        seen.add(always)
        if always not in sections:
            missing.setdefault(always, []).append("(compiled in)")

    # The libraries every build of the module links must have been found, or the
    # reading above is broken and the check would pass vacuously.
    for expected in ("libpng", "libjpeg-turbo", "zlib", "GCC runtime libraries"):
        if expected not in seen:
            sys.exit(f"FAIL: found no {expected} in what the module links; the link list was not read")

    print("module:", args.module)
    print("covered:", ", ".join(sorted(seen)))
    if missing:
        for section, items in sorted(missing.items()):
            print(f"FAIL: no notices section for {section}: {' '.join(sorted(set(items)))}")
        sys.exit(1)


if __name__ == "__main__":
    main()
