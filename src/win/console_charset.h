#pragma once

// What the Windows console's bytes are. The program's texts are held in
// Windows-1251. A console gets them as Unicode through the console stream
// (console_stream.h), whatever its code page; a pipe or a file gets the OEM
// code page (866 on a Russian Windows), as Windows programs have always
// written it. OpenConsoleOutput (platform.h) finds which, and
// ConsoleTextFrom1251 gives the text as it is, or in the OEM code page.

#include <string>

// The Windows-1251 text, read up to its first NUL, in the given code page
// (866, 65001 for UTF-8, 20866 for KOI8-R, ...). Where the system's ANSI code
// page is 1251 and the target is its OEM code page, CharToOemA translates it,
// as the program has always done; every other case goes through
// CodePageFrom1251ViaUtf16. When the target is not a code page Windows knows,
// the text comes back as it is.
std::string CodePageFrom1251(const char* text, unsigned int code_page);

// The same through UTF-16, whatever the system's own code pages: the
// program's table of Windows-1251 (wide_text.h), then WideCharToMultiByte
// into the target. A character the target cannot show comes out as one "?",
// never as a look-alike; ASCII passes unchanged.
std::string CodePageFrom1251ViaUtf16(const char* text, unsigned int code_page);
