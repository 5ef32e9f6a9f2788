// listsort in a terminal: the wait for one key, and the terminal left as it
// was found.

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"

namespace {

// The terminal turns each line end the program writes into CR LF.
std::string OnScreen(const std::string& output)
{
    std::string screen;
    for (const char c : output) {
        if (c == '\n') {
            screen += '\r';
        }
        screen += c;
    }
    return screen;
}

// Starts listsort in a terminal and waits until all of its output is on
// screen, the second listing included.
class WaitingInTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(terminal_.ReadScreenUntil(screen_, 5s), screen_)
            << "the whole output is not on screen while the program waits";
        ASSERT_FALSE(terminal_.WaitForExit(200ms)) << "ended without a key";
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8", "TERM=xterm"}};
    const std::string screen_ = OnScreen(ExpectedOutput(kUtf8Headings));
};

TEST_F(WaitingInTerminal, ReadsKeysOneByOneWithoutEcho)
{
    const struct termios during = terminal_.Modes();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(during.c_cc[VMIN], 1);
}

struct KeyCase {
    const char* name;
    std::string bytes;
};

// Failure messages name the case; its raw bytes would say nothing.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneKey : public WaitingInTerminal, public testing::WithParamInterface<KeyCase> {};

TEST_P(OneKey, EndsTheRunAndLeavesTheTerminalAsFound)
{
    terminal_.Type(GetParam().bytes);
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after the key";
    EXPECT_TRUE(ExitedWith(*status, 0));
    // Nothing after the second listing: no echo of the key, no prompt.
    EXPECT_EQ(terminal_.ReadScreenFor(100ms), screen_);
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()));
    // No byte of the key is left for the shell.
    EXPECT_EQ(terminal_.NextLineForShell(), "\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, OneKey,
                         testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"},
                                         KeyCase{"Space", " "}, KeyCase{"CtrlC", "\x03"},
                                         KeyCase{"CtrlZ", "\x1A"}, KeyCase{"CtrlD", "\x04"},
                                         KeyCase{"CtrlBackslash", "\x1C"}, KeyCase{"CtrlS", "\x13"},
                                         KeyCase{"Escape", "\x1B"}, KeyCase{"ArrowUp", "\x1B[A"},
                                         KeyCase{"F1", "\x1BOP"}, KeyCase{"F5", "\x1B[15~"},
                                         KeyCase{"CtrlShiftRight", "\x1B[1;6C"},
                                         KeyCase{"LinuxConsoleF1", "\x1B[[A"},
                                         KeyCase{"AltX", "\x1Bx"}, KeyCase{"CyrillicLetter", u8"ж"},
                                         KeyCase{"Euro", u8"€"}, KeyCase{"Emoji", u8"😀"}),
                         CaseName());

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class FatalSignal : public WaitingInTerminal, public testing::WithParamInterface<SignalCase> {};

TEST_P(FatalSignal, PutsTheTerminalBackAndKillsAsUsual)
{
    const int signal_number = GetParam().number;
    terminal_.Signal(signal_number);
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "still runs after signal " << signal_number;
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), signal_number);
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                         SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT}),
                         CaseName());

TEST(IgnoredSignal, StaysIgnoredDuringTheWait)
{
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, SIGHUP);
    const std::string screen = OnScreen(ExpectedOutput(kUtf8Headings));
    ASSERT_EQ(terminal.ReadScreenUntil(screen, 5s), screen);

    terminal.Signal(SIGHUP);
    EXPECT_FALSE(terminal.WaitForExit(300ms)) << "ended by a signal it was started to ignore";

    terminal.Type("x");
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after the key";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()));
}

}  // namespace
