// listsort in a terminal: pastes asked to come bracketed while it waits,
// only where the output is the terminal that TERM names, and taken whole.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

// A start in which the program writes to the terminal it reads.
struct AskingCase {
    const char* name;
    TerminalStart start;
};

class PasteRequest : public testing::TestWithParam<AskingCase> {};

// Where the program writes to the terminal it reads, by the terminal's own
// name or by /dev/tty (`listsort > /dev/tty`), it asks for pastes to be
// bracketed while it waits, and takes that back after.
TEST_P(PasteRequest, MadeForTheWaitWhereTheOutputIsTheTerminal)
{
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, GetParam().start);
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PasteRequest,
    testing::Values(AskingCase{"TheTerminal", {}},
                    AskingCase{"DevTty", StartWith(&TerminalStart::output_to_dev_tty, true)}),
    CaseName());

// Stopped, the wait stops having pastes bracketed, since the shell may not
// want them; continued, it asks again.
TEST(PasteRequests, TakenBackWhenStoppedAndMadeAgainWhenContinued)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kForeground});
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));
    terminal.Signal(SIGTSTP);
    ASSERT_EQ(terminal.WaitForStop(5s), SIGTSTP);
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)))
        << "stopped with pastes bracketed";
    terminal.Foreground();
    ASSERT_TRUE(terminal.WaitForContinue(5s));
    EXPECT_TRUE(EndsWith(terminal.ReadScreenUntil(std::string(kBracketPastes), 5s), kBracketPastes))
        << "pastes not bracketed again after `fg`";
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)));
}

// A stop asked for while a paste is being taken takes effect once the paste
// is whole. The paste comes in two pieces, the stop between them.
class StopDuringAPaste : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* why = Unmet(kRealStops)) {
            GTEST_SKIP() << why;
        }
        ExpectWaitingAfter(terminal_, SortedListing() + std::string(kBracketPastes));
        ASSERT_NO_FATAL_FAILURE(TypeThePastesBeginning(terminal_));
        terminal_.Signal(SIGTSTP);
        // Held, the stop is no reason to wake: the wait sleeps on.
        const std::chrono::milliseconds used_before = terminal_.CpuTime();
        std::this_thread::sleep_for(300ms);
        if (ProcessStatesVisible()) {
            EXPECT_LT((terminal_.CpuTime() - used_before).count(), 100)
                << "ms of processor time used while it held the stop for 300 ms";
        }
        EXPECT_EQ(terminal_.StopsSoFar(), 0) << "stopped in the middle of the paste";
        terminal_.Type(std::string(kThePastesRest));
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kForeground}};
};

// None of the paste is left for the shell, and after `fg` the wait waits for
// a key of its own.
TEST_F(StopDuringAPaste, TakesEffectOnceThePasteIsWhole)
{
    ASSERT_EQ(terminal_.WaitForStop(5s), SIGTSTP) << "the stop did not take effect after the paste";
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()))
        << "stopped with the terminal raw";
    EXPECT_EQ(terminal_.NextLineForShell(), "\n") << "some of the paste was left for the shell";
    ExpectRawAgainAfterFg(terminal_);
}

struct QuietCase {
    const char* name;
    Environment environment;
    TerminalStart start;
    // Whether the screen shows the listing: not where it went to a full disk.
    bool shows_the_listing = true;
};

class NoPasteRequest : public testing::TestWithParam<QuietCase> {};

// Where the terminal might show the request as text (no TERM, or a dumb
// one), or the output goes elsewhere (a file, another terminal, which does
// not send the keys read), the wait writes nothing of its own.
TEST_P(NoPasteRequest, WritesNothingOfItsOwn)
{
    TerminalChild terminal(GetParam().environment, GetParam().start);
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not waiting for the key in raw mode";
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    const std::string screen = terminal.ReadScreenFor(100ms);
    EXPECT_EQ(screen.find("\x1B[?2004"), std::string::npos);
    if (GetParam().shows_the_listing) {
        EXPECT_TRUE(EndsWith(screen, SortedListing())) << "the listing is not on screen";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, NoPasteRequest,
    testing::Values(QuietCase{"NoTerm", {"LC_ALL=C.UTF-8"}, {}},
                    QuietCase{"DumbTerm", {"LC_ALL=C.UTF-8", "TERM=dumb"}, {}},
                    QuietCase{"EmptyTerm", {"LC_ALL=C.UTF-8", "TERM="}, {}},
                    QuietCase{"OutputElsewhere",
                              {"LC_ALL=C.UTF-8", "TERM=xterm"},
                              StartWith(&TerminalStart::full_output, true),
                              false},
                    QuietCase{"OutputToAnotherTerminal",
                              {"LC_ALL=C.UTF-8", "TERM=xterm"},
                              StartWith(&TerminalStart::output_to_another_terminal, true)}),
    CaseName());

// `listsort &`: nothing is written while it is in the background; brought to
// the foreground, it asks.
TEST(PasteRequests, NotMadeFromTheBackground)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kBackground});
    ASSERT_EQ(terminal.WaitForStop(5s), SIGTTOU);
    EXPECT_EQ(terminal.ReadScreenFor(100ms).find("\x1B[?2004"), std::string::npos)
        << "asked from the background";
    ExpectRawAgainAfterFg(terminal);
}

}  // namespace
