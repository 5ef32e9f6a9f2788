// Fuzzes the recoding of a text for the console, under the character sets of
// several locales: any bytes at all, the sanitizers watching for a crash or
// a leak. The result must end where the text's first NUL does, and ASCII must
// come back unchanged.

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "console_text.h"

namespace {

constexpr std::array<const char*, 4> kLocales = {"C.UTF-8", "ru_RU.KOI8-R", "ja_JP.EUC-JP",
                                                 "zh_CN.GB18030"};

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

[[noreturn]] void Fail(const char* what, const char* locale, const std::string& text,
                       const std::string& result)
{
    std::fprintf(stderr, "recode: %s\n  locale %s\n  text  ", what, locale);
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

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    for (const char* locale : kLocales) {
        const locale_t loaded = newlocale(LC_CTYPE_MASK, locale, locale_t{});
        if (loaded == locale_t{}) {
            std::fprintf(stderr, "recode fuzzer: locale %s is not installed\n", locale);
            std::exit(1);
        }
        freelocale(loaded);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const char* locale =
        kLocales.at(data.ConsumeIntegralInRange<std::size_t>(0, kLocales.size() - 1));
    // The console's character set is the user's, as the environment names it.
    setenv("LC_ALL", locale, 1);
    const std::string text = data.ConsumeRemainingBytesAsString();
    const std::string result = RecodeForConsole(text);

    const std::string before_nul = text.substr(0, text.find('\0'));
    if (result.find('\0') != std::string::npos) {
        Fail("a NUL in the result", locale, text, result);
    }
    if (RecodeForConsole(before_nul) != result) {
        Fail("what follows the first NUL changed the result", locale, text, result);
    }
    const std::size_t leading = LeadingAscii(before_nul);
    if (result.compare(0, leading, before_nul, 0, leading) != 0) {
        Fail("the ASCII at the start did not come back unchanged", locale, text, result);
    }
    const std::size_t trailing = TrailingAscii(before_nul);
    if (result.size() < trailing || result.compare(result.size() - trailing, trailing, before_nul,
                                                   before_nul.size() - trailing, trailing) != 0) {
        Fail("the ASCII at the end did not come back unchanged", locale, text, result);
    }
    return 0;
}
