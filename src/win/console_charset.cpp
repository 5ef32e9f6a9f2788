#include "console_charset.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console_stream.h"
#include "platform.h"
#include "windows_1251.h"

namespace {

// The program's own setting: a Russian Windows writing its OEM code page.
std::string OemThroughCharToOem(const char* text)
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

// UTF-8 and UTF-7 have a form for every character, and Windows refuses the
// no-best-fit flag and a default character for them.
bool ShowsEveryCharacter(UINT code_page)
{
    return code_page == CP_UTF8 || code_page == CP_UTF7;
}

}  // namespace

std::string ConvertCodePage(const char* text, unsigned int code_page)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return text;
    }
    const std::wstring wide = WideFrom1251(text, static_cast<int>(length));
    if (wide.empty()) {
        return text;
    }
    const int wide_length = static_cast<int>(wide.size());

    // Without best fit, a letter the target lacks becomes the default
    // character instead of a look-alike (Latin "E" for Cyrillic "Е").
    const bool every_character = ShowsEveryCharacter(code_page);
    const DWORD flags = every_character ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unknown = every_character ? nullptr : "?";
    const int out_length = WideCharToMultiByte(code_page, flags, wide.data(), wide_length, nullptr,
                                               0, unknown, nullptr);
    if (out_length == 0) {
        return text;
    }
    // UTF-8 takes up to three bytes for a UTF-16 unit: the size comes from
    // the call above, not from the input.
    std::string result(static_cast<std::size_t>(out_length), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), wide_length, result.data(), out_length,
                        unknown, nullptr);
    return result;
}

std::string RecodeToCodePage(const char* text, unsigned int code_page)
{
    if (GetACP() == kProgramCodePage && code_page == GetOEMCP()) {
        return OemThroughCharToOem(text);
    }
    return ConvertCodePage(text, code_page);
}

std::string TranslateForConsole(const char* text)
{
    if (WriteCoutThroughConsole()) {
        // The console stream takes the text as it is held.
        return text;
    }
    // A pipe, a file, or no console at all.
    return RecodeToCodePage(text, GetOEMCP());
}
