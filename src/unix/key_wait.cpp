#include "key_wait.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "job_control.h"
#include "key_reader.h"
#include "user_locale.h"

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

// The wait, from the moment it takes the terminal to the moment it gives it
// back, is in one of three states:
//
// - left to the shell: a job in the background that SIGTTOU cannot stop
//   (ShellHasTheTerminal, and not StoppedBySigttou). It never touches the
//   terminal's modes; brought to the foreground it is continued, and takes
//   the terminal then (OnContinue).
// - raw in the foreground: the terminal holds raw_modes, and original_modes
//   are what goes back at the end (EnableRawMode, TakeTerminal).
// - stopped: asked to stop (OnStopRequest), it puts the terminal back and
//   lets the stop through; continued (OnContinue), it is raw again, with the
//   modes set meanwhile as those to put back. A stop on the terminal itself,
//   a background job's read or change of modes (SIGTTIN, SIGTTOU), stops it
//   where it stands, and the continue that follows is the same.
//
// What each event does is decided in the functions named after it, for both
// ways of job control (job_control.h): a key's bytes and the Esc deadline in
// the key reader (key_reader.h), a continue in OnContinue, a stop request in
// OnStopRequest, a signal that ends the program in PutTerminalBackAndDie.
//
// A global, because signal handlers can reach nothing else; the only one of
// the wait.
struct KeyWait {
    int fd = -1;
    // Where the key is read: a descriptor of our own on the same terminal,
    // which does not block, so that a read that a stop interrupted and the
    // kernel restarted after the continue never waits there, cooked, with
    // the continue unseen; or `fd` itself where none can be had.
    int reading = -1;
    // Whether the terminal can be handed from job to job: not the master
    // side of a pseudo-terminal (`listsort <&MASTER`), whose modes are the
    // other side's, and so is its foreground process group.
    bool job_terminal = false;
    struct termios original_modes {};
    struct termios raw_modes {};
    // Set while the terminal is meant to be raw; read by the handlers.
    volatile std::sig_atomic_t raw_wanted = 0;
    // Set from just before we first change the modes: from then on there
    // may be something to put back, even if a signal comes as the change
    // returns.
    volatile std::sig_atomic_t modes_changed = 0;
    // Each signal's action from before the wait, and whether the wait
    // caught it, indexed by signal number.
    struct Saved {
        struct sigaction action {};
        // cppcheck-suppress unusedStructMember ; read through std::array::at
        bool caught = false;
    };
    std::array<Saved, kSignalSlots> saved{};
    JobControl job_control;
    // The wait's signals: blocked in each of its handlers, and while the
    // wait ends.
    sigset_t blocked{};
    // The signal mask from before the wait, put back after it.
    sigset_t mask_before{};
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): see above
KeyWait key_wait{};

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

// The terminal's modes, read and set, each call made again when a signal
// interrupts it.
bool GetModes(int fd, struct termios& modes)
{
    int result = 0;
    do {
        result = tcgetattr(fd, &modes);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}

bool SetModes(int fd, const struct termios& modes)
{
    int result = 0;
    do {
        result = tcsetattr(fd, TCSANOW, &modes);
    } while (result == -1 && errno == EINTR);
    return result == 0;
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
    if (!key_wait.job_terminal) {
        return false;
    }
    const pid_t foreground = tcgetpgrp(key_wait.fd);
    return foreground != -1 && foreground != getpgrp();
}

void PutTerminalBack()
{
    if (key_wait.modes_changed != 0 && !ShellHasTheTerminal()) {
        static_cast<void>(SetModes(key_wait.fd, key_wait.original_modes));
    }
}

// Makes the terminal raw again after someone else may have had it; only with
// the terminal ours: from the background, a SIGTTOU that is ignored or
// blocked lets tcsetattr through, and the shell's own terminal would turn
// raw.
void TakeTerminal()
{
    struct termios now {};
    if (key_wait.raw_wanted == 0 || ShellHasTheTerminal() || !GetModes(key_wait.fd, now)) {
        return;
    }
    // The shell (or the user, with stty) may have set the terminal since:
    // those are the modes to leave it in. Unless nobody touched it, as
    // after SIGSTOP under a parent that is no shell: then the modes from
    // before still hold. No handler may see them half copied.
    if (!StillRaw(now)) {
        sigset_t before;
        sigprocmask(SIG_BLOCK, &key_wait.blocked, &before);
        key_wait.original_modes = now;
        key_wait.raw_modes = RawFrom(now);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    key_wait.modes_changed = 1;
    static_cast<void>(SetModes(key_wait.fd, key_wait.raw_modes));
}

// Continued: after a stop, by `fg` or `bg`, or with no stop at all.
void OnContinue()
{
    TakeContinues(key_wait.job_control);
    TakeTerminal();
}

// Asked to stop: the terminal goes back first, then the stop takes effect;
// continued, or not stopped at all (an orphaned process group), the wait
// goes on raw.
void OnStopRequest(int signal_number)
{
    PutTerminalBack();
    LetTheStopThrough(key_wait.job_control, signal_number);
    TakeTerminal();
}

void OnStopWatched()
{
    OnStopRequest(SIGTSTP);
}

// Signal handlers: static inside extern "C", of C linkage as sigaction takes
// them, and names of this file alone.
extern "C" {
static void PutTerminalBackAndDie(int signal_number)
{
    PutTerminalBack();
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    const auto slot = static_cast<std::size_t>(signal_number);
    static_cast<void>(sigaction(signal_number, &key_wait.saved.at(slot).action, nullptr));
    static_cast<void>(raise(signal_number));
}

static void StopRequested(int signal_number)
{
    const int saved_errno = errno;
    OnStopRequest(signal_number);
    WakeTheWait(key_wait.job_control);
    errno = saved_errno;
}

static void Continued(int /*signal_number*/)
{
    const int saved_errno = errno;
    TakeTerminal();
    WakeTheWait(key_wait.job_control);
    errno = saved_errno;
}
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

void CatchFatal(int signal_number)
{
    const auto slot = static_cast<std::size_t>(signal_number);
    if (signal_number <= 0 || slot >= key_wait.saved.size() ||
        sigaction(signal_number, nullptr, &key_wait.saved.at(slot).action) == -1) {
        return;
    }
    // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
    if (key_wait.saved.at(slot).action.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = PutTerminalBackAndDie;
    action.sa_mask = key_wait.blocked;
    action.sa_flags = SA_RESTART;
    key_wait.saved.at(slot).caught = sigaction(signal_number, &action, nullptr) == 0;
}

void CatchSignals()
{
    sigemptyset(&key_wait.blocked);
    ForEachFatalSignal([](int signal_number) { sigaddset(&key_wait.blocked, signal_number); });
    sigaddset(&key_wait.blocked, SIGTSTP);
    sigaddset(&key_wait.blocked, SIGCONT);
    ForEachFatalSignal(CatchFatal);
}

void ReleaseSignals()
{
    for (std::size_t slot = 0; slot < key_wait.saved.size(); ++slot) {
        if (key_wait.saved.at(slot).caught) {
            sigaction(static_cast<int>(slot), &key_wait.saved.at(slot).action, nullptr);
            key_wait.saved.at(slot).caught = false;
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

// A descriptor of our own on the terminal `fd`, which does not block, or `fd`
// where none can be had: the terminal has no name, or the name is no longer
// that terminal's.
int OpenReadingDescriptor(int fd)
{
    // A terminal's name is short: /dev/pts/12, /dev/ttyS0.
    std::array<char, 256> name{};
    if (!key_wait.job_terminal || ttyname_r(fd, name.data(), name.size()) != 0) {
        return fd;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): no mode, as nothing is created
    const int own = open(name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat given {};
    struct stat opened {};
    if (own != -1 && fstat(fd, &given) == 0 && fstat(own, &opened) == 0 &&
        S_ISCHR(opened.st_mode) && given.st_rdev == opened.st_rdev) {
        return own;
    }
    if (own != -1) {
        close(own);
    }
    return fd;
}

void DisableRawMode();

bool EnableRawMode(int fd)
{
    key_wait.fd = fd;
    // Only the master side of a pseudo-terminal has a name for the other.
    key_wait.job_terminal = ptsname(fd) == nullptr;
    // A call that only the foreground may make, and that changes nothing:
    // from the background it stops us here (SIGTTOU) until `fg`, so that the
    // modes read next are the terminal's as the shell gives it to us, not a
    // line editor's that it held while starting us in the background.
    if (key_wait.job_terminal) {
        while (tcdrain(fd) == -1 && errno == EINTR) {
        }
    }
    if (!GetModes(fd, key_wait.original_modes)) {
        return false;
    }
    key_wait.raw_modes = RawFrom(key_wait.original_modes);
    key_wait.modes_changed = 0;
    key_wait.raw_wanted = 1;
    key_wait.reading = OpenReadingDescriptor(fd);
    sigprocmask(SIG_BLOCK, nullptr, &key_wait.mask_before);
    // The handlers are in place before the modes change. No signal is
    // blocked meanwhile: from the background this call stops us (SIGTTOU),
    // and a SIGTERM that comes then must still end the program.
    CatchSignals();
    if (!StartJobControl(key_wait.job_control, key_wait.blocked, StopRequested, Continued)) {
        key_wait.raw_wanted = 0;
        ReleaseSignals();
        DisableRawMode();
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
    key_wait.modes_changed = 1;
    if (!SetModes(fd, key_wait.raw_modes)) {
        key_wait.modes_changed = 0;
        DisableRawMode();
        return false;
    }
    return true;
}

// What the wait watches beside the terminal: the continues first, since a
// SIGTSTP still pending came after the last SIGCONT, which would have
// removed it; then the stops. Where handlers do the work, the pipe they
// write to once they have run, in place of the continues.
Watches WaitWatches()
{
    Watches watches;
    if (key_wait.job_control.continues != -1) {
        watches.push_back({key_wait.job_control.continues, OnContinue});
    }
    if (key_wait.job_control.stops != -1) {
        watches.push_back({key_wait.job_control.stops, OnStopWatched});
    }
    return watches;
}

// Puts the terminal back in the modes it was found in (or those set while
// the program was stopped), and the signals' actions as they were.
void DisableRawMode()
{
    // No handler may run between the last use of the modes and the release
    // of the handlers; a signal that comes meanwhile is taken after, by its
    // previous action, once the terminal is back: a pending stop then stops
    // us with the terminal as we found it.
    sigprocmask(SIG_BLOCK, &key_wait.blocked, nullptr);
    key_wait.raw_wanted = 0;
    PutTerminalBack();
    EndJobControl(key_wait.job_control);
    ReleaseSignals();
    if (key_wait.reading != key_wait.fd) {
        close(key_wait.reading);
        key_wait.reading = key_wait.fd;
    }
    sigprocmask(SIG_SETMASK, &key_wait.mask_before, nullptr);
}

// Reads one key under the terminal's locale, whose multibyte rules say where
// a typed character ends, for this thread alone: the program's own locale
// stays as it is.
int ReadKeyInTheTerminalsLocale()
{
    const locale_t no_locale{};
    const locale_t terminal = NewTerminalCtype();
    const locale_t before = terminal != no_locale ? uselocale(terminal) : no_locale;
    const int key = ReadKey(key_wait.reading, WaitWatches());
    if (terminal != no_locale) {
        uselocale(before);
        freelocale(terminal);
    }
    return key;
}

}  // namespace

std::optional<int> WaitForKeyOnTerminal(int fd)
{
    if (isatty(fd) != 1 || !EnableRawMode(fd)) {
        return std::nullopt;
    }
    const int key = ReadKeyInTheTerminalsLocale();
    DisableRawMode();
    return key;
}
