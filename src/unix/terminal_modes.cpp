#include "terminal_modes.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>

#include <termios.h>
#include <unistd.h>

namespace {

// Signal numbers index the saved actions below.
#ifdef NSIG
constexpr int kSignalSlots = NSIG;
#else
constexpr int kSignalSlots = 129;
#endif

// Every signal that can be caught and whose default action ends the process.
// Each one puts the terminal back before the program dies of it.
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

// What the signal handlers need, as globals because handlers can reach
// nothing else: the terminal, the modes to put back at the end and the raw
// modes of the wait, and each caught signal's action from before the wait.
struct WaitState {
    int fd;
    struct termios original_modes;
    struct termios raw_modes;
    // Set while the terminal is meant to be raw; read by the handlers.
    volatile std::sig_atomic_t raw_wanted;
    // Set once we have made the terminal raw: only then is there anything
    // to put back.
    volatile std::sig_atomic_t modes_changed;
    // Set by the SIGCONT handler: the stop handler learns from it that a
    // SIGCONT came while it ran.
    volatile std::sig_atomic_t continued;
    std::array<struct sigaction, kSignalSlots> previous;
    std::array<bool, kSignalSlots> caught;
    // The caught signals: blocked in each handler, and while the wait ends.
    sigset_t blocked;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): see above
WaitState wait_state{};

// Raw mode: every byte reaches read() as it is typed, with no echo, no line
// editing and no signals from the keyboard. Output settings stay as they are.
struct termios RawFrom(const struct termios& modes)
{
    struct termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // Ctrl-S and Ctrl-Q are keys too, and Enter arrives as the CR it sends.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Whether the modes are still the wait's own: nobody has put the terminal
// back to cooked mode since.
bool StillRaw(const struct termios& modes)
{
    return (modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
           (modes.c_iflag & (IXON | ICRNL | INLCR | IGNCR)) == 0;
}

// Whether we may set the terminal's modes. A process outside the terminal's
// foreground process group that tries is stopped by SIGTTOU, and a handler
// stopped that way never lets the signal it handles take effect. A terminal
// that is not our controlling terminal has no foreground group: that one we
// may always set.
bool InForeground()
{
    const pid_t foreground = tcgetpgrp(wait_state.fd);
    return foreground == -1 || foreground == getpgrp();
}

void PutTerminalBack()
{
    if (wait_state.modes_changed != 0 && InForeground()) {
        static_cast<void>(tcsetattr(wait_state.fd, TCSANOW, &wait_state.original_modes));
    }
}

// Makes the terminal raw again after someone else may have had it: a shell
// while we were stopped, or our own stop handler. Only in the foreground:
// from the background, a SIGTTOU that is ignored or blocked lets tcsetattr
// through, and the shell's own terminal would turn raw.
void TakeTerminal()
{
    struct termios now {};
    if (wait_state.raw_wanted == 0 || !InForeground() || tcgetattr(wait_state.fd, &now) != 0) {
        return;
    }
    // The shell (or the user, with stty) may have set the terminal since:
    // those are the modes to leave it in. Unless nobody touched it, as
    // after SIGSTOP under a parent that is no shell: then the modes from
    // before still hold.
    if (!StillRaw(now)) {
        wait_state.original_modes = now;
        wait_state.raw_modes = RawFrom(now);
    }
    if (tcsetattr(wait_state.fd, TCSANOW, &wait_state.raw_modes) == 0) {
        wait_state.modes_changed = 1;
    }
}

extern "C" void PutTerminalBackAndDie(int signal_number)
{
    PutTerminalBack();
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    const auto slot = static_cast<std::size_t>(signal_number);
    static_cast<void>(sigaction(signal_number, &wait_state.previous.at(slot), nullptr));
    static_cast<void>(raise(signal_number));
}

extern "C" void PutTerminalBackAndStop(int signal_number)
{
    const int saved_errno = errno;
    wait_state.continued = 0;
    PutTerminalBack();
    // Stop as the signal would have stopped us: by its default action. The
    // signal is held back while this handler runs, so it is raised first
    // and let through after; the process stops there until SIGCONT.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    static_cast<void>(sigaction(signal_number, &stop, &ours));
    // A SIGCONT that came since the stop signal waits behind this handler's
    // mask; let it run its handler now, and any later one at once. Either
    // says so in `continued`.
    sigset_t continue_signal;
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr));
    // Not raise(): it blocks every signal around the sending.
    static_cast<void>(kill(getpid(), signal_number));
    // A SIGCONT from here on takes the pending stop away, as any SIGCONT
    // does. One that came before has continued us already, and the stop
    // would still follow it: drop the stop, as ignoring a signal discards
    // it. No SIGCONT is lost.
    if (wait_state.continued != 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        static_cast<void>(sigaction(signal_number, &ignore, nullptr));
    }
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &just_this, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &just_this, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &continue_signal, nullptr));
    static_cast<void>(sigaction(signal_number, &ours, nullptr));
    // Continued, or never stopped: in an orphaned process group (started
    // straight by a terminal window, or by `setsid`) the system discards
    // the stop, and no SIGCONT follows. Either way the wait goes on raw.
    TakeTerminal();
    errno = saved_errno;
}

extern "C" void TakeTerminalAgain(int /*signal_number*/)
{
    const int saved_errno = errno;
    wait_state.continued = 1;
    TakeTerminal();
    errno = saved_errno;
}

void Catch(int signal_number, void (*handler)(int), bool unless_ignored)
{
    const auto slot = static_cast<std::size_t>(signal_number);
    if (signal_number <= 0 || signal_number >= kSignalSlots ||
        sigaction(signal_number, nullptr, &wait_state.previous.at(slot)) == -1) {
        return;
    }
    // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
    if (unless_ignored && wait_state.previous.at(slot).sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = wait_state.blocked;
    action.sa_flags = SA_RESTART;
    wait_state.caught.at(slot) = sigaction(signal_number, &action, nullptr) == 0;
}

// Calls `each` with every signal the wait catches.
template <class Each>
void ForEachWaitSignal(Each each)
{
    for (const int fatal : kFatalSignals) {
        each(fatal);
    }
#ifdef SIGRTMIN
    // Real-time signals end the process too; their numbers are known only
    // at run time.
    for (int realtime = SIGRTMIN; realtime <= SIGRTMAX; ++realtime) {
        each(realtime);
    }
#endif
    each(SIGTSTP);
    each(SIGCONT);
}

void CatchSignals()
{
    sigemptyset(&wait_state.blocked);
    ForEachWaitSignal([](int signal_number) { sigaddset(&wait_state.blocked, signal_number); });
    ForEachWaitSignal([](int signal_number) {
        if (signal_number == SIGTSTP) {
            Catch(signal_number, PutTerminalBackAndStop, true);
        } else if (signal_number == SIGCONT) {
            // Ignoring SIGCONT does not keep it from continuing us.
            Catch(signal_number, TakeTerminalAgain, false);
        } else {
            Catch(signal_number, PutTerminalBackAndDie, true);
        }
    });
}

void ReleaseSignals()
{
    for (std::size_t slot = 0; slot < wait_state.caught.size(); ++slot) {
        if (wait_state.caught.at(slot)) {
            sigaction(static_cast<int>(slot), &wait_state.previous.at(slot), nullptr);
            wait_state.caught.at(slot) = false;
        }
    }
}

// Whether a tcsetattr from the background stops us, as it does unless
// SIGTTOU is ignored or blocked; then it would change the modes instead.
bool StoppedBySigttou()
{
    struct sigaction action {};
    sigset_t mask;
    return sigaction(SIGTTOU, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
           sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGTTOU) == 0;
}

}  // namespace

bool EnableRawMode(int fd)
{
    wait_state.fd = fd;
    if (tcgetattr(fd, &wait_state.original_modes) == -1) {
        return false;
    }
    wait_state.raw_modes = RawFrom(wait_state.original_modes);
    wait_state.modes_changed = 0;
    wait_state.raw_wanted = 1;
    // The handlers are in place before the modes change. No signal is
    // blocked meanwhile: from the background this call stops us (SIGTTOU),
    // and a SIGTERM that comes then must still end the program.
    CatchSignals();
    // A background job that SIGTTOU does not stop leaves the terminal to
    // the shell; brought to the foreground, it is continued, and the
    // SIGCONT handler makes the terminal raw then.
    if (!InForeground() && !StoppedBySigttou()) {
        return true;
    }
    // TCSANOW keeps what was typed ahead: a key pressed early ends the wait.
    if (tcsetattr(fd, TCSANOW, &wait_state.raw_modes) == -1) {
        wait_state.raw_wanted = 0;
        ReleaseSignals();
        return false;
    }
    wait_state.modes_changed = 1;
    return true;
}

void DisableRawMode()
{
    // No handler may run between the last use of the modes and the release
    // of the handlers; a signal that comes meanwhile is taken after, by its
    // previous action, once the terminal is back.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &wait_state.blocked, &before);
    wait_state.raw_wanted = 0;
    PutTerminalBack();
    ReleaseSignals();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
