#pragma once

// What the terminal's bytes are on POSIX systems. Windows translates the
// program's texts for its console with CharToOemA; a terminal here shows the
// character set of the user's locale instead: UTF-8 from the program's own
// table of Windows-1251, any other through iconv from that UTF-8.

#include <string>
#include <string_view>

// The Windows-1251 text, read up to its first NUL, in the named character set
// (a name nl_langinfo gives and iconv knows: "UTF-8", "IBM866", "KOI8-R",
// ...). UTF-8 comes from windows_1251.h alone, Windows-1251 is the text
// itself, every other from that UTF-8 through IconvFromUtf8, so that iconv
// needs the target's converter alone.
std::string TerminalTextFrom1251(const char* text, const char* charset);

// UTF-8 text in the named character set, through iconv. A character the
// character set cannot show comes out as one "?", and so does every
// character but ASCII where iconv cannot convert into it at all.
std::string IconvFromUtf8(std::string_view utf8, const char* charset);
