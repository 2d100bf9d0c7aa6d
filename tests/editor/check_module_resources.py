#!/usr/bin/env python3
"""Checks that the built module carries every embedded resource byte for byte,
each followed by its zero byte: the pictures, typefaces and notices that the
editor loads come from the module itself, not from files beside it.

usage: check_module_resources.py MODULE RESOURCE_FILE...
"""
import os
import sys


def main():
    module, files = sys.argv[1], sys.argv[2:]
    if not files:
        sys.exit("FAIL: no resource files given")
    with open(module, "rb") as f:
        image = f.read()
    missing = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        if image.find(data + b"\0") < 0:
            missing.append(os.path.basename(path))
        else:
            print(f"{os.path.basename(path)}: {len(data)} bytes inside")
    if missing:
        sys.exit("FAIL: not inside " + module + ": " + ", ".join(missing))


if __name__ == "__main__":
    main()
