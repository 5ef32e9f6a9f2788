#pragma once

// What the terminal's bytes are on POSIX systems. Windows translates the
// program's ANSI texts for its console with CharToOemA; a terminal here shows
// the character set of the user's locale instead, so the texts go through
// iconv. TranslateForConsole (platform.h) joins the two below.

#include <string>

// The Windows-1251 text, read up to its first NUL, in the named character set
// (any name iconv knows: "UTF-8", "IBM866", "KOI8-R", ...). A character that
// character set cannot show comes out as one "?"; the rest is kept. When iconv
// cannot convert into it at all, the text comes back as it is.
std::string RecodeToCharset(const char* text, const char* charset);

// The character set the terminal expects: that of the user's locale
// (user_locale.h), else UTF-8.
std::string ConsoleCharset();
