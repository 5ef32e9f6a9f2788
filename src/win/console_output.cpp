#include "console_output.h"

#include <cstddef>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

std::string TranslateForConsole(const char* text)
{
    // CharToOemA writes one byte for each byte it reads, NUL included.
    const std::size_t n = std::strlen(text);
    char* buffer = new char[n + 1];
    CharToOemA(text, buffer);
    const std::string oem(buffer);
    delete[] buffer;
    return oem;
}
