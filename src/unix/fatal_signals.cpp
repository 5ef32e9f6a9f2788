#include "fatal_signals.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <initializer_list>

#include "terminal_restore.h"

namespace {

// Signal numbers index the saved actions below, which have room for the
// highest signal of any system, real-time ones included: FreeBSD's run from
// 65 to 126, past its NSIG of 32; glibc's end at 64. A signal past the room
// is not caught (CatchFatal checks).
constexpr int kSignalSlots = NSIG > 129 ? NSIG : 129;

// Every signal that can be caught and whose default action ends the process.
constexpr std::initializer_list<int> kFatalSignals = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL  // SIGIO where it ends the process; the BSDs ignore SIGIO
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Each signal's action from before the wait, with whether it was caught:
// globals, because the handler can reach nothing else, and all zero until
// the wait begins, so that the program's file carries none of it.
struct Saved {
    struct sigaction action;
    // cppcheck-suppress unusedStructMember ; read through std::array::at
    bool caught;
};

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): see above
std::array<Saved, kSignalSlots> saved{};
// The fatal signals, blocked in their handler and while the wait ends.
sigset_t fatal{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The handler of the fatal signals: static inside extern "C", of C linkage
// as sigaction takes it, and a name of this file alone.
extern "C" {
static void PutTerminalBackAndDie(int signal_number)
{
    PutTerminalBack();
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    const auto slot = static_cast<std::size_t>(signal_number);
    static_cast<void>(sigaction(signal_number, &saved.at(slot).action, nullptr));
    static_cast<void>(raise(signal_number));
}
}

// Calls `each` with every signal whose default action ends the process.
template <class Each>
void ForEachFatalSignal(Each each)
{
    for (const int fatal_signal : kFatalSignals) {
        each(fatal_signal);
    }
#ifdef SIGRTMIN
    // Real-time signals end the process too; their numbers are known only
    // at run time.
    for (int realtime = SIGRTMIN; realtime <= SIGRTMAX; ++realtime) {
        each(realtime);
    }
#endif
}

void CatchFatal(int signal_number)
{
    const auto slot = static_cast<std::size_t>(signal_number);
    if (signal_number <= 0 || slot >= saved.size() ||
        sigaction(signal_number, nullptr, &saved.at(slot).action) == -1) {
        return;
    }
    // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
    if (saved.at(slot).action.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = PutTerminalBackAndDie;
    action.sa_mask = fatal;
    action.sa_flags = SA_RESTART;
    saved.at(slot).caught = sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace

void CatchFatalSignals()
{
    sigemptyset(&fatal);
    ForEachFatalSignal([](int signal_number) { sigaddset(&fatal, signal_number); });
    ForEachFatalSignal(CatchFatal);
}

void BlockFatalSignals()
{
    sigprocmask(SIG_BLOCK, &fatal, nullptr);
}

void ReleaseFatalSignals()
{
    for (std::size_t slot = 0; slot < saved.size(); ++slot) {
        if (saved.at(slot).caught) {
            sigaction(static_cast<int>(slot), &saved.at(slot).action, nullptr);
            saved.at(slot).caught = false;
        }
    }
}
