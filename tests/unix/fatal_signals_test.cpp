// listsort in a terminal: a signal that ends the program puts the terminal
// back first; one it was started without does nothing.

#include <csignal>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;

// Whether this process can send the signal at all, tried on itself while it
// holds it back, then discarded by ignoring it for a moment.
bool CanSend(int signal_number)
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &only, &before);
    const bool sent = kill(getpid(), signal_number) == 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(signal_number, &ignore, &previous);
    sigaction(signal_number, &previous, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return sent;
}

struct SignalCase {
    const char* name;
    int number;
};

class FatalSignal : public WaitingInTerminal, public testing::WithParamInterface<SignalCase> {};

TEST_P(FatalSignal, PutsTheTerminalBackAndKillsAsUsual)
{
    if (!CanSend(GetParam().number)) {
        GTEST_SKIP() << "signal " << GetParam().number
                     << " cannot be sent here: valgrind and qemu-user keep the highest "
                        "real-time signals for themselves";
    }
    terminal_.Signal(GetParam().number);
    ExpectKilledBy(terminal_, GetParam().number);
    EXPECT_TRUE(PastesBracketedNoLonger(terminal_.ReadScreenFor(100ms)));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                         SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT},
                                         SignalCase{"Usr1", SIGUSR1}, SignalCase{"Alrm", SIGALRM},
                                         SignalCase{"Pipe", SIGPIPE}, SignalCase{"Xcpu", SIGXCPU}),
                         CaseName());

// Real-time signals end a program too, where the system has them (macOS
// has none).
#ifdef SIGRTMIN
INSTANTIATE_TEST_SUITE_P(RealTimeSignals, FatalSignal,
                         testing::Values(SignalCase{"First", SIGRTMIN},
                                         SignalCase{"Last", SIGRTMAX}),
                         CaseName());
#endif

struct LeftAloneCase {
    const char* name;
    int number;
    // Ignored when the program starts, or else blocked.
    bool ignored;
};

class SignalLeftAlone : public testing::TestWithParam<LeftAloneCase> {};

// nohup leaves SIGHUP ignored; a shell without job control, SIGTSTP; a
// parent may leave SIGTSTP blocked. As in any other program, such a signal
// does nothing: the wait writes nothing, and its modes never change.
TEST_P(SignalLeftAlone, DoesNothingDuringTheWait)
{
    if (const char* why = Unmet(kProcessStates)) {
        GTEST_SKIP() << why;
    }
    const LeftAloneCase& c = GetParam();
    TerminalStart start{Job::kForeground};
    (c.ignored ? start.ignored : start.blocked).push_back(c.number);
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, start);
    const std::string waiting = SortedListing() + std::string(kBracketPastes);
    ExpectWaitingAfter(terminal, waiting);
    const std::string screen = terminal.ReadScreenFor(50ms);

    terminal.Signal(c.number);
    EXPECT_FALSE(Within(300ms, [&terminal] { return !IsRaw(terminal.Modes()); }))
        << "the terminal left raw for a signal the program was started without";
    EXPECT_EQ(terminal.ReadScreenFor(50ms), screen) << "wrote something for the signal";
    EXPECT_FALSE(terminal.WaitForExit(10ms)) << "ended by the signal";
    EXPECT_FALSE(terminal.StoppedNow()) << "stopped by the signal";

    ExpectKeyEndsTheRun(terminal, "x");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalLeftAlone,
                         testing::Values(LeftAloneCase{"HupIgnored", SIGHUP, true},
                                         LeftAloneCase{"TstpIgnored", SIGTSTP, true},
                                         LeftAloneCase{"TstpBlocked", SIGTSTP, false}),
                         CaseName());

// The moment the terminal turns raw, as the call that makes it raw returns:
// a signal that ends the program then must still find the terminal to put
// back. strace holds each of the program's ioctl calls 300 ms at its return,
// which makes that moment long enough to hit every time.
TEST(SignalAsTheTerminalTurnsRaw, StillFindsItToPutBack)
{
    if (const auto why = NoStrace()) {
        GTEST_SKIP() << *why;
    }
    TerminalStart start;
    start.wrapper = {kStrace, "-qq",         "-o", "/dev/null",
                     "-e",    "trace=ioctl", "-e", "inject=ioctl:delay_exit=300000"};
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, start);
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 20s)) << "never raw";
    // To the whole group: strace blocks SIGTERM, listsort gets it.
    terminal.SignalGroup(SIGTERM);
    ExpectKilledBy(terminal, SIGTERM, 20s);
}

}  // namespace
