#pragma once

// The program's Windows-1251 texts as Windows' own UTF-16, from the
// program's table (windows_1251.h), whatever the system's code pages.

#include <string>

// The `length` bytes at `text` in UTF-16, one unit for each byte.
std::wstring WideFrom1251(const char* text, std::size_t length);
