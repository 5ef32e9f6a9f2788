// listsort started in the background (`listsort &`): it leaves the shell's
// terminal alone until it is brought to the foreground.

#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

// `kill %1` sends SIGTERM, then SIGCONT: it ends the job by SIGTERM, with the
// terminal in the modes the shell left on it.
void ExpectKilledAsByTheShell(TerminalChild& terminal, const struct termios& shells_modes)
{
    terminal.Signal(SIGTERM);
    terminal.Signal(SIGCONT);
    ExpectKilledBy(terminal, SIGTERM, 5s, shells_modes);
}

struct BackgroundCase {
    const char* name;
    TerminalStart start;
    int stop;  // what stops it on the terminal
};

// Started in the background (`listsort &`): it writes its listing, as the
// background may, and stops on the terminal, leaving its modes alone.
class BackgroundStart : public testing::TestWithParam<BackgroundCase> {
protected:
    void SetUp() override
    {
        if (const char* why = Unmet(kRealStops)) {
            GTEST_SKIP() << why;
        }
        const std::string listing = SortedListing();
        EXPECT_TRUE(EndsWith(terminal_.ReadScreenUntil(listing, 5s), listing));
        ASSERT_EQ(terminal_.WaitForStop(5s), GetParam().stop);
        EXPECT_TRUE(SameModes(terminal_.Modes(), shells_modes_))
            << "the background job changed the terminal's modes";
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8"}, GetParam().start};
    // The modes as the shell left them while it started the job.
    const struct termios shells_modes_ = terminal_.Modes();
};

// `kill %1` sends SIGTERM, then SIGCONT, and must end it as it ends `cat &`,
// the modes still the shell's.
TEST_P(BackgroundStart, StopsOnTheTerminalAndDiesOfSigterm)
{
    ExpectKilledAsByTheShell(terminal_, shells_modes_);
}

// `fg`: raw again, and the modes put back at the end are those it got in the
// foreground, compared exactly.
TEST_P(BackgroundStart, IsRawAfterFgAndPutsBackTheModesItGotThere)
{
    ExpectRawAgainAfterFg(terminal_);
}

TerminalStart InTheBackground(std::vector<int> ignored, bool line_editor_modes,
                              std::vector<int> blocked = {})
{
    TerminalStart start{Job::kBackground, std::move(ignored)};
    start.line_editor_modes = line_editor_modes;
    start.blocked = std::move(blocked);
    return start;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BackgroundStart,
    testing::Values(
        // It stops when it would set the terminal's modes.
        BackgroundCase{"Plainly", InTheBackground({}, false), SIGTTOU},
        // `(trap '' TTOU; exec listsort) &`: setting the modes from the
        // background would not stop it but change the shell's terminal; it
        // leaves them alone, and reading the terminal stops it.
        BackgroundCase{"IgnoringSigttou", InTheBackground({SIGTTOU}, false), SIGTTIN},
        // A parent that left SIGTTOU blocked: the same.
        BackgroundCase{"BlockingSigttou", InTheBackground({}, false, {SIGTTOU}), SIGTTIN},
        // From a shell that leaves its line editor's modes on the terminal
        // while it starts the job (busybox ash), and puts its own back
        // before `fg`.
        BackgroundCase{"AfterALineEditor", InTheBackground({}, true), SIGTTOU}),
    CaseName());

// `(trap '' TTOU TTIN; exec listsort) &`: reading the terminal fails, and the
// wait ends as at the end of input, the terminal's modes left alone.
TEST(BackgroundJobIgnoringSigttouAndSigttin, EndsWhenItCannotRead)
{
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, InTheBackground({SIGTTOU, SIGTTIN}, false));
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits on a terminal it cannot read";
    EXPECT_TRUE(ExitedWith(*status, 0));
    ExpectLeftAsFound(terminal);
}

}  // namespace
