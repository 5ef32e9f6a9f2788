// The headings' translation against Windows' own calls: CharToOemA on a
// Russian Windows (under Wine: LC_ALL=ru_RU.UTF-8, which gives the code pages
// 1251 and 866), the conversion into any code page, and the console stream.

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "console_charset.h"
#include "console_stream.h"
#include "console_text.h"
#include "headings.h"

namespace {

using case_name::operator<<;

// The headings as std::string, which the cases hold.
const std::string kFirstHeading(kFirstHeading1251);
const std::string kSecondHeading(kSecondHeading1251);
const std::string kFirstHeading866(kCp866Headings.first);
const std::string kSecondHeading866(kCp866Headings.second);
const std::string kFirstHeadingUtf8(kUtf8Headings.first);
const std::string kSecondHeadingUtf8(kUtf8Headings.second);

// A heading as a console holds it: UTF-16, without its line end.
std::wstring OnTheConsole(const std::string& utf8)
{
    const std::string line = utf8.substr(0, utf8.size() - 1);
    std::wstring wide(line.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

struct RecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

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
        EXPECT_EQ(CodePageFrom1251(heading.c_str(), 866),
                  CodePageFrom1251ViaUtf16(heading.c_str(), 866));
    }
}

struct CodePageCase {
    const char* name;
    std::string text;
    unsigned int code_page;
    std::string expected;
};

// Whatever the system's own code pages: the texts are always read as 1251.
class CodePageFrom1251Into : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageFrom1251Into, GivesTheCodePagesBytes)
{
    EXPECT_EQ(CodePageFrom1251(GetParam().text.c_str(), GetParam().code_page), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, CodePageFrom1251Into,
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
        CodePageCase{"EndsAtFirstNulUtf8", std::string("\xC0\xC1\0\xC2", 4), 65001, "АБ"},
        CodePageCase{"EndsAtFirstNulOem437", std::string("\xC0\0\xC2", 3), 437, "?"}),
    CaseName());

// A console, whatever its code page (as `chcp` sets it), gets the headings
// as Unicode through the console stream. Wine gives a program a console only
// in a terminal: elsewhere these skip, unless LISTSORT_EXPECT_CONSOLE is set,
// as where the tests run them in one.
class InConsole : public testing::TestWithParam<unsigned int> {
protected:
    void SetUp() override
    {
        // A console is a character device: anything else (a pipe, a file)
        // is none, and gets no console call at all.
        DWORD mode = 0;
        if (GetFileType(console_) != FILE_TYPE_CHAR || GetConsoleMode(console_, &mode) == 0) {
            if (std::getenv("LISTSORT_EXPECT_CONSOLE") != nullptr) {
                FAIL() << "standard output is not a console";
            }
            GTEST_SKIP() << "standard output is not a console";
        }
        shown_before_ = GetConsoleOutputCP();
        ASSERT_NE(SetConsoleOutputCP(GetParam()), 0)
            << "the console cannot show code page " << GetParam();
    }

    void TearDown() override
    {
        if (shown_before_ != 0) {
            SetConsoleOutputCP(shown_before_);
        }
    }

    // Writes the text to std::cout and returns what the console then holds
    // where it was written, on one line of the screen.
    std::wstring WrittenToTheScreen(const std::string& text) const
    {
        // A line of its own, at its start.
        std::cout << "\n" << std::flush;
        CONSOLE_SCREEN_BUFFER_INFO before{};
        EXPECT_NE(GetConsoleScreenBufferInfo(console_, &before), 0);
        std::cout << text << std::flush;
        EXPECT_TRUE(std::cout) << "the write failed";
        std::wstring shown(text.size(), L'\0');
        DWORD read = 0;
        EXPECT_NE(
            ReadConsoleOutputCharacterW(console_, shown.data(), static_cast<DWORD>(shown.size()),
                                        before.dwCursorPosition, &read),
            0);
        shown.resize(read);
        return shown;
    }

    HANDLE console_ = GetStdHandle(STD_OUTPUT_HANDLE);

private:
    UINT shown_before_ = 0;
};

TEST_P(InConsole, ShowsTheHeadingsLettersAndKeepsTheCodePage)
{
    for (const std::string& heading : {kFirstHeading, kSecondHeading}) {
        // The console stream takes the text as it is held.
        const std::string recoded = RecodeForConsole(heading);
        EXPECT_EQ(recoded, heading);
        const std::string line = recoded.substr(0, recoded.size() - 1);
        EXPECT_EQ(WrittenToTheScreen(line),
                  OnTheConsole(heading == kFirstHeading ? kFirstHeadingUtf8 : kSecondHeadingUtf8));
    }
    EXPECT_EQ(GetConsoleOutputCP(), GetParam()) << "the console's code page changed";
}

// More than the stream holds at once arrives whole and in order.
TEST_P(InConsole, ShowsALongTextWhole)
{
    static_cast<void>(RecodeForConsole(""));
    // The heading's first word, eight letters, and digits.
    const std::wstring first_word = OnTheConsole(kFirstHeadingUtf8).substr(0, 8);
    std::string text;
    std::wstring expected;
    for (int i = 0; i < 40; ++i) {
        text += kFirstHeading.substr(0, 8) + "0123456789 ";
        expected += first_word + L"0123456789 ";
    }
    EXPECT_EQ(WrittenToTheScreen(text), expected);
}

INSTANTIATE_TEST_SUITE_P(CodePages, InConsole, testing::Values(437U, 850U, 866U, 1251U, 65001U),
                         [](const testing::TestParamInfo<unsigned int>& param) {
                             return "CodePage" + std::to_string(param.param);
                         });

// The console stream on a handle that is no console: WriteConsoleW fails, and
// the stream with it, with errno saying so, as for any failed write.
class NoConsole : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(CreatePipe(&read_, &write_, nullptr, 0), 0); }

    void TearDown() override
    {
        CloseHandle(read_);
        CloseHandle(write_);
    }

    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

TEST_F(NoConsole, AFailedWriteFailsTheStream)
{
    ConsoleStreamBuf buffer(write_);
    std::ostream out(&buffer);
    errno = 0;
    out << kFirstHeading << std::flush;
    EXPECT_FALSE(out);
    EXPECT_EQ(errno, EIO);
}

TEST_F(NoConsole, NothingToWriteIsNoFailure)
{
    ConsoleStreamBuf buffer(write_);
    std::ostream out(&buffer);
    out << "" << std::flush;
    EXPECT_TRUE(out);
}

}  // namespace
