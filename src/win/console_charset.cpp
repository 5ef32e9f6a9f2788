#include "console_charset.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console_stream.h"
#include "platform.h"
#include "wide_text.h"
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

std::string CodePageFrom1251ViaUtf16(const char* text, unsigned int code_page)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return text;
    }
    const std::wstring wide = WideFrom1251(text, length);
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

std::string CodePageFrom1251(const char* text, unsigned int code_page)
{
    if (GetACP() == kProgramCodePage && code_page == GetOEMCP()) {
        return OemThroughCharToOem(text);
    }
    return CodePageFrom1251ViaUtf16(text, code_page);
}

// Whether std::cout writes through the console stream, found once.
struct ConsoleOutput {
    bool through_console;
};

const ConsoleOutput& OpenConsoleOutput()
{
    static const ConsoleOutput output{WriteCoutThroughConsole()};
    return output;
}

std::string ConsoleTextFrom1251(const char* text, const ConsoleOutput& output)
{
    if (output.through_console) {
        // The console stream takes the text as it is held.
        return text;
    }
    // A pipe, a file, or no console at all.
    return CodePageFrom1251(text, GetOEMCP());
}
