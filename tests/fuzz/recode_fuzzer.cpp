// Fuzzes the recoding of a text for the terminal, into the character sets of
// several locales: UTF-8 and the Cyrillic ones from the program's own
// tables, the others through iconv; any bytes at all, the sanitizers watching for a crash or a
// leak. The result must end where the text's first NUL does, ASCII must come back unchanged, and
// every character must come out as iconv's converter from Windows-1251 turns that character alone
// into the character set, or as one
// "?" where it cannot.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <iconv.h>

#include "console_charset.h"
#include "windows_1251.h"

namespace {

constexpr std::array<const char*, 7> kCharsets = {"UTF-8",  "KOI8-R", "IBM866", "ISO-8859-5",
                                                  "KOI8-T", "EUC-JP", "GB18030"};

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

// What each byte of Windows-1251 is in each character set, one character at
// a time, by iconv itself: "?" where the character set has no such
// character, or where iconv has no converter into it.
using ByCharacter = std::array<std::string, 256>;
std::array<ByCharacter, kCharsets.size()> by_character{};

ByCharacter CharacterByCharacter(const char* charset)
{
    ByCharacter table{};
    const iconv_t converter = iconv_open(charset, "CP1251");
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    const bool opened = converter != reinterpret_cast<iconv_t>(-1);
    for (std::size_t byte = 1; byte < table.size(); ++byte) {
        std::array<char, 1> in_byte{static_cast<char>(byte)};
        std::array<char, 16> out_bytes{};
        char* in = in_byte.data();
        char* out = out_bytes.data();
        std::size_t in_left = 1;
        std::size_t out_left = out_bytes.size();
        if (byte < 0x80) {
            table.at(byte) = std::string(1, static_cast<char>(byte));
        } else if (opened && iconv(converter, &in, &in_left, &out, &out_left) !=
                                 static_cast<std::size_t>(-1)) {
            table.at(byte) = std::string(out_bytes.data(), out_bytes.size() - out_left);
        } else {
            table.at(byte) = "?";
        }
        if (opened) {
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (opened) {
        iconv_close(converter);
    }
    return table;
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

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    for (std::size_t i = 0; i < kCharsets.size(); ++i) {
        by_character.at(i) = CharacterByCharacter(kCharsets.at(i));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::size_t which = data.ConsumeIntegralInRange<std::size_t>(0, kCharsets.size() - 1);
    const char* charset = kCharsets.at(which);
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
    // Each character as iconv's converter from Windows-1251 turns it alone:
    // the character sets tried keep no state from one character to the
    // next. For UTF-8 and the Cyrillic ones that is the program's tables
    // against iconv's; for the others, the way through UTF-8 against iconv's
    // own way. Windows-1251's one byte without a character, 0x98, is "?" in
    // both.
    std::string expected;
    for (const char c : before_nul) {
        expected += by_character.at(which).at(static_cast<unsigned char>(c));
    }
    if (result != expected) {
        Fail("a character is not what iconv makes of it", charset, text, result);
    }
    return 0;
}
