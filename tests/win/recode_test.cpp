// The headings' translation against Windows' own calls: CharToOemA on a
// Russian Windows (under Wine: LC_ALL=ru_RU.UTF-8, which gives the code pages
// 1251 and 866), the conversion into any code page, and the console's own
// code page.

#include <cstdlib>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "console_output.h"
#include "console_text.h"
#include "headings.h"

namespace {

// The headings as std::string, which the cases hold.
const std::string kFirstHeading(kFirstHeading1251);
const std::string kSecondHeading(kSecondHeading1251);
const std::string kFirstHeading866(kCp866Headings.first);
const std::string kSecondHeading866(kCp866Headings.second);
const std::string kFirstHeadingUtf8(kUtf8Headings.first);
const std::string kSecondHeadingUtf8(kUtf8Headings.second);

struct RecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

// Failure messages name the case; its raw bytes would say nothing.
void PrintTo(const RecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RussianWindows : public testing::Test {
protected:
    void SetUp() override
    {
        if (GetACP() != 1251 || GetOEMCP() != 866) {
            GTEST_SKIP() << "code pages " << GetACP() << "/" << GetOEMCP()
                         << ", not 1251/866 (under Wine, the locale ru_RU.UTF-8 is missing)";
        }
    }
};

class RecodeForConsoleOn : public RussianWindows, public testing::WithParamInterface<RecodeCase> {};

// Standard output is a pipe here, so the target is the OEM code page.
TEST_P(RecodeForConsoleOn, GivesTheOemBytes)
{
    EXPECT_EQ(RecodeForConsole(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecodeForConsoleOn,
    testing::Values(RecodeCase{"FirstHeading", kFirstHeading, kFirstHeading866},
                    RecodeCase{"SecondHeading", kSecondHeading, kSecondHeading866},
                    RecodeCase{"Empty", "", ""},
                    RecodeCase{"AsciiUnchanged", "0123456789 :\n", "0123456789 :\n"},
                    RecodeCase{"EndsAtFirstNul", std::string("\xC0\xC1\0\xC2", 4), "\x80\x81"}),
    CaseName());

// Both code pages are single-byte: every byte from 01 to FF gives one byte.
TEST_F(RussianWindows, KeepsTheLengthOfEveryText)
{
    std::string every_byte;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    const std::string oem = RecodeForConsole(every_byte);
    EXPECT_EQ(oem.size(), every_byte.size());
    EXPECT_EQ(oem.substr(0, 0x7F), every_byte.substr(0, 0x7F)) << "ASCII changed";
}

// Where CharToOemA applies, the conversion through Unicode gives its bytes too.
TEST_F(RussianWindows, CharToOemAndTheConversionAgree)
{
    for (const std::string& heading : {kFirstHeading, kSecondHeading}) {
        EXPECT_EQ(RecodeText(heading.c_str(), 866), ConvertCodePage(heading.c_str(), 866));
    }
}

struct CodePageCase {
    const char* name;
    std::string text;
    unsigned int code_page;
    std::string expected;
};

void PrintTo(const CodePageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whatever the system's own code pages: the texts are always read as 1251.
class RecodeTextInto : public testing::TestWithParam<CodePageCase> {};

TEST_P(RecodeTextInto, GivesTheCodePagesBytes)
{
    EXPECT_EQ(RecodeText(GetParam().text.c_str(), GetParam().code_page), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, RecodeTextInto,
    testing::Values(
        CodePageCase{"FirstHeadingOem866", kFirstHeading, 866, kFirstHeading866},
        CodePageCase{"SecondHeadingOem866", kSecondHeading, 866, kSecondHeading866},
        CodePageCase{"FirstHeadingAnsi1251", kFirstHeading, 1251, kFirstHeading},
        CodePageCase{"SecondHeadingAnsi1251", kSecondHeading, 1251, kSecondHeading},
        CodePageCase{"FirstHeadingUtf8", kFirstHeading, 65001, kFirstHeadingUtf8},
        CodePageCase{"SecondHeadingUtf8", kSecondHeading, 65001, kSecondHeadingUtf8},
        CodePageCase{"FirstHeadingKoi8R", kFirstHeading, 20866, std::string(kKoi8rHeadings.first)},
        CodePageCase{"SecondHeadingKoi8R", kSecondHeading, 20866,
                     std::string(kKoi8rHeadings.second)},
        CodePageCase{"FirstHeadingOem855", kFirstHeading, 855, std::string(kCp855Headings.first)},
        CodePageCase{"SecondHeadingOem855", kSecondHeading, 855,
                     std::string(kCp855Headings.second)},
        // No Cyrillic there: one "?" a letter, never a Latin look-alike.
        CodePageCase{"FirstHeadingOem437", kFirstHeading, 437, "???????? ?????????? ??????:\n"},
        CodePageCase{"SecondHeadingOem437", kSecondHeading, 437,
                     "??????????????? ?????????? ??????:\n"},
        CodePageCase{"FirstHeadingOem850", kFirstHeading, 850, "???????? ?????????? ??????:\n"},
        CodePageCase{"SecondHeadingOem850", kSecondHeading, 850,
                     "??????????????? ?????????? ??????:\n"},
        CodePageCase{"EmptyUtf8", "", 65001, ""}, CodePageCase{"EmptyOem437", "", 437, ""},
        CodePageCase{"AsciiIntoUtf8", "0123456789 :\n", 65001, "0123456789 :\n"},
        CodePageCase{"AsciiIntoOem850", "0123456789 :\n", 850, "0123456789 :\n"},
        CodePageCase{"EndsAtFirstNulUtf8", std::string("\xC0\xC1\0\xC2", 4), 65001, u8"АБ"},
        CodePageCase{"EndsAtFirstNulOem437", std::string("\xC0\0\xC2", 3), 437, "?"}),
    CaseName());

// The console's own code page, as `chcp` sets it. Wine gives a program a
// console only in a terminal: elsewhere these skip, unless
// LISTSORT_EXPECT_CONSOLE is set, as where the tests run them in one.
class InConsole : public testing::TestWithParam<CodePageCase> {
protected:
    void SetUp() override
    {
        DWORD mode = 0;
        if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
            if (std::getenv("LISTSORT_EXPECT_CONSOLE") != nullptr) {
                FAIL() << "standard output is not a console";
            }
            GTEST_SKIP() << "standard output is not a console";
        }
        shown_before_ = GetConsoleOutputCP();
        ASSERT_NE(SetConsoleOutputCP(GetParam().code_page), 0)
            << "the console cannot show code page " << GetParam().code_page;
    }

    void TearDown() override
    {
        if (shown_before_ != 0) {
            SetConsoleOutputCP(shown_before_);
        }
    }

private:
    UINT shown_before_ = 0;
};

TEST_P(InConsole, RecodeForConsoleGivesTheConsolesCodePage)
{
    EXPECT_EQ(ConsoleCodePage(), GetParam().code_page);
    EXPECT_EQ(RecodeForConsole(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, InConsole,
    testing::Values(CodePageCase{"Utf8", kFirstHeading, 65001, kFirstHeadingUtf8},
                    CodePageCase{"Ansi1251", kFirstHeading, 1251, kFirstHeading},
                    CodePageCase{"Oem866", kFirstHeading, 866, kFirstHeading866}),
    CaseName());

}  // namespace
