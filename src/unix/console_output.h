#pragma once

// Text for the terminal on POSIX systems. Windows translates the program's
// ANSI texts for its console with CharToOemA; a terminal here shows the
// character set of the user's locale instead, so the texts go through iconv.

#include <string>

// The Windows-1251 text, read up to its first NUL, in the character set of the
// user's locale. Leaves errno as it found it.
std::string TranslateForConsole(const char* text);

// The Windows-1251 text, read up to its first NUL, in the named character set
// (any name iconv knows: "UTF-8", "IBM866", "KOI8-R", ...). A character that
// character set cannot show comes out as one "?"; the rest is kept. When iconv
// cannot convert into it at all, the text comes back as it is.
std::string RecodeText(const char* text, const char* target);

// The character set the terminal expects: the codeset of the user's locale
// (LC_ALL, then LC_CTYPE, then LANG), without touching the program's own
// locale. Plain ASCII, the codeset of the C locale, and a locale that cannot
// be loaded both give "UTF-8", which is what terminals show today.
std::string ConsoleEncoding();
