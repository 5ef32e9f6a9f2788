// listsort in a terminal: the keys that end the wait, each taken whole and
// unseen, in every character set.

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

TEST_F(WaitingInTerminal, ReadsKeysOneByOneWithoutEcho)
{
    EXPECT_TRUE(SameModes(terminal_.Modes(), WaitsModesFrom(terminal_.InitialModes())))
        << "not the terminal's modes with only the wait's flags off";
}

struct KeyCase {
    const char* name;
    std::string bytes;
};

class OneKey : public WaitingInTerminal, public testing::WithParamInterface<KeyCase> {};

TEST_P(OneKey, EndsTheRunAndLeavesTheTerminalAsFound)
{
    const std::string& key = GetParam().bytes;
    if (const char* why = WhyKeyUnreadable(key)) {
        GTEST_SKIP() << why;
    }
    ExpectKeyEndsTheRunUnseen(key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKey,
    testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"}, KeyCase{"Space", " "},
                    KeyCase{"CtrlC", "\x03"}, KeyCase{"CtrlZ", "\x1A"}, KeyCase{"CtrlD", "\x04"},
                    KeyCase{"CtrlBackslash", "\x1C"}, KeyCase{"CtrlS", "\x13"},
                    KeyCase{"Escape", "\x1B"}, KeyCase{"ArrowUp", "\x1B[A"},
                    KeyCase{"F1", "\x1BOP"}, KeyCase{"F5", "\x1B[15~"},
                    KeyCase{"CtrlShiftRight", "\x1B[1;6C"}, KeyCase{"LinuxConsoleF1", "\x1B[[A"},
                    KeyCase{"AltX", "\x1Bx"},
                    // rxvt sends Alt+Up as Esc and Up's own sequence.
                    KeyCase{"AltArrowUp", "\x1B\x1B[A"},
                    // Shift+F1 as some terminals send it, with a parameter.
                    KeyCase{"ShiftF1", "\x1BO2P"}, KeyCase{"CyrillicLetter", "ж"},
                    KeyCase{"Euro", "€"}, KeyCase{"Emoji", "😀"},
                    // What a terminal sends of its own, none of it for the
                    // shell: replies after a reply, a click in urxvt's and
                    // in the UTF-8 encoding.
                    KeyCase{"Replies", "\x1B[?62;22c\x1B]11;rgb:ffff/ffff/ffff\a\x1B[>41;379;0c"},
                    KeyCase{"TwoCursorPositionReports", "\x1B[12;1R\x1B[12;1R"},
                    KeyCase{"UrxvtClick", "\x1B[32;10;5M\x1B[35;10;5M"},
                    KeyCase{"Utf8Click", "\x1B[M \xC3\xA8!\x1B[M#\xC3\xA8!"}),
    CaseName());

// Sends SIGCONT again and again until the screen ends with `ended`, for at
// most 3 s; how long it took from now, where it came.
std::optional<std::chrono::milliseconds> EndedWhileContinued(TerminalChild& terminal,
                                                             const std::string& ended)
{
    const auto from = std::chrono::steady_clock::now();
    const auto give_up = from + std::chrono::seconds(3);
    bool wait_ended = false;
    // A continue sent as the program ends may find it gone.
    while (!wait_ended && std::chrono::steady_clock::now() < give_up &&
           terminal.SignalUnlessEnded(SIGCONT)) {
        wait_ended = EndsWith(terminal.ReadScreenUntil(ended, 50ms), ended);
    }
    if (!wait_ended) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 from);
}

// The time for the rest of a key runs from its first byte: signals that keep
// coming do not start it over. The wait's end is timed by what it writes as
// it gives the terminal back, not by the exit: a sanitizer's leak check at
// exit stops the program's threads by ptrace, which the signals keep
// resuming, and the signals go on only until the wait has ended.
TEST_F(WaitingInTerminal, LoneEscapeEndsTheRunWhileSignalsKeepComing)
{
    terminal_.Type("\x1B");
    const std::optional<std::chrono::milliseconds> took = EndedWhileContinued(
        terminal_, screen_ + std::string(kBracketPastes) + std::string(kStopBracketingPastes));
    ASSERT_TRUE(took) << "a lone Esc did not end the wait";
    EXPECT_LT(took->count(), 500);
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "did not end after the wait";
    EXPECT_TRUE(ExitedWith(*status, 0));
    ExpectLeftAsFound(terminal_);
}

struct CharsetCase {
    const char* name;
    const char* locale;
    std::string letter;  // one character, in the locale's character set
};

class LetterOfTheLocale : public testing::TestWithParam<CharsetCase> {};

// The letter is taken whole, and what the user types next, even at once, is
// left for the shell.
TEST_P(LetterOfTheLocale, IsOneKeyAndLeavesTheNextOnes)
{
    const CharsetCase& c = GetParam();
    if (const auto why = WhyNotIn(c.locale, Converts::kKeys)) {
        GTEST_SKIP() << *why;
    }
    TerminalChild terminal({std::string("LC_ALL=") + c.locale});
    ExpectWaitingAfter(terminal, SortedListing());
    ExpectKeyEndsTheRun(terminal, c.letter, {"echo hi", std::nullopt, std::nullopt});
}

INSTANTIATE_TEST_SUITE_P(Charsets, LetterOfTheLocale,
                         testing::Values(
                             // "ж" in three single-byte character sets: never the start of more.
                             CharsetCase{"Koi8r", "ru_RU.KOI8-R", "\xD6"},
                             CharsetCase{"Cp1251", "ru_RU.CP1251", "\xE6"},
                             CharsetCase{"Iso8859_5", "ru_RU.ISO-8859-5", "\xD6"},
                             // "あ" in EUC-JP and U+1F600 in GB18030, two and four bytes.
                             CharsetCase{"EucJp", "ja_JP.EUC-JP", "\xA4\xA2"},
                             CharsetCase{"Gb18030", "zh_CN.GB18030", "\x94\x39\xFC\x36"},
                             CharsetCase{"Utf8", "C.UTF-8", "ж"}),
                         CaseName());

}  // namespace
