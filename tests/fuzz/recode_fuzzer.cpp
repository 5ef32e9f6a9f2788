// Fuzzes the recoding of a text for the terminal, into the character sets of
// several locales: UTF-8 from the program's own table, the others through
// iconv; any bytes at all, the sanitizers watching for a crash or a leak. The
// result must end where the text's first NUL does, ASCII must come back
// unchanged, and the table must give what iconv gives.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "console_charset.h"
#include "windows_1251.h"

namespace {

constexpr std::array<const char*, 4> kCharsets = {"UTF-8", "KOI8-R", "EUC-JP", "GB18030"};

bool IsAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

// How many bytes at the start, and at the end, of the text are ASCII.
std::size_t LeadingAscii(const std::string& text)
{
    std::size_t count = 0;
    while (count < text.size() && IsAscii(text[count])) {
        ++count;
    }
    return count;
}
std::size_t TrailingAscii(const std::string& text)
{
    std::size_t count = 0;
    while (count < text.size() && IsAscii(text[text.size() - 1 - count])) {
        ++count;
    }
    return count;
}

[[noreturn]] void Fail(const char* what, const char* charset, const std::string& text,
                       const std::string& result)
{
    std::fprintf(stderr, "recode: %s\n  charset %s\n  text  ", what, charset);
    for (const char c : text) {
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n  result");
    for (const char c : result) {
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const char* charset =
        kCharsets.at(data.ConsumeIntegralInRange<std::size_t>(0, kCharsets.size() - 1));
    const std::string text = data.ConsumeRemainingBytesAsString();
    const std::string result = TerminalTextFrom1251(text.c_str(), charset);

    const std::string before_nul = text.substr(0, text.find('\0'));
    if (result.find('\0') != std::string::npos) {
        Fail("a NUL in the result", charset, text, result);
    }
    if (TerminalTextFrom1251(before_nul.c_str(), charset) != result) {
        Fail("what follows the first NUL changed the result", charset, text, result);
    }
    const std::size_t leading = LeadingAscii(before_nul);
    if (result.compare(0, leading, before_nul, 0, leading) != 0) {
        Fail("the ASCII at the start did not come back unchanged", charset, text, result);
    }
    const std::size_t trailing = TrailingAscii(before_nul);
    if (result.size() < trailing || result.compare(result.size() - trailing, trailing, before_nul,
                                                   before_nul.size() - trailing, trailing) != 0) {
        Fail("the ASCII at the end did not come back unchanged", charset, text, result);
    }
    // Where iconv has the converter, the table gives what it gives.
    if (charset == kCharsets.front() && IconvFrom1251("\xC0", charset) == "\xD0\x90" &&
        IconvFrom1251(text.c_str(), charset) != result) {
        Fail("the table and iconv differ", charset, text, result);
    }
    return 0;
}
