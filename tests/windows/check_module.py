#!/usr/bin/env python3
"""Checks the Windows VST3 module: bundle layout, a 64-bit DLL, the three VST3
entry points exported, only Windows system DLLs imported (the MinGW runtime and
the C libraries must be linked in, not shipped beside it), and no aligned
32-byte access to the stack.

usage: check_module.py OBJDUMP MODULE_DLL
"""
import os
import re
import struct
import subprocess
import sys

REQUIRED_EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}

# DLLs that every 64-bit Windows has in System32.
SYSTEM_DLLS = {
    "advapi32", "bcrypt", "comctl32", "comdlg32", "crypt32", "d2d1", "d3d11", "dwmapi",
    "dwrite", "dxgi", "gdi32", "imm32", "iphlpapi", "kernel32", "msimg32", "msvcrt",
    "ntdll", "ole32", "oleaut32", "opengl32", "rpcrt4", "secur32", "setupapi", "shell32",
    "shlwapi", "user32", "userenv", "uxtheme", "version", "winhttp", "wininet", "winmm",
    "ws2_32", "wsock32",
}


def fail(message):
    sys.exit("FAIL: " + message)


def check_layout(dll):
    parts = os.path.abspath(dll).split(os.sep)
    name = parts[-1]
    if not name.endswith(".vst3") or parts[-2] != "x86_64-win" or parts[-3] != "Contents" \
            or parts[-4] != name:
        fail(f"{dll} is not <name>.vst3/Contents/x86_64-win/<name>.vst3")


def check_pe(dll):
    with open(dll, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ":
        fail("no MZ header")
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        fail("no PE signature")
    machine, _, _, _, _, _, characteristics = struct.unpack_from("<HHIIIHH", head, pe + 4)
    magic = struct.unpack_from("<H", head, pe + 24)[0]
    if machine != 0x8664 or magic != 0x20B:
        fail(f"not a PE32+ x86-64 image (machine {machine:#x}, magic {magic:#x})")
    if not characteristics & 0x2000:
        fail("not a DLL")


# An aligned 32-byte move (vmovapd, vmovaps, vmovdqa) between a ymm register and
# the stack. Windows keeps the stack 16-byte aligned only and GCC cannot realign it
# there, so such a move faults on half of all calls; the run-time AVX code must
# keep its 256-bit values in registers or move them with unaligned instructions.
ALIGNED_STACK_YMM = re.compile(r"\bvmov(?:apd|aps|dqa(?:32|64)?)\s+(?:%ymm\d+,\s*-?(?:0x[0-9a-f]+)?\(%r[sb]p|-?(?:0x[0-9a-f]+)?\(%r[sb]p[^)]*\),\s*%ymm)")


def check_stack_alignment(objdump, dll):
    code = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], capture_output=True, text=True,
                          check=True).stdout
    bad = [line.strip() for line in code.splitlines() if ALIGNED_STACK_YMM.search(line)]
    if bad:
        fail("aligned 32-byte stack accesses:\n  " + "\n  ".join(bad[:10]))
    print(f"ymm instructions: {sum(1 for line in code.splitlines() if '%ymm' in line)}, none aligned on the stack")


def main():
    objdump, dll = sys.argv[1:3]
    check_layout(dll)
    check_pe(dll)
    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout

    imports = {m.lower() for m in re.findall(r"^\s*DLL Name: (\S+)", text, re.M)}
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    block = table[1].split("\n\n", 1)[0] if len(table) == 2 else ""
    exports = set(re.findall(r"^\s*\[\s*\d+\] (\S+)$", block, re.M))

    missing = REQUIRED_EXPORTS - exports
    if missing:
        fail(f"exports lack {sorted(missing)}; found {sorted(exports)}")
    foreign = sorted(d for d in imports if d.removesuffix(".dll") not in SYSTEM_DLLS
                     and not d.startswith("api-ms-win-"))
    if foreign:
        fail(f"imports DLLs that Windows does not ship: {foreign}")
    check_stack_alignment(objdump, dll)
    print(f"exports: {', '.join(sorted(exports))}")
    print(f"imports: {', '.join(sorted(imports))}")


if __name__ == "__main__":
    main()
