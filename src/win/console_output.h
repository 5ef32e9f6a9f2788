#pragma once

// Text for the Windows console, which shows the OEM code page.

#include <string>

// The ANSI text, read up to its first NUL, in the OEM code page.
std::string TranslateForConsole(const char* text);
