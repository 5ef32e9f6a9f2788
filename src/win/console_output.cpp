#include "console_output.h"

#include <cstddef>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

std::string TranslateForConsole(const char* text)
{
    // CharToOemA writes one byte for each byte it reads, NUL included, into
    // a buffer of our own that lives only for this call.
    const std::size_t n = std::strlen(text);
    char* buffer = new char[n + 1];  // NOLINT(cppcoreguidelines-owning-memory)
    CharToOemA(text, buffer);
    const std::string oem(buffer);
    delete[] buffer;  // NOLINT(cppcoreguidelines-owning-memory)
    return oem;
}
