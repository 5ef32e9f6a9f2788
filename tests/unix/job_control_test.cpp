// listsort as a shell's job: stopped and continued during the wait, moved
// to the background and back, and signals sent close together.

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

// Started straight by a terminal window, listsort leads its own session, and
// the system discards the stop that SIGTSTP asks for: the wait goes on raw.
TEST_F(WaitingInTerminal, StillRawWhenAStopIsDiscarded)
{
    if (const char* why = Unmet(kProcessStates)) {
        GTEST_SKIP() << why;
    }
    terminal_.Signal(SIGTSTP);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(terminal_.StoppedNow());
    EXPECT_TRUE(IsRaw(terminal_.Modes())) << "left cooked after a stop that did not happen";
    ExpectKeyEndsTheRunUnseen("x");
}

// Started by a shell, as a job in the terminal's foreground.
class ForegroundJob : public testing::Test {
protected:
    void SetUp() override { ExpectWaitingAfter(terminal_, SortedListing()); }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8"}, {Job::kForeground}};
};

struct StopCase {
    const char* name;
    int number;
    // Whether the program can put the terminal back before it stops: not
    // for SIGSTOP, which cannot be caught.
    bool modes_back_while_stopped;
    // Signals the parent left blocked when it started the program.
    std::vector<int> blocked{};
};

class StoppedJob : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedJob, IsRawAgainWhenContinuedAndEndsInTheModesSetMeanwhile)
{
    const StopCase& c = GetParam();
    if (const char* why = Unmet(c.number != SIGSTOP ? kRealStops : 0U)) {
        GTEST_SKIP() << why;
    }
    TerminalStart start{Job::kForeground};
    start.blocked = c.blocked;
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, start);
    ExpectWaitingAfter(terminal, SortedListing());
    terminal.Signal(c.number);
    ASSERT_EQ(terminal.WaitForStop(5s), c.number);
    if (c.modes_back_while_stopped) {
        EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
            << "the terminal is left raw while the program is stopped";
    }

    const struct termios meanwhile = WithOtherErase(terminal.InitialModes());
    terminal.SetModes(meanwhile);

    terminal.Signal(SIGCONT);
    ASSERT_TRUE(terminal.WaitForContinue(5s));
    EXPECT_TRUE(RawWithin(terminal.Terminal(), 2s))
        << "not in raw mode again after it was continued";
    ExpectKeyEndsTheRun(terminal, "x", {"", meanwhile, std::nullopt});
}

// The signal mask passes through exec: a parent may start the program with
// SIGCONT blocked, and the wait must see the continue all the same.
INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedJob,
    testing::Values(StopCase{"Tstp", SIGTSTP, true}, StopCase{"Stop", SIGSTOP, false},
                    StopCase{"TstpWithContinueBlocked", SIGTSTP, true, {SIGCONT}},
                    StopCase{"StopWithContinueBlocked", SIGSTOP, false, {SIGCONT}}),
    CaseName());

// Continued, the wait takes the terminal again soon: at once where the
// system tells it of the continue, else at its next look. Timed from the
// second of two continues, sent right after the first made the terminal
// raw again: the wait then sleeps until its next look, a whole interval
// away, and an interval longer than the bound cannot meet it by chance.
TEST(ContinuedJob, IsRawAgainSoonAfterTheContinue)
{
    constexpr std::chrono::milliseconds kBound{150};
    if (UnderValgrind()) {
        GTEST_SKIP() << "valgrind runs the program too slowly for a bound of " << kBound.count()
                     << " ms";
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, {Job::kForeground});
    ExpectWaitingAfter(terminal, SortedListing());
    const struct termios meanwhile = WithOtherErase(terminal.InitialModes());
    for (const std::chrono::milliseconds within : {5000ms, kBound}) {
        terminal.Signal(SIGSTOP);
        ASSERT_EQ(terminal.WaitForStop(5s), SIGSTOP);
        terminal.SetModes(meanwhile);
        terminal.Signal(SIGCONT);
        ASSERT_TRUE(RawWithin(terminal.Terminal(), within))
            << "not raw again within " << within.count() << " ms of the continue";
    }
    ExpectKeyEndsTheRun(terminal, "x", {"", meanwhile, std::nullopt});
}

// A key and a stop at once: the stop takes effect before the key is read, or
// after the wait has put the terminal back; never with the terminal raw.
TEST_F(ForegroundJob, StopsWithTheTerminalPutBackWhenAKeyComesWithTheStop)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    terminal_.Type("x");
    // The key may end the run before the stop is sent, which is one of the
    // two orders the test is for.
    if (terminal_.SignalUnlessEnded(SIGTSTP) && terminal_.WaitForStop(5s)) {
        EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()))
            << "stopped with the terminal raw";
        terminal_.Signal(SIGCONT);
    }
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(*status, 0));
    ExpectLeftAsFound(terminal_);
}

// A SIGCONT with no stop before it changes nothing: the modes to put back
// are still the ones from before the wait.
TEST_F(ForegroundJob, ContinuedWithoutAStopStillPutsTheTerminalBack)
{
    terminal_.Signal(SIGCONT);
    EXPECT_FALSE(terminal_.WaitForExit(200ms)) << "ended without a key";
    EXPECT_TRUE(IsRaw(terminal_.Modes()));
    ExpectKeyEndsTheRun(terminal_, "x");
}

struct ReopenCase {
    const char* name;
    Environment environment;
};

// Started by a shell in the foreground, stopped (SIGTSTP), then continued in
// the background (`bg`); with a terminal that the program can open again by
// its name, and with one it cannot (a chroot without /dev/pts, a user after
// su), which it then reads through the descriptor it was given, blocking.
class JobMovedToTheBackgroundAndBack : public testing::TestWithParam<ReopenCase> {
protected:
    void SetUp() override
    {
        if (const char* why = Unmet(kRealStops)) {
            GTEST_SKIP() << why;
        }
        ExpectWaitingAfter(terminal_, SortedListing());
        terminal_.Signal(SIGTSTP);
        ASSERT_EQ(terminal_.WaitForStop(5s), SIGTSTP);
        terminal_.Background();
    }

    TerminalChild terminal_{GetParam().environment, {Job::kForeground}};
};

// It wants the terminal, and stops there at once (SIGTTIN), as `cat` does,
// so that `fg` continues it: a shell gives a job that runs in the background
// the terminal with no signal at all, and nothing would tell it to take the
// terminal then.
TEST_P(JobMovedToTheBackgroundAndBack, StopsThereAtOnceAndIsRawAgainAfterFg)
{
    ASSERT_EQ(terminal_.WaitForStop(5s), SIGTTIN) << "still runs in the background";
    ExpectRawAgainAfterFg(terminal_);
}

// A line typed at the shell's prompt meanwhile goes to the shell, all of it.
TEST_P(JobMovedToTheBackgroundAndBack, LeavesTheShellItsLineAndIsRawAgainAfterFg)
{
    terminal_.Type("ls\n");
    ASSERT_EQ(terminal_.WaitForStop(5s), SIGTTIN)
        << "did not stop on the terminal in the background";
    EXPECT_EQ(terminal_.ShellReadsALine(), "ls\n") << "the job took what was typed for the shell";
    ExpectRawAgainAfterFg(terminal_);
}

INSTANTIATE_TEST_SUITE_P(Terminals, JobMovedToTheBackgroundAndBack,
                         testing::Values(ReopenCase{"OpenedAgain", {"LC_ALL=C.UTF-8"}},
                                         ReopenCase{"NotOpenedAgain",
                                                    WithPreloaded({"LC_ALL=C.UTF-8"},
                                                                  LISTSORT_TERMINAL_OPEN_FAILS)}),
                         CaseName());

// Busy-waits: sleeping would make the gap far longer than asked.
void Pause(std::chrono::microseconds gap)
{
    const auto from = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - from < gap) {
    }
}

// Sends the signals one after another, the given gap apart.
void SendCloseTogether(const TerminalChild& terminal, const std::vector<int>& signals,
                       std::chrono::microseconds gap)
{
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i > 0) {
            Pause(gap);
        }
        terminal.Signal(signals[i]);
    }
}

// How often each sequence of signals is sent, with gaps from 0 to 100 us
// between its signals.
constexpr int kRounds = 200;
std::chrono::microseconds Gap(int round)
{
    return std::chrono::microseconds((round * 37) % 101);
}

// A job control script pauses and resumes: SIGTSTP, then SIGCONT a few
// microseconds later. The SIGCONT must never be lost, leaving the job stopped.
TEST_F(ForegroundJob, NeverLeftStoppedByAStopAndAContinueCloseTogether)
{
    if (const char* why = Unmet(kRealStops | kProcessStates)) {
        GTEST_SKIP() << why;
    }
    for (int round = 0; round < kRounds; ++round) {
        // Every tenth round sends them 20 ms apart, long enough for the stop
        // to take effect first: those rounds do stop, so that the test is
        // seen to meet real stops, not only signals that cancel each other.
        const std::chrono::microseconds gap =
            round % 10 == 9 ? std::chrono::microseconds(20000) : Gap(round);
        SendCloseTogether(terminal_, {SIGTSTP, SIGCONT}, gap);
        // Long enough for a lost SIGCONT to have left it stopped.
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(Within(2s, [&] { return !terminal_.StoppedNow(); }))
            << "left stopped after round " << round << ", " << gap.count() << " us apart";
    }
    EXPECT_GT(terminal_.StopsSoFar(), 0) << "no round stopped the job";
    EXPECT_TRUE(RawWithin(terminal_.Terminal(), 2s));
    ExpectKeyEndsTheRun(terminal_, "x");
}

struct SequenceCase {
    const char* name;
    std::vector<int> signals;  // sent close together; the last one a stop
};

class SignalsCloseTogether : public ForegroundJob,
                             public testing::WithParamInterface<SequenceCase> {};

// The last signal asks for a stop: the job ends up stopped, with the terminal
// put back, as `cat` would be; continued, it is raw again.
TEST_P(SignalsCloseTogether, EndStoppedWithTheTerminalPutBack)
{
    if (const char* why = Unmet(kRealStops | kProcessStates)) {
        GTEST_SKIP() << why;
    }
    for (int round = 0; round < kRounds / 2; ++round) {
        SendCloseTogether(terminal_, GetParam().signals, Gap(round));
        ASSERT_TRUE(Within(2s, [&] { return terminal_.StoppedNow(); }))
            << "still running after round " << round << ", " << Gap(round).count() << " us apart";
        ASSERT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()))
            << "stopped with the terminal raw in round " << round << ", " << Gap(round).count()
            << " us apart";
        terminal_.Signal(SIGCONT);
        ASSERT_TRUE(RawWithin(terminal_.Terminal(), 2s)) << "not raw again after round " << round;
    }
    ExpectKeyEndsTheRun(terminal_, "x");
}

INSTANTIATE_TEST_SUITE_P(Sequences, SignalsCloseTogether,
                         testing::Values(SequenceCase{"ContinueStop", {SIGCONT, SIGTSTP}},
                                         SequenceCase{"StopContinueStop",
                                                      {SIGTSTP, SIGCONT, SIGTSTP}}),
                         CaseName());

}  // namespace
