#include "terminal_modes.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include <termios.h>
#include <unistd.h>

#include "job_control.h"

namespace {

// Signal numbers index the saved actions below, which have room for the
// highest signal of any system, real-time ones included: FreeBSD's run from
// 65 to 126, past its NSIG of 32; glibc's end at 64. A signal past the room
// would not be caught (CatchFatal checks).
constexpr int kSignalSlots = NSIG > 129 ? NSIG : 129;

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
    // Whether the terminal can be handed from job to job: not the master
    // side of a pseudo-terminal (`listsort <&MASTER`), whose modes are the
    // other side's, and so is its foreground process group.
    bool job_terminal;
    struct termios original_modes;
    struct termios raw_modes;
    // Set while the terminal is meant to be raw; read by the handlers.
    volatile std::sig_atomic_t raw_wanted;
    // Set from just before we first change the modes: from then on there
    // may be something to put back, even if a signal comes as the change
    // returns.
    volatile std::sig_atomic_t modes_changed;
    // Each signal's action from before the wait, and whether the wait
    // caught it, indexed by signal number.
    struct Saved {
        struct sigaction action;
        // cppcheck-suppress unusedStructMember ; read through std::array::at
        bool caught;
    };
    std::array<Saved, kSignalSlots> saved;
    // The wait's signals: blocked in each of its handlers, and while the
    // wait ends.
    sigset_t blocked;
    // The signal mask from before the wait, put back after it.
    sigset_t mask_before;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): see above
WaitState wait_state{};

// Raw mode: every byte reaches read() as it is typed, with no echo, no line
// editing and no signals from the keyboard. Output settings stay as they are.
constexpr tcflag_t kRawOffLocal = ECHO | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRawOffInput =
    IXON | ICRNL | INLCR | IGNCR  // Ctrl-S and Ctrl-Q are keys too, Enter is the CR it sends
    | ISTRIP                      // a byte stripped of its eighth bit is no key the user typed
    | BRKINT;                     // a break reads as a key, as Ctrl-C does, not as SIGINT
// Left as they are: INPCK and PARMRK (parity is the line's, checked as its
// owner set it), the character size and parity in c_cflag (a serial line's
// hardware settings), IXOFF (flow control the other way) and the output
// flags (the headings are written before the wait).

struct termios RawFrom(const struct termios& modes)
{
    struct termios raw = modes;
    raw.c_lflag &= ~kRawOffLocal;
    raw.c_iflag &= ~kRawOffInput;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Whether the modes are still the wait's own: nobody has put the terminal
// back to cooked mode since.
bool StillRaw(const struct termios& modes)
{
    return (modes.c_lflag & kRawOffLocal) == 0 && (modes.c_iflag & kRawOffInput) == 0;
}

// Whether another process group has the terminal: the shell, while we are a
// job in the background. Setting the modes then would stop us (SIGTTOU),
// and a handler stopped that way never lets the signal it handles take
// effect; or, with SIGTTOU ignored or blocked, change them under the shell.
// A terminal that is not our controlling terminal has no foreground group
// for us (tcgetpgrp fails), and the master side of a pseudo-terminal is no
// job's: those are always ours to set and to put back.
bool ShellHasTheTerminal()
{
    if (!wait_state.job_terminal) {
        return false;
    }
    const pid_t foreground = tcgetpgrp(wait_state.fd);
    return foreground != -1 && foreground != getpgrp();
}

// Calls `each` with every signal whose default action ends the process, and
// that the wait therefore catches.
template <class Each>
void ForEachFatalSignal(Each each)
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
}

// static inside extern "C": a handler of C linkage, as sigaction takes it,
// and a name of this file alone.
extern "C" {
static void PutTerminalBackAndDie(int signal_number)
{
    PutTerminalBack();
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    const auto slot = static_cast<std::size_t>(signal_number);
    static_cast<void>(sigaction(signal_number, &wait_state.saved.at(slot).action, nullptr));
    static_cast<void>(raise(signal_number));
}
}

void CatchFatal(int signal_number)
{
    const auto slot = static_cast<std::size_t>(signal_number);
    if (signal_number <= 0 || slot >= wait_state.saved.size() ||
        sigaction(signal_number, nullptr, &wait_state.saved.at(slot).action) == -1) {
        return;
    }
    // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
    if (wait_state.saved.at(slot).action.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = PutTerminalBackAndDie;
    action.sa_mask = wait_state.blocked;
    action.sa_flags = SA_RESTART;
    wait_state.saved.at(slot).caught = sigaction(signal_number, &action, nullptr) == 0;
}

void CatchSignals()
{
    sigemptyset(&wait_state.blocked);
    ForEachFatalSignal([](int signal_number) { sigaddset(&wait_state.blocked, signal_number); });
    sigaddset(&wait_state.blocked, SIGTSTP);
    sigaddset(&wait_state.blocked, SIGCONT);
    ForEachFatalSignal(CatchFatal);
}

void ReleaseSignals()
{
    for (std::size_t slot = 0; slot < wait_state.saved.size(); ++slot) {
        if (wait_state.saved.at(slot).caught) {
            sigaction(static_cast<int>(slot), &wait_state.saved.at(slot).action, nullptr);
            wait_state.saved.at(slot).caught = false;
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

void PutTerminalBack()
{
    if (wait_state.modes_changed != 0 && !ShellHasTheTerminal()) {
        static_cast<void>(tcsetattr(wait_state.fd, TCSANOW, &wait_state.original_modes));
    }
}

// Only with the terminal ours: from the background, a SIGTTOU that is
// ignored or blocked lets tcsetattr through, and the shell's own terminal
// would turn raw.
void TakeTerminal()
{
    struct termios now {};
    if (wait_state.raw_wanted == 0 || ShellHasTheTerminal() ||
        tcgetattr(wait_state.fd, &now) != 0) {
        return;
    }
    // The shell (or the user, with stty) may have set the terminal since:
    // those are the modes to leave it in. Unless nobody touched it, as
    // after SIGSTOP under a parent that is no shell: then the modes from
    // before still hold. No handler may see them half copied.
    if (!StillRaw(now)) {
        sigset_t before;
        sigprocmask(SIG_BLOCK, &wait_state.blocked, &before);
        wait_state.original_modes = now;
        wait_state.raw_modes = RawFrom(now);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    wait_state.modes_changed = 1;
    static_cast<void>(tcsetattr(wait_state.fd, TCSANOW, &wait_state.raw_modes));
}

bool EnableRawMode(int fd)
{
    wait_state.fd = fd;
    if (tcgetattr(fd, &wait_state.original_modes) == -1) {
        return false;
    }
    // Only the master side of a pseudo-terminal has a name for the other.
    wait_state.job_terminal = ptsname(fd) == nullptr;
    wait_state.raw_modes = RawFrom(wait_state.original_modes);
    wait_state.modes_changed = 0;
    wait_state.raw_wanted = 1;
    sigprocmask(SIG_BLOCK, nullptr, &wait_state.mask_before);
    // The handlers are in place before the modes change. No signal is
    // blocked meanwhile: from the background this call stops us (SIGTTOU),
    // and a SIGTERM that comes then must still end the program.
    CatchSignals();
    if (!StartJobControl(wait_state.blocked)) {
        wait_state.raw_wanted = 0;
        ReleaseSignals();
        return false;
    }
    // A background job that SIGTTOU does not stop leaves the terminal to
    // the shell; brought to the foreground, it is continued, and takes the
    // terminal then.
    if (ShellHasTheTerminal() && !StoppedBySigttou()) {
        return true;
    }
    // Recorded first: a signal that ends us as the change returns finds the
    // terminal to put back. TCSANOW keeps what was typed ahead: a key
    // pressed early ends the wait.
    wait_state.modes_changed = 1;
    if (tcsetattr(fd, TCSANOW, &wait_state.raw_modes) == -1) {
        wait_state.modes_changed = 0;
        DisableRawMode();
        return false;
    }
    return true;
}

Watches RawModeWatches()
{
    return JobControlWatches();
}

void DisableRawMode()
{
    // No handler may run between the last use of the modes and the release
    // of the handlers; a signal that comes meanwhile is taken after, by its
    // previous action, once the terminal is back: a pending stop then stops
    // us with the terminal as we found it.
    sigprocmask(SIG_BLOCK, &wait_state.blocked, nullptr);
    wait_state.raw_wanted = 0;
    PutTerminalBack();
    EndJobControl();
    ReleaseSignals();
    sigprocmask(SIG_SETMASK, &wait_state.mask_before, nullptr);
}
