#pragma once

#include <string>

// Returns the text, held in the Windows ANSI code page (Windows-1251), in the
// form the console shows: the OEM code page (866) of a Windows console, or the
// character set of the user's locale on a POSIX terminal. The text ends at its
// first NUL byte, as every C string handed to the console does. ASCII
// characters come back unchanged.
std::string RecodeForConsole(const std::string& text);
