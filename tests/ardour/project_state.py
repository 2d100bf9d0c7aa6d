#!/usr/bin/env python3
"""Reads or replaces the plug-in's saved state inside an Ardour session file.

  project_state.py inject SESSION.ardour STATE   put STATE (what the plug-in's
                                                 getStateInformation writes) in the chunk
  project_state.py extract SESSION.ardour        print the XML inside the chunk

Ardour keeps a VST3 plug-in's state as base64 of the VST3 preset layout: a header
with the class id and the offset of a chunk list, the component state, and the list.
"""
import base64
import re
import struct
import sys

CHUNK = re.compile(r"<chunk>([^<]*)</chunk>")


def build(old, state):
    class_id = old[8:40]
    n = len(state)
    header = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + n)
    chunk_list = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, n)
    return header + state + chunk_list


def component_state(chunk):
    assert chunk[:4] == b"VST3", "not a VST3 state"
    list_at = struct.unpack("<q", chunk[40:48])[0]
    assert chunk[list_at:list_at + 4] == b"List"
    count = struct.unpack("<i", chunk[list_at + 4:list_at + 8])[0]
    pos = list_at + 8
    for _ in range(count):
        cid = chunk[pos:pos + 4]
        offset, size = struct.unpack("<qq", chunk[pos + 4:pos + 20])
        if cid == b"Comp":
            return chunk[offset:offset + size]
        pos += 20
    raise AssertionError("no component state in the chunk")


def main():
    command, session = sys.argv[1], sys.argv[2]
    text = open(session, encoding="utf-8").read()
    found = CHUNK.findall(text)
    assert len(found) == 1, f"expected one plug-in chunk, found {len(found)}"
    old = base64.b64decode(found[0])
    if command == "inject":
        state = open(sys.argv[3], "rb").read()
        new = base64.b64encode(build(old, state)).decode()
        open(session, "w", encoding="utf-8").write(CHUNK.sub(f"<chunk>{new}</chunk>", text))
    else:
        comp = component_state(old)
        # JUCE's binary wrapper: "VC2!", a 32-bit length, then the XML text.
        assert comp[:4] == b"VC2!", "not a JUCE state"
        size = struct.unpack("<I", comp[4:8])[0]
        sys.stdout.write(comp[8:8 + size].rstrip(b"\0").decode("utf-8"))


if __name__ == "__main__":
    main()
