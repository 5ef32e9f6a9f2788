// A stop sent to listsort while it waits raw in the terminal's foreground,
// by any of the three stop signals a user sends (`kill -TSTP %1`, `kill
// -TTIN %1`, `kill -TTOU %1`): the terminal goes back first, then the job
// stops, as under readline; and a read from the background after `bg` is
// still the kernel's to stop.

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

struct StopCase {
    const char* name;
    int number;
};

class StopRequest : public testing::TestWithParam<StopCase> {};

TEST_P(StopRequest, StopsWithTheTerminalPutBackAndTheShellsLineLeftToIt)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    const int stop = GetParam().number;
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kForeground});
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));

    terminal.Signal(stop);
    ASSERT_EQ(terminal.WaitForStop(5s), stop);
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
        << "stopped with the terminal raw";
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)))
        << "stopped with pastes bracketed";

    // `bg`: in the background it reads its terminal, and the kernel stops it
    // there, leaving the line typed at the prompt to the shell.
    terminal.Type("ls\n");
    terminal.Background();
    ASSERT_EQ(terminal.WaitForStop(5s), SIGTTIN) << "not stopped on the terminal in the background";
    EXPECT_EQ(terminal.ShellReadsALine(), "ls\n") << "the job took what was typed for the shell";
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
        << "the background job changed the terminal's modes";
    ExpectRawAgainAfterFg(terminal);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequest,
                         testing::Values(StopCase{"Tstp", SIGTSTP}, StopCase{"Ttin", SIGTTIN},
                                         StopCase{"Ttou", SIGTTOU}),
                         CaseName());

}  // namespace
