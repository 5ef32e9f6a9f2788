#pragma once

// A single-byte character set known to the program itself, as a table of the
// Unicode characters of its bytes: Windows-1251, which the program's texts
// are held in, on every platform, and on POSIX the Cyrillic character sets a
// terminal may expect, where the C library may have no converter of them.

#include <array>

// What a byte with no character in a character set reads as: Unicode's
// replacement character, which no table gives to a byte.
constexpr char16_t kNoCharacter = u'\uFFFD';

struct CharsetTable {
    // The characters of the bytes 0x80 to 0xFF, kNoCharacter where the byte
    // has none; below 0x80 every byte is the ASCII character of its value.
    std::array<char16_t, 128> upper;
};

// The character a byte stands for, in Unicode: kNoCharacter where it stands
// for none.
constexpr char16_t UnicodeOf(unsigned char byte, const CharsetTable& table)
{
    return byte < 0x80 ? static_cast<char16_t>(byte) : table.upper.at(byte - 0x80U);
}
