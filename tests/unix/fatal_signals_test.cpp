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

bool IsRealTime(int signal_number)
{
#ifdef SIGRTMIN
    return signal_number >= SIGRTMIN;
#else
    static_cast<void>(signal_number);
    return false;
#endif
}

// Whether this process can send the real-time signal at all, tried on
// itself while it holds it back, then discarded by ignoring it for a moment.
bool CanSendRealTime(int signal_number)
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

// Why the signal cannot be sent to the program here, or nothing where it
// can.
const char* WhyNotSent(int signal_number)
{
    if (IsRealTime(signal_number)) {
        return CanSendRealTime(signal_number)
                   ? nullptr
                   : "valgrind and qemu-user keep the highest real-time signals for themselves";
    }
    const bool a_fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                         signal_number == SIGFPE || signal_number == SIGILL;
    return a_fault && UnderValgrind()
               ? "valgrind takes the signals of a program's own faults for itself, and now and "
                 "then keeps one that another process sends from the program"
               : nullptr;
}

struct SignalCase {
    const char* name;
    int number;
};

class FatalSignal : public WaitingInTerminal, public testing::WithParamInterface<SignalCase> {
protected:
    // AddressSanitizer would take the signals of a program's own faults
    // for itself, report and exit: it leaves them to the program here, as
    // they come without it.
    FatalSignal()
        : WaitingInTerminal(WithSanitizerOptions({"LC_ALL=C.UTF-8", "TERM=xterm"},
                                                 "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"))
    {
    }
};

TEST_P(FatalSignal, PutsTheTerminalBackAndKillsAsUsual)
{
    if (const char* why = WhyNotSent(GetParam().number)) {
        GTEST_SKIP() << "signal " << GetParam().number << " cannot be sent here: " << why;
    }
    terminal_.Signal(GetParam().number);
    ExpectKilledBy(terminal_, GetParam().number);
    EXPECT_TRUE(PastesBracketedNoLonger(terminal_.ReadScreenFor(100ms)));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hup", SIGHUP},
                                         SignalCase{"Int", SIGINT}, SignalCase{"Quit", SIGQUIT},
                                         SignalCase{"Usr1", SIGUSR1}, SignalCase{"Alrm", SIGALRM},
                                         SignalCase{"Pipe", SIGPIPE}, SignalCase{"Xcpu", SIGXCPU},
                                         // Those of a program's own faults.
                                         SignalCase{"Segv", SIGSEGV}, SignalCase{"Abrt", SIGABRT},
                                         SignalCase{"Bus", SIGBUS}, SignalCase{"Fpe", SIGFPE},
                                         SignalCase{"Ill", SIGILL}),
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

// The signal, sent during the wait, does nothing: the terminal stays raw,
// nothing more is written, and the program neither ends nor stops.
void ExpectNothingDoneFor(TerminalChild& terminal, int signal_number)
{
    const std::string screen = terminal.ReadScreenFor(50ms);
    terminal.Signal(signal_number);
    EXPECT_FALSE(Within(300ms, [&terminal] { return !IsRaw(terminal.Modes()); }))
        << "the terminal left raw for a signal the program was started without";
    EXPECT_EQ(terminal.ReadScreenFor(50ms), screen) << "wrote something for the signal";
    EXPECT_FALSE(terminal.WaitForExit(10ms)) << "ended by the signal";
    EXPECT_FALSE(terminal.StoppedNow()) << "stopped by the signal";
}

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
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));
    ExpectNothingDoneFor(terminal, c.number);
    // The wait looks at the signals while it takes the rest of a key too,
    // and finds nothing to let through there either.
    ASSERT_NO_FATAL_FAILURE(TypeThePastesBeginning(terminal));
    ExpectKeyEndsTheRun(terminal, std::string(kThePastesRest));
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
