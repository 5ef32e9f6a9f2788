/*
 * Widens text through UnicodeOf one byte at a time, so the result has exactly `length` units, NULs
 * included.
 */
#include "wide_text.h"

#include <string_view>

#include "windows_1251.h"

std::wstring WideFrom1251(const char* text, std::size_t length)
{
    std::wstring wide;
    wide.reserve(length);
    for (const char c : std::string_view(text, length)) {
        wide += static_cast<wchar_t>(UnicodeOf(static_cast<unsigned char>(c), kWindows1251));
    }
    return wide;
}
