#pragma once

// What the terminal's bytes are on POSIX systems. Windows translates the
// program's texts for its console with CharToOemA; a terminal here shows the
// character set of the user's locale instead: UTF-8 and the Cyrillic
// character sets from the program's own tables, any other through iconv.

#include <string>
#include <string_view>

#include "charset_table.h"

// The Windows-1251 text, read up to its first NUL, in the named character set
// (a name nl_langinfo gives and iconv knows: "UTF-8", "IBM866", "KOI8-R",
// ...). Windows-1251 is the text itself; UTF-8 comes from windows_1251.h
// alone, and so do the character sets of OwnTableOf, through their tables;
// every other from that UTF-8 through IconvFromUtf8, so that iconv needs the
// target's converter alone.
std::string TerminalTextFrom1251(const char* text, const char* charset);

// The program's own table of the named single-byte Cyrillic character set
// (KOI8-R, KOI8-U, IBM866, ISO-8859-5, PT154, RK1048, KOI8-T, by the names
// nl_langinfo gives them), or nullptr where it has none: the character sets
// of the C library's Cyrillic locales but Windows-1251 and UTF-8, which a
// system may ship no converter of.
const CharsetTable* OwnTableOf(std::string_view charset);

// UTF-8 text in the named character set, through iconv. A character the
// character set cannot show comes out as one "?", and so does every
// character but ASCII where iconv cannot convert into it at all.
std::string IconvFromUtf8(std::string_view utf8, const char* charset);
