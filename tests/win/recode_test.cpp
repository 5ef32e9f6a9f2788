// RecodeForConsole against Windows' own CharToOemA. The expected bytes hold
// where the ANSI code page is 1251 and the OEM code page 866, as on a Russian
// Windows (under Wine: LC_ALL=ru_RU.UTF-8).

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "console_text.h"

namespace {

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

class RecodeForConsoleOn : public RussianWindows, public testing::WithParamInterface<RecodeCase> {};

TEST_P(RecodeForConsoleOn, GivesTheOemBytes)
{
    EXPECT_EQ(RecodeForConsole(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecodeForConsoleOn,
    testing::Values(
        RecodeCase{"FirstHeading",
                   "\xC8\xF1\xF5\xEE\xE4\xED\xEE\xE5\x20\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5"
                   "\x20\xF1\xEF\xE8\xF1\xEA\xE0\x3A\x0A",
                   "\x88\xE1\xE5\xAE\xA4\xAD\xAE\xA5\x20\xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5"
                   "\x20\xE1\xAF\xA8\xE1\xAA\xA0\x3A\x0A"},
        RecodeCase{"SecondHeading",
                   "\xCE\xF2\xF1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 "
                   "\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 \xF1\xEF\xE8\xF1\xEA\xE0:\n",
                   "\x8E\xE2\xE1\xAE\xE0\xE2\xA8\xE0\xAE\xA2\xA0\xAD\xAD\xAE\xA5 "
                   "\xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5 \xE1\xAF\xA8\xE1\xAA\xA0:\n"},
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

}  // namespace
