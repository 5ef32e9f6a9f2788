#!/usr/bin/env python3
"""Writes src/unix/cyrillic_tables.h: the single-byte Cyrillic character sets
of the locales that the C library ships, as the program knows them itself.

Made once and kept in the repository, not by the build; run it again only to
add a character set:
    tools/make_cyrillic_tables.py [CHARMAPS_FOLDER] |
        clang-format --assume-filename=src/unix/cyrillic_tables.h >src/unix/cyrillic_tables.h
The source is glibc's charmaps (/usr/share/i18n/charmaps on Debian, package
"locales"), which follow the published mappings, as each says at its top:
RFC 1489 for KOI8-R, RFC 2319 for KOI8-U, the ECMA registry for ISO-8859-5,
IANA's registry for PT154, Unicode 3.2 for RK1048, IBM's character database
for IBM866, and its author's for KOI8-T. The tests compare every byte of
each table with what iconv makes of it.
"""

import gzip
import pathlib
import re
import sys

# Each character set: the name of its charmap, and the C++ name of its table.
CHARSETS = [
    ("KOI8-R", "kKoi8r"),
    ("KOI8-U", "kKoi8u"),
    ("IBM866", "kIbm866"),
    ("ISO-8859-5", "kIso8859_5"),
    ("PT154", "kPt154"),
    ("RK1048", "kRk1048"),
    ("KOI8-T", "kKoi8t"),
]

LINE = re.compile(r"^<U([0-9A-F]{4})>\s+/x([0-9a-f]{2})\s")
NO_CHARACTER = 0xFFFD


def read_charmap(path):
    """The character of each byte, from a charmap's lines of one byte."""
    characters = {}
    in_map = False
    with gzip.open(path, "rt", encoding="ascii", errors="replace") as charmap:
        for line in charmap:
            if line.startswith("CHARMAP"):
                in_map = True
            elif line.startswith("END CHARMAP"):
                break
            elif in_map and (match := LINE.match(line)):
                byte = int(match.group(2), 16)
                if byte in characters:
                    sys.exit(f"{path}: byte {byte:#04x} given twice")
                characters[byte] = int(match.group(1), 16)
    return characters


def table(name, cxx_name, characters):
    for byte in range(0x80):
        if characters.get(byte) != byte:
            sys.exit(f"{name}: byte {byte:#04x} is not the ASCII character of its value")
    upper = [characters.get(byte, NO_CHARACTER) for byte in range(0x80, 0x100)]
    lines = [
        f"// {name}: the characters of 0x80 to 0xFF.",
        f"inline constexpr CharsetTable {cxx_name} = {{{{",
    ]
    for row in range(0, len(upper), 8):
        cells = ", ".join(f"0x{c:04X}" for c in upper[row : row + 8])
        lines.append(f"    {cells},  // {0x80 + row:02X}")
    lines.append("}};")
    return "\n".join(lines)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/i18n/charmaps")
    print("#pragma once")
    print()
    print("// The single-byte Cyrillic character sets of the C library's locales, known")
    print("// to the program itself. Made by tools/make_cyrillic_tables.py from glibc's")
    print("// charmaps, which follow the published mappings (RFC 1489 for KOI8-R,")
    print("// RFC 2319 for KOI8-U); kept as made, not by the build. 0xFFFD")
    print("// (kNoCharacter) marks a byte without a character.")
    print()
    print('#include "charset_table.h"')
    for name, cxx_name in CHARSETS:
        print()
        print(table(name, cxx_name, read_charmap(folder / f"{name}.gz")))


main()
