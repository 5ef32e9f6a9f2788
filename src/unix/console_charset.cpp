#include "console_charset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include <iconv.h>

#include "charset_table.h"
#include "cyrillic_tables.h"
#include "platform.h"
#include "user_locale.h"
#include "windows_1251.h"

// The terminal's character set, found once for the run. A fixed room, so
// that nothing of it is left to destroy after main; no character set has a
// name this long, and one cut short would convert nothing but ASCII.
struct ConsoleOutput {
    std::array<char, 64> charset;
};

namespace {

bool NamesOneOf(std::string_view charset, std::initializer_list<std::string_view> names)
{
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
        return charset.size() == name.size() &&
               std::equal(charset.begin(), charset.end(), name.begin(),
                          [&](char a, char b) { return upper(a) == b; });
    });
}

// A byte inside a UTF-8 character, after its first.
bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// A character set of the program's own tables, by the names nl_langinfo
// gives it on glibc and on macOS and the BSDs, with the bytes that those of
// Windows-1251 from 0x80 up become in it ("?" where it has no such
// character), found by the compiler.
struct OwnCharset {
    std::string_view glibc_name;
    std::string_view bsd_name;
    const CharsetTable* table;
    std::array<char, 128> from_1251;
};

constexpr OwnCharset Own(std::string_view glibc_name, std::string_view bsd_name,
                         const CharsetTable& table)
{
    OwnCharset own{glibc_name, bsd_name, &table, {}};
    for (std::size_t from = 0; from < own.from_1251.size(); ++from) {
        const char16_t character = kWindows1251.upper.at(from);
        own.from_1251.at(from) = '?';
        for (std::size_t to = 0; to < table.upper.size() && character != kNoCharacter; ++to) {
            if (table.upper.at(to) == character) {
                own.from_1251.at(from) = static_cast<char>(0x80 + to);
                break;
            }
        }
    }
    return own;
}

// The character sets of the C library's Cyrillic locales, Windows-1251 and
// UTF-8 aside.
constexpr std::array<OwnCharset, 7> kOwnCharsets = {
    Own("KOI8-R", "KOI8-R", kKoi8r),             // ru_RU.KOI8-R
    Own("KOI8-U", "KOI8-U", kKoi8u),             // uk_UA, ru_UA
    Own("IBM866", "CP866", kIbm866),             // ru_RU.IBM866, as DOS had it
    Own("ISO-8859-5", "ISO8859-5", kIso8859_5),  // ru_RU, mk_MK
    Own("PT154", "PT154", kPt154),               // kk_KZ
    Own("RK1048", "RK1048", kRk1048),            // kk_KZ.RK1048
    Own("KOI8-T", "KOI8-T", kKoi8t),             // tg_TJ
};

const OwnCharset* OwnCharsetNamed(std::string_view charset)
{
    for (const OwnCharset& own : kOwnCharsets) {
        if (NamesOneOf(charset, {own.glibc_name, own.bsd_name})) {
            return &own;
        }
    }
    return nullptr;
}

// The Windows-1251 text in a character set of the program's own tables.
std::string Recoded(std::string_view text, const OwnCharset& target)
{
    std::string result(text);
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            c = target.from_1251.at(byte - 0x80U);
        }
    }
    return result;
}

// One "?" for each character but ASCII of the UTF-8 text: what the text is
// in a character set that nothing here can convert into.
std::string AsciiOnly(std::string_view utf8)
{
    std::string result;
    result.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            result += c;
        } else if (!IsContinuation(c)) {
            result += '?';
        }
    }
    return result;
}

}  // namespace

const ConsoleOutput& OpenConsoleOutput()
{
    static ConsoleOutput output{};
    if (output.charset.front() == '\0') {
        // Loading the locale must not overwrite the errno of a failed write.
        const int saved_errno = errno;
        const std::string charset = CharsetOf(TerminalCtype());
        errno = saved_errno;
        const std::size_t length = std::min(charset.size(), output.charset.size() - 1);
        std::copy_n(charset.begin(), length, output.charset.begin());
    }
    return output;
}

std::string ConsoleTextFrom1251(const char* text, const ConsoleOutput& output)
{
    // The run reports a failed write by the errno it left; a converter must
    // not overwrite it.
    const int saved_errno = errno;
    std::string result = TerminalTextFrom1251(text, output.charset.data());
    errno = saved_errno;
    return result;
}

const CharsetTable* OwnTableOf(std::string_view charset)
{
    const OwnCharset* own = OwnCharsetNamed(charset);
    return own != nullptr ? own->table : nullptr;
}

std::string TerminalTextFrom1251(const char* text, const char* charset)
{
    if (NamesOneOf(charset, {"CP1251", "WINDOWS-1251"})) {
        return text;
    }
    if (const OwnCharset* own = OwnCharsetNamed(charset)) {
        return Recoded(text, *own);
    }
    // Every other character set from UTF-8, which iconv has built in: the
    // target's own converter is the only one needed.
    std::string utf8 = Utf8From1251(text);
    if (NamesOneOf(charset, {"UTF-8", "UTF8"})) {
        return utf8;
    }
    return IconvFromUtf8(utf8, charset);
}

std::string IconvFromUtf8(std::string_view utf8, const char* charset)
{
    const iconv_t converter = iconv_open(charset, "UTF-8");
    // POSIX spells iconv_open's failure (iconv_t)-1.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return AsciiOnly(utf8);
    }

    // iconv takes its input as char**, so it gets a copy it may point into.
    std::string input(utf8);
    std::string result;
    result.reserve(input.size());
    char* in = input.data();
    std::size_t in_left = input.size();
    std::array<char, 256> chunk{};
    for (;;) {
        char* out = chunk.data();
        std::size_t out_left = chunk.size();
        // Once the input is used up, a call without it finishes the output
        // (a stateful character set returns to its initial shift state).
        const bool finishing = in_left == 0;
        const std::size_t converted = finishing
                                          ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                          : iconv(converter, &in, &in_left, &out, &out_left);
        result.append(chunk.data(), chunk.size() - out_left);
        if (converted != static_cast<std::size_t>(-1)) {
            if (finishing) {
                break;
            }
        } else if (errno != E2BIG) {
            if (finishing) {
                break;
            }
            // A character the target cannot show: skip all of its bytes.
            result += '?';
            do {
                in = std::next(in);
                --in_left;
            } while (in_left != 0 && IsContinuation(*in));
        }
    }
    iconv_close(converter);
    return result;
}
