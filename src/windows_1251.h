#pragma once

// Windows-1251, the code page the program's texts are held in, known to the
// program itself: no system needs a converter of its own to read them.

#include <string>
#include <string_view>

constexpr unsigned int kProgramCodePage = 1251;

// What a byte with no character in Windows-1251 (0x98, the only one) reads
// as: Unicode's replacement character.
constexpr char16_t kNoCharacterIn1251 = u'\uFFFD';

// The character a byte of Windows-1251 stands for, in Unicode: the byte
// itself below 0x80, one character of the Basic Multilingual Plane above.
char16_t UnicodeFrom1251(unsigned char byte);

// The Windows-1251 text in UTF-8. The byte with no character comes out as
// one "?", as a character set that cannot show a character has it.
std::string Utf8From1251(std::string_view text);
