// The translation of the program's Windows-1251 texts for a POSIX terminal.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <iconv.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "charset_table.h"
#include "child.h"
#include "console_charset.h"
#include "console_text.h"
#include "expected.h"
#include "user_locale.h"
#include "windows_1251.h"

namespace {

using case_name::operator<<;

// Whether a case needs iconv's converter into its target: those whose
// result a recoder without one could not give.
enum class Through { kTable, kIconv };

struct RecodeCase {
    const char* name;
    std::string_view text;  // Windows-1251
    const char* target;
    std::string_view expected;
    Through through = Through::kTable;
};

class TerminalTextFrom1251In : public testing::TestWithParam<RecodeCase> {};

TEST_P(TerminalTextFrom1251In, GivesTheTargetsBytes)
{
    const RecodeCase& c = GetParam();
    if (c.through == Through::kIconv) {
        if (const auto why = NoConverter("UTF-8", c.target)) {
            GTEST_SKIP() << *why;
        }
    }
    EXPECT_EQ(TerminalTextFrom1251(std::string(c.text).c_str(), c.target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, TerminalTextFrom1251In,
    testing::Values(
        RecodeCase{"Utf8FirstHeading", kFirstHeading1251, "UTF-8", kUtf8Headings.first},
        RecodeCase{"Utf8SecondHeading", kSecondHeading1251, "UTF-8", kUtf8Headings.second},
        // The bytes Windows' own CharToOemA gives (headings.h).
        RecodeCase{"Cp866FirstHeading", kFirstHeading1251, "IBM866", kCp866Headings.first},
        RecodeCase{"Cp866SecondHeading", kSecondHeading1251, "IBM866", kCp866Headings.second},
        RecodeCase{"Koi8rFirstHeading", kFirstHeading1251, "KOI8-R", kKoi8rHeadings.first},
        RecodeCase{"Iso8859_5SecondHeading", kSecondHeading1251, "ISO-8859-5",
                   kIso8859_5Headings.second},
        // As macOS and the BSDs name them.
        RecodeCase{"Cp866AsTheBsdsNameIt", kFirstHeading1251, "CP866", kCp866Headings.first},
        RecodeCase{"Iso8859_5AsTheBsdsNameIt", kFirstHeading1251, "iso8859-5",
                   kIso8859_5Headings.first},
        // Ukrainian "Ґі", "№" and the euro sign in the sets that have them,
        // "?" in those that do not.
        RecodeCase{"Koi8uHasUkrainianLetters", "\xA5\xB3 \xE0", "KOI8-U", "\xBD\xA6 \xC1"},
        RecodeCase{"Koi8rHasNoUkrainianLetters", "\xA5\xB3 \xE0", "KOI8-R", "?? \xC1"},
        RecodeCase{"Pt154HasNoUkrainianGhe", "\xA5\xB3 \xE0", "PT154", "?\xB3 \xE0"},
        RecodeCase{"Rk1048HasTheNoSign", "\xB9 \xDF", "RK1048", "\xB9 \xDF"},
        RecodeCase{"Koi8tHasNoEuroSign", "\x88 \xC0", "KOI8-T", "? \xE1"},
        RecodeCase{"Cp1251IsTheTextItself", kSecondHeading1251, "CP1251", kSecondHeading1251},
        // Latin-1 has no Cyrillic: one "?" per letter, the rest kept, and
        // "©" (A9 in both code pages) comes through.
        RecodeCase{"Latin1MarksWhatItCannotShow", "\xA9 \xCF\xF0\xE8\xEC\xE5\xF0: 42\n",
                   "ISO-8859-1", "\xA9 ??????: 42\n", Through::kIconv},
        RecodeCase{"Cp866HasNoEuroSign", "\x88 5", "IBM866", "? 5"},
        RecodeCase{"Utf8EuroSignTakesThreeBytes", "\x88 5", "UTF-8", "€ 5"},
        RecodeCase{"ByteUndefinedIn1251", "a\x98z", "UTF-8", "a?z"},
        // RK1048's and KOI8-T's own bytes without a character (0x98 in
        // RK1048) are no stand-in for Windows-1251's.
        RecodeCase{"ByteUndefinedIn1251IntoRk1048", "a\x98z", "RK1048", "a?z"},
        RecodeCase{"ByteUndefinedIn1251IntoKoi8t", "a\x98z", "KOI8-T", "a?z"},
        RecodeCase{"ByteUndefinedIn1251ThroughIconv", "a\x98z", "EUC-JP", "a?z"},
        RecodeCase{"EucJpFirstHeading", kFirstHeading1251, "EUC-JP", kEucJpHeadings.first,
                   Through::kIconv},
        RecodeCase{"Utf8SpelledInLowerCase", "\xC0\xFF", "utf8", "Ая"},
        RecodeCase{"EmptyStaysEmpty", "", "UTF-8", ""},
        RecodeCase{"AsciiPassesUnchanged", "0123456789 :\n!~", "IBM866", "0123456789 :\n!~"},
        // No converter: never a byte of Windows-1251 in a character set
        // that is not Windows-1251.
        RecodeCase{"UnknownTargetKeepsOnlyAscii", kFirstHeading1251, "NO-SUCH-CHARSET",
                   "???????? ?????????? ??????:\n"}),
    CaseName());

// One byte of Windows-1251 in UTF-8 by iconv's own converter, or nothing
// where it has none for the byte.
std::optional<std::string> IconvUtf8From1251(char byte)
{
    const iconv_t converter = iconv_open("UTF-8", "CP1251");
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::array<char, 1> in_byte{byte};
    std::array<char, 8> out_bytes{};
    char* in = in_byte.data();
    char* out = out_bytes.data();
    std::size_t in_left = in_byte.size();
    std::size_t out_left = out_bytes.size();
    const bool converted =
        iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted) {
        return std::nullopt;
    }
    return std::string(out_bytes.data(), out_bytes.size() - out_left);
}

// The program's own table of Windows-1251 gives what iconv gives, byte for
// byte, where iconv has the converter; "?" for the byte it leaves undefined.
TEST(Windows1251Table, AgreesWithIconvOnEveryByte)
{
    if (const auto why = NoConverter("CP1251", "UTF-8")) {
        GTEST_SKIP() << *why;
    }
    for (int byte = 1; byte <= 0xFF; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(Utf8From1251(text), IconvUtf8From1251(text.front()).value_or("?"))
            << "byte " << byte;
    }
}

// What iconv makes of one byte of the character set: the character in
// Unicode, or nothing where the byte stands for none.
std::optional<char32_t> IconvUnicodeOf(unsigned char byte, const char* charset)
{
    const iconv_t converter = iconv_open("WCHAR_T", charset);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << charset << " into WCHAR_T";
        return std::nullopt;
    }
    std::array<char, 1> in_byte{static_cast<char>(byte)};
    std::array<wchar_t, 2> out_characters{};
    char* in = in_byte.data();
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): iconv writes bytes
    char* out = reinterpret_cast<char*>(out_characters.data());
    std::size_t in_left = in_byte.size();
    std::size_t out_left = sizeof(out_characters);
    const bool converted =
        iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted || out_left != sizeof(out_characters) - sizeof(wchar_t)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(out_characters.front());
}

// The character sets the program writes from tables of its own, by the names
// glibc's locales give them.
class OwnTable : public testing::TestWithParam<const char*> {};

TEST_P(OwnTable, ReadsEveryByteAsIconvDoes)
{
    const char* charset = GetParam();
    const CharsetTable* table = OwnTableOf(charset);
    ASSERT_NE(table, nullptr);
    if (const auto why = NoConverter(charset, "UTF-8")) {
        GTEST_SKIP() << *why;
    }
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const char16_t own = UnicodeOf(static_cast<unsigned char>(byte), *table);
        const std::optional<char32_t> expected =
            IconvUnicodeOf(static_cast<unsigned char>(byte), charset);
        EXPECT_EQ(static_cast<char32_t>(own), expected.value_or(kNoCharacter)) << "byte " << byte;
    }
}

TEST_P(OwnTable, WritesEveryByteOf1251AsIconvDoes)
{
    const char* charset = GetParam();
    if (const auto why = NoConverter("UTF-8", charset)) {
        GTEST_SKIP() << *why;
    }
    for (int byte = 1; byte <= 0xFF; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(TerminalTextFrom1251(text.c_str(), charset),
                  IconvFromUtf8(Utf8From1251(text), charset))
            << "byte " << byte;
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, OwnTable,
                         testing::Values("KOI8-R", "KOI8-U", "IBM866", "ISO-8859-5", "PT154",
                                         "RK1048", "KOI8-T"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct NoConverterCase {
    const char* name;
    const char* locale;
    Headings headings;
};

// A whole run where iconv has no converter at all, as in a minimal system:
// UTF-8 and the Cyrillic character sets come from the program's own tables;
// any other character set gets "?" for each letter, never the Windows-1251
// bytes.
class WithoutConverters : public testing::TestWithParam<NoConverterCase> {};

TEST_P(WithoutConverters, WritesNoByteOfWindows1251)
{
    const NoConverterCase& c = GetParam();
    if (const auto why = WhyNotIn(c.locale, Converts::kNothing)) {
        GTEST_SKIP() << *why;
    }
    const Exit run =
        RunListsort(WithPreloaded({std::string("LC_ALL=") + c.locale}, LISTSORT_ICONV_OPEN_FAILS),
                    Stream::kDevNull, Stream::kPipe);
    EXPECT_TRUE(ExitedWith(run.status, 0));
    EXPECT_EQ(run.out, ExpectedOutput(c.headings));
}

INSTANTIATE_TEST_SUITE_P(Locales, WithoutConverters,
                         testing::Values(NoConverterCase{"Utf8", "ru_RU.UTF-8", kUtf8Headings},
                                         NoConverterCase{"Koi8r", "ru_RU.KOI8-R", kKoi8rHeadings},
                                         NoConverterCase{"Cp866", "ru_RU.IBM866", kCp866Headings},
                                         NoConverterCase{"Iso8859_5", "ru_RU.ISO-8859-5",
                                                         kIso8859_5Headings},
                                         NoConverterCase{"Latin1",
                                                         "en_US.ISO-8859-1",
                                                         {"???????? ?????????? ??????:\n",
                                                          "??????????????? ?????????? ??????:\n"}}),
                         CaseName());

struct OneConverterCase {
    const char* name;
    const char* locale;
    const char* charset;  // the locale's
    Headings headings;
};

// A whole run where iconv has the converter of the locale's character set
// alone, and none of Windows-1251: the headings come through it all the
// same, from the program's own UTF-8.
class WithTheTargetsConverterAlone : public testing::TestWithParam<OneConverterCase> {};

TEST_P(WithTheTargetsConverterAlone, ShowsTheHeadings)
{
    const OneConverterCase& c = GetParam();
    if (!LocaleInstalled(c.locale)) {
        GTEST_SKIP() << "locale " << c.locale << " is not installed";
    }
    if (const auto why = NoConverter("UTF-8", c.charset)) {
        GTEST_SKIP() << *why;
    }
    const Exit run = RunListsort(WithPreloaded({std::string("LC_ALL=") + c.locale,
                                                std::string("LISTSORT_ONE_CONVERTER=") + c.charset},
                                               LISTSORT_ICONV_ONE_CONVERTER),
                                 Stream::kDevNull, Stream::kPipe);
    EXPECT_TRUE(ExitedWith(run.status, 0));
    EXPECT_EQ(run.out, ExpectedOutput(c.headings));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, WithTheTargetsConverterAlone,
                         testing::Values(OneConverterCase{"EucJp", "ja_JP.EUC-JP", "EUC-JP",
                                                          kEucJpHeadings}),
                         CaseName());

// Sets the locale variables for one test and puts the test's own back after.
class LocaleEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_CTYPE", "LANG"};

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct EncodingCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    const char* needs_locale;  // nullptr when the case needs none beyond C
    const char* expected;
};

class TerminalCharsetOf : public LocaleEnvironment,
                          public testing::WithParamInterface<EncodingCase> {};

TEST_P(TerminalCharsetOf, FollowsTheUsersLocale)
{
    const EncodingCase& c = GetParam();
    if (const auto why =
            c.needs_locale ? WhyNotIn(c.needs_locale, Converts::kNothing) : std::nullopt) {
        GTEST_SKIP() << *why;
    }
    for (const auto& [name, value] : c.variables) {
        setenv(name, value, 1);
    }
    const locale_t terminal = NewTerminalCtype();
    EXPECT_EQ(CharsetOf(terminal), c.expected);
    if (terminal != locale_t{}) {
        freelocale(terminal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TerminalCharsetOf,
    testing::Values(
        EncodingCase{"NothingSetGivesUtf8", {}, nullptr, "UTF-8"},
        EncodingCase{"CLocaleGivesUtf8", {{"LC_ALL", "C"}}, nullptr, "UTF-8"},
        EncodingCase{"PosixLocaleGivesUtf8", {{"LANG", "POSIX"}}, nullptr, "UTF-8"},
        EncodingCase{"UnknownLocaleGivesUtf8", {{"LANG", "xx_XX.NOPE"}}, nullptr, "UTF-8"},
        // UTF-8 is also what a locale that cannot be loaded gives: the row
        // asks for one that can.
        EncodingCase{"Utf8", {{"LANG", "C.UTF-8"}}, "C.UTF-8", "UTF-8"},
        EncodingCase{"Cp866", {{"LANG", "ru_RU.IBM866"}}, "ru_RU.IBM866", "IBM866"},
        EncodingCase{"CtypeBeforeLang",
                     {{"LANG", "ru_RU.UTF-8"}, {"LC_CTYPE", "ru_RU.KOI8-R"}},
                     "ru_RU.KOI8-R",
                     "KOI8-R"},
        EncodingCase{"AllBeforeCtype",
                     {{"LC_CTYPE", "ru_RU.KOI8-R"}, {"LC_ALL", "ru_RU.CP1251"}},
                     "ru_RU.CP1251",
                     "CP1251"},
        EncodingCase{"Latin1", {{"LC_ALL", "en_US.ISO-8859-1"}}, "en_US.ISO-8859-1", "ISO-8859-1"}),
    CaseName());

class RecodeForConsoleInUtf8 : public LocaleEnvironment {
protected:
    void SetUp() override
    {
        LocaleEnvironment::SetUp();
        setenv("LC_ALL", "C.UTF-8", 1);
    }
};

TEST_F(RecodeForConsoleInUtf8, EndsTheTextAtItsFirstNul)
{
    const std::string text("\xD1\xEF\xE8\xF1\xEE\xEA\0tail", 11);
    EXPECT_EQ(RecodeForConsole(text), "Список");
}

TEST_F(RecodeForConsoleInUtf8, LeavesItsInputAndErrnoAlone)
{
    const std::string text(kFirstHeading1251);
    errno = ENOSPC;
    EXPECT_EQ(RecodeForConsole(text), kUtf8Headings.first);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(text, kFirstHeading1251);
}

}  // namespace
