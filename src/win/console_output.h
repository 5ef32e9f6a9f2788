#pragma once

// Text for the Windows console. The program's texts are held in Windows-1251;
// a console shows its own output code page, which is the OEM code page (866
// on a Russian Windows) unless `chcp` changed it, and a pipe or a file gets
// the OEM code page as Windows programs have always written it.

#include <string>

// The Windows-1251 text, read up to its first NUL, in the code page standard
// output is shown in (ConsoleCodePage).
std::string TranslateForConsole(const char* text);

// The Windows-1251 text, read up to its first NUL, in the given code page
// (866, 65001 for UTF-8, 20866 for KOI8-R, ...). Where the system's ANSI code
// page is 1251 and the target is its OEM code page, CharToOemA translates it,
// as the program has always done; every other case goes through
// ConvertCodePage. When the target is not a code page Windows knows, the text
// comes back as it is.
std::string RecodeText(const char* text, unsigned int code_page);

// The same through Unicode, whatever the system's own code pages:
// MultiByteToWideChar from 1251, WideCharToMultiByte into the target. A
// character the target cannot show comes out as one "?", never as a
// look-alike; ASCII passes unchanged.
std::string ConvertCodePage(const char* text, unsigned int code_page);

// The code page standard output is shown in: the console's output code page
// when standard output is a console, else (a pipe, a file, no console at all)
// the OEM code page.
unsigned int ConsoleCodePage();
