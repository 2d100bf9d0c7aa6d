#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt, the notices text the editor embeds: a title,
a short introduction, the contents, then one section per component that the
plug-in's modules contain or load, each between two rules of 78 "=", with the
component's licence text from licences/. Lines end in CR LF.

    python3 resources/notices/make_notices.py

When the modules link something new, add its section here (the notices test
in tests/editor fails until it has one). The build does not run this script.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
RULE = "=" * 78


def licence(name):
    with open(os.path.join(HERE, "licences", name), encoding="utf-8") as f:
        return f.read().replace("\r\n", "\n").strip("\n")


def fonts_licence():
    with open(os.path.join(HERE, "..", "fonts", "OFL.txt"), encoding="utf-8") as f:
        return f.read().replace("\r\n", "\n").strip("\n")


# (name, licence name, body). The name before " (" is what the notices test
# looks for.
SECTIONS = [
    ("JUCE", "GNU General Public License 3.0; ISC License", "\n\n".join([
        "JUCE 7 application framework\n"
        "Copyright (c) 2015-2023 Raw Material Software Limited",
        "This plug-in uses JUCE under the GNU General Public License version 3\n"
        "(full text in the last section). The modules juce_core, juce_events,\n"
        "juce_audio_basics and juce_audio_devices are also available under the\n"
        "ISC License:",
        licence("juce-isc.txt"),
        "VST 3 SDK (included with JUCE)\n"
        "------------------------------\n"
        "Copyright (c) 2018-2021 Steinberg Media Technologies GmbH\n\n"
        "Used under the GNU General Public License version 3. Its base library\n"
        "is also available under the following BSD 3-clause licence:",
        licence("vst3-sdk-bsd-3-clause.txt"),
    ])),
    ("libsodium", "ISC License", "\n\n".join([
        "Copyright (c) 2013-2023 Frank Denis <j at pureftpd dot org>",
        licence("libsodium-isc.txt"),
    ])),
    ("Expat", "MIT License", "\n\n".join([
        "Expat XML parser: reads presets, saved states and settings. Loaded from\n"
        "the system by the Linux module, linked statically into the Windows module.\n"
        "Copyright (c) 1998-2000 Thai Open Source Software Center Ltd and Clark Cooper\n"
        "Copyright (c) 2001-2022 Expat maintainers",
        licence("mit.txt"),
    ])),
    ("zlib", "zlib License", "\n\n".join([
        "zlib data compression library\n"
        "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler",
        licence("zlib.txt"),
    ])),
    ("libpng", "PNG Reference Library License version 2", licence("libpng.txt")),
    ("libjpeg-turbo", "IJG; BSD 3-clause; zlib", "\n\n".join([
        "This software is based in part on the work of the Independent JPEG Group.",
        "libjpeg-turbo JPEG codec\n"
        "Copyright (C) 2009-2023 D. R. Commander\n"
        "Copyright (C) 2015 Viktor Szathmary\n"
        "Copyright (C) 1991-2020 Thomas G. Lane, Guido Vollbeding",
        "Independent JPEG Group's software\n"
        "---------------------------------",
        licence("ijg.txt"),
        "libjpeg-turbo and the TurboJPEG API\n"
        "-----------------------------------",
        licence("libjpeg-turbo-bsd-3-clause.txt"),
        "SIMD extensions\n"
        "---------------\n"
        "The SIMD extensions are covered by the zlib License (see the zlib\n"
        "section for its text).",
    ])),
    ("MinGW-w64 runtime and winpthreads", "ZPL 2.1; MIT; BSD 3-clause", "\n\n".join([
        "The Windows module contains start-up and C runtime support code from\n"
        "the MinGW-w64 runtime and its POSIX threads library, winpthreads,\n"
        "linked statically.",
        "MinGW-w64 runtime\n"
        "-----------------\n"
        "Copyright (c) 2009-2016 the mingw-w64 project",
        licence("mingw-w64-zpl-2.1.txt"),
        "winpthreads\n"
        "-----------\n"
        "Copyright (c) 2011-2016 mingw-w64 project",
        licence("mit.txt"),
        "pthread.h and pthread_compat.h: Copyright (c) 2010 Lockless Inc.",
        licence("winpthreads-lockless.txt"),
    ])),
    ("GCC runtime libraries", "GPL 3.0 with the GCC Runtime Library Exception", "\n\n".join([
        "The C++ standard library (libstdc++) and the compiler support library\n"
        "(libgcc) of the GNU Compiler Collection: linked statically into the\n"
        "Windows module, loaded from the system by the Linux module.\n"
        "Copyright (C) Free Software Foundation, Inc.",
        "They are licensed under the GNU General Public License version 3 (full\n"
        "text in the last section) with this exception:",
        licence("gcc-runtime-library-exception-3.1.txt"),
    ])),
    ("libcurl", "curl License", "\n\n".join([
        "Loaded from the system by the Linux module for network requests.",
        "COPYRIGHT AND PERMISSION NOTICE\n\n"
        "Copyright (c) 1996 - 2023, Daniel Stenberg, <daniel@haxx.se>, and many\n"
        "contributors, see the THANKS file.",
        licence("curl.txt"),
    ])),
    ("FreeType", "FreeType License", "\n\n".join([
        "Loaded from the system by the Linux module to draw text.\n"
        "Portions of this software are copyright (C) 2006-2022 The FreeType\n"
        "Project (www.freetype.org). All rights reserved.",
        licence("freetype-ftl.txt"),
    ])),
    ("DM Sans", "SIL Open Font License 1.1", fonts_licence()),
    ("GNU General Public License", "version 3", "\n\n".join([
        "The licence of this plug-in (version 3 or, at your option, any later\n"
        "version), of JUCE as used here and of the GCC runtime libraries.",
        licence("gpl-3.0.txt"),
    ])),
]


def main():
    out = []
    out.append("Tavelorn Kirvane - Third-party notices")
    out.append("")
    out.append("Tavelorn Kirvane by Kel Samples contains or loads the components listed below.")
    out.append("Each is used under the licence named with it; the texts follow in full.")
    out.append("")
    out.append("Contents")
    out.append("")
    for i, (name, lic, _) in enumerate(SECTIONS, 1):
        out.append("  %d. %s (%s)" % (i, name, lic))
    for i, (name, lic, body) in enumerate(SECTIONS, 1):
        out.append("")
        out.append(RULE)
        out.append("%d. %s (%s)" % (i, name, lic))
        out.append(RULE)
        out.append("")
        out.extend(body.split("\n"))
    text = "\r\n".join(line.rstrip() for line in out) + "\r\n"
    with open(os.path.join(HERE, "THIRD-PARTY-NOTICES.txt"), "wb") as f:
        f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
