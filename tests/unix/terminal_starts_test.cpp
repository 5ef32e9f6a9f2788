// listsort in a terminal however it is started: the terminal's flags, the
// streams' flags and places, and the terminal left as it was found.

#include <optional>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

// A failed write is reported before the wait, while the user still looks at
// the terminal; the status comes after the key.
TEST(FailedOutputOnATerminal, IsReportedBeforeTheWait)
{
    if (!DiskFullDeviceExists()) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    TerminalStart start;
    start.full_output = true;
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, start);
    const std::string diagnostic = "listsort: write error: No space left on device\r\n";
    EXPECT_EQ(terminal.ReadScreenUntil(diagnostic, 5s), diagnostic)
        << "the failure is not on screen before the key";
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not waiting for the key";
    terminal.Type("x");
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after the key";
    EXPECT_TRUE(ExitedWith(*status, 1));
    EXPECT_EQ(terminal.ReadScreenFor(100ms), diagnostic) << "more on screen after the key";
    ExpectLeftAsFound(terminal);
}

// What must hold of the terminal, during the wait or after it, in one of
// the starts below.
using TerminalCheck = testing::AssertionResult (*)(const TerminalChild&);

testing::AssertionResult Holds(bool holds, const char* what)
{
    return holds ? testing::AssertionSuccess() : testing::AssertionFailure() << what;
}

struct StartCase {
    const char* name;
    TerminalStart start;
    unsigned needs = 0;
    // The key, and what the user types right after it, left for the shell.
    std::string key = "x";
    std::string rest{};
    // Typed before the wait begins, while the listing is still written.
    bool typed_ahead = false;
    // Stopped by SIGSTOP during the wait, the modes changed meanwhile, and
    // continued.
    bool stopped_meanwhile = false;
    TerminalCheck during = nullptr;
    TerminalCheck after = nullptr;
};

class TerminalStarted : public testing::TestWithParam<StartCase> {};

// During the wait: it goes on with no key, and what the case says holds;
// stopped and continued, it is raw again, and ends in the modes set
// meanwhile.
void WatchTheWait(TerminalChild& terminal, const StartCase& c, AfterTheKey& after)
{
    ExpectWaitingAfter(terminal, SortedListing());
    EXPECT_FALSE(terminal.WaitForExit(100ms)) << "the wait ended with no key";
    if (c.during != nullptr) {
        EXPECT_TRUE(c.during(terminal));
    }
    if (c.stopped_meanwhile) {
        terminal.Signal(SIGSTOP);
        terminal.SetModes(WithOtherErase(terminal.InitialModes()));
        terminal.Signal(SIGCONT);
        EXPECT_TRUE(RawWithin(terminal.Terminal(), 2s)) << "not raw again after the continue";
        after.modes = WithOtherErase(terminal.InitialModes());
    }
}

// However the terminal and the program's streams are when it starts, one
// key ends the wait, taken whole, and the terminal is left as it was found.
TEST_P(TerminalStarted, WaitsForOneKeyAndLeavesTheTerminalAsFound)
{
    const StartCase& c = GetParam();
    if (const char* why = Unmet(c.needs)) {
        GTEST_SKIP() << why;
    }
    if (const char* why = WhyKeyUnreadable(c.key)) {
        GTEST_SKIP() << why;
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, c.start);
    AfterTheKey after{c.rest, std::nullopt, std::nullopt};
    if (c.typed_ahead) {
        terminal.Type(c.key);
    } else {
        WatchTheWait(terminal, c, after);
    }
    ExpectKeyEndsTheRun(terminal, c.typed_ahead ? "" : c.key, after);
    if (c.after != nullptr) {
        EXPECT_TRUE(c.after(terminal));
    }
}

// Each input flag the wait turns off but INLCR, with which the shell's line
// end would be no line end at all.
constexpr tcflag_t kEveryInputMapping = IXON | ICRNL | IGNCR | ISTRIP | BRKINT;

testing::AssertionResult NonBlockingStill(const TerminalChild& terminal)
{
    return Holds((terminal.StatusFlags() & O_NONBLOCK) != 0, "the descriptor's flags changed");
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TerminalStarted,
    testing::Values(
        // After `stty istrip` the terminal would strip each byte to seven
        // bits: the wait reads the letter as typed, whole, and leaves the
        // setting as it was.
        StartCase{"Stripping", StartWith(&TerminalStart::input_flags, tcflag_t{ISTRIP}), 0, "ж",
                  "echo hi", false, false, nullptr,
                  [](const TerminalChild& terminal) {
                      return Holds((terminal.Modes().c_iflag & ISTRIP) != 0, "ISTRIP taken off");
                  }},
        // The input flags the wait turns off, on: those alone are off
        // during the wait, and output and control flags stay as they are.
        StartCase{"EveryInputMappingOn", StartWith(&TerminalStart::input_flags, kEveryInputMapping),
                  0, "x", "", false, false,
                  [](const TerminalChild& terminal) {
                      return Holds(
                          SameModes(terminal.Modes(), WaitsModesFrom(terminal.InitialModes())),
                          "not the terminal's modes with only the wait's flags off");
                  }},
        // A parent may leave standard input non-blocking: the program still
        // waits for the key, and leaves the flag, which it shares with the
        // parent, alone.
        StartCase{"NonBlocking", StartWith(&TerminalStart::non_blocking, true), 0, "x", "", false,
                  false, NonBlockingStill, NonBlockingStill},
        // A session leader with no controlling terminal (a daemon, say)
        // handed a terminal that is nobody's controlling terminal: reading
        // it does not make it the program's.
        StartCase{"OfNobody", StartWith(&TerminalStart::controlling_terminal, false),
                  kProcessStates, "x", "", false, false,
                  [](const TerminalChild& terminal) {
                      return Holds(!terminal.HasControllingTerminal(),
                                   "the terminal became its controlling one");
                  }},
        // Every descriptor below FD_SETSIZE in use: where the wait waits
        // with select, the descriptors it opens are past what select takes,
        // and it does without them; a stop and a continue still reach it.
        StartCase{"ManyDescriptorsOpen", StartWith(&TerminalStart::low_descriptors_taken, true),
                  kDescriptorsPastSelect, "x", "", false, true},
        // A key typed before the wait begins ends it: making the terminal
        // raw keeps what was typed ahead.
        StartCase{"KeyTypedAhead", {}, 0, "x", "", true}),
    CaseName());

// `listsort <&MASTER`: standard input the master side of a pseudo-terminal,
// whose modes are the other side's. It is no job's terminal: the modes are
// set for the wait, and put back after it.
class MasterSideAsInput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenPseudoTerminal(master_, slave_));
        initial_ = ModesOf(slave_);
    }

    void TearDown() override
    {
        close(master_);
        close(slave_);
    }

    int master_ = -1;
    int slave_ = -1;
    struct termios initial_ {};
};

TEST_F(MasterSideAsInput, GetsItsModesBack)
{
    {
        PipedChild child({"LC_ALL=C.UTF-8"}, master_);
        const std::string output = ExpectedOutput(kUtf8Headings);
        EXPECT_EQ(child.ReadOutput(output.size(), 5s), output);
        EXPECT_TRUE(RawWithin(slave_, 5s)) << "not raw during the wait";
        // What the slave side writes is the master side's input.
        ASSERT_EQ(write(slave_, "x", 1), 1);
        const std::optional<int> status = child.WaitForExit(5s);
        ASSERT_TRUE(status) << "still waits after the key";
        EXPECT_TRUE(ExitedWith(*status, 0));
    }
    EXPECT_TRUE(SameModes(ModesOf(slave_), initial_)) << "the modes were not put back";
}

}  // namespace
