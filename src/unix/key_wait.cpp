#include "key_wait.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "job_control.h"
#include "key_input.h"
#include "readiness.h"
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
// What each event does is decided in the functions named after it: a key's
// bytes and the Esc deadline in the key reader (key_reader.h), a continue in
// OnContinue, a stop request in OnStopRequest, both seen each time the wait
// wakes (LookAtJobSignals), a signal that ends the program in
// PutTerminalBackAndDie.
struct KeyWait {
    int fd = -1;
    // Where the key is read: a descriptor of the wait's own on the same
    // terminal, which does not block, so that a read that a stop interrupted
    // and the kernel restarted after the continue never waits there, cooked,
    // with the continue unseen; or `fd` itself where none can be had.
    int key_fd = -1;
    // Whether the terminal is handed from job to job: it is not the master
    // side of a pseudo-terminal (`listsort <&MASTER`), whose modes are the
    // other side's, and so is its foreground process group.
    bool handed_between_jobs = false;
    struct termios original_modes {};
    struct termios raw_modes {};
    // Whether the wait asks the terminal to bracket what is pasted while it
    // is raw, so that a paste is one key: where the terminal read is the one
    // written to, and TERM names a terminal that is not dumb.
    bool brackets_pastes = false;
    // Set from just before the wait has asked, until it has taken it back.
    // Read by the fatal signals' handler.
    volatile std::sig_atomic_t pastes_bracketed = 0;
    // Set from just before we first change the modes: from then on there
    // may be something to put back, even if a signal comes as the change
    // returns. Read by the fatal signals' handler.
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
    // The fatal signals, blocked in their handler and while the wait ends.
    sigset_t fatal{};
    // The signal mask from before the wait, put back after it.
    sigset_t mask_before{};
};
// The wait's state, a global because the fatal signals' handler can reach
// nothing else; everything else is handed it.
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
// job in the background. Setting the modes then would stop us (SIGTTOU), or,
// with SIGTTOU ignored or blocked, change them under the shell. A terminal
// that is not our controlling terminal has no foreground group for us
// (tcgetpgrp fails), and the master side of a pseudo-terminal is no job's:
// those are always ours to set and to put back.
bool ShellHasTheTerminal(const KeyWait& wait)
{
    if (!wait.handed_between_jobs) {
        return false;
    }
    const pid_t foreground = tcgetpgrp(wait.fd);
    return foreground != -1 && foreground != getpgrp();
}

// What asks a terminal to mark the start and the end of each paste (ESC [
// 200 ~ and ESC [ 201 ~), and what takes it back, as line editors write them
// while they read.
constexpr std::string_view kBracketPastes = "\x1B[?2004h";
constexpr std::string_view kStopBracketingPastes = "\x1B[?2004l";

// Writes to the terminal, where the program's output goes. Only what a
// signal handler may call.
void WriteToTerminal(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written == -1 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Whether pastes may be bracketed: the program writes to the very terminal it
// reads (not to a file or a pipe, nor to a pseudo-terminal's other side), and
// TERM names one that understands escape sequences (Emacs' shell says
// "dumb", and shows them as text).
bool MayBracketPastes(const KeyWait& wait)
{
    const char* term = std::getenv("TERM");
    struct stat read_from {};
    struct stat written_to {};
    return wait.handed_between_jobs && term != nullptr && *term != '\0' &&
           std::string_view(term) != "dumb" && isatty(STDOUT_FILENO) == 1 &&
           fstat(wait.fd, &read_from) == 0 && fstat(STDOUT_FILENO, &written_to) == 0 &&
           read_from.st_rdev == written_to.st_rdev;
}

void PutTerminalBack(KeyWait& wait)
{
    if (wait.modes_changed != 0 && !ShellHasTheTerminal(wait)) {
        if (wait.pastes_bracketed != 0) {
            WriteToTerminal(kStopBracketingPastes);
            wait.pastes_bracketed = 0;
        }
        static_cast<void>(SetModes(wait.fd, wait.original_modes));
    }
}

// Raw in the foreground: pastes come bracketed from now on, where they may.
void BracketPastes(KeyWait& wait)
{
    if (wait.brackets_pastes && wait.pastes_bracketed == 0) {
        wait.pastes_bracketed = 1;
        WriteToTerminal(kBracketPastes);
    }
}

// Makes the terminal raw again after someone else may have had it; only with
// the terminal ours: from the background, a SIGTTOU that is ignored or
// blocked lets tcsetattr through, and the shell's own terminal would turn
// raw.
void TakeTerminal(KeyWait& wait)
{
    struct termios now {};
    if (ShellHasTheTerminal(wait) || !GetModes(wait.fd, now)) {
        return;
    }
    // The shell (or the user, with stty) may have set the terminal since:
    // those are the modes to leave it in. Unless nobody touched it, as
    // after SIGSTOP under a parent that is no shell: then the modes from
    // before still hold. The fatal signals' handler may not see them half
    // copied.
    if (!StillRaw(now)) {
        sigset_t before;
        sigprocmask(SIG_BLOCK, &wait.fatal, &before);
        wait.original_modes = now;
        wait.raw_modes = RawFrom(now);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    wait.modes_changed = 1;
    if (SetModes(wait.fd, wait.raw_modes)) {
        BracketPastes(wait);
    }
}

// Continued: after a stop, by `fg` or `bg`, or with no stop at all.
void OnContinue(KeyWait& wait)
{
    TakeTerminal(wait);
}

// Asked to stop: the terminal goes back first, then the stop takes effect;
// continued, or not stopped at all (an orphaned process group), the wait
// goes on raw.
void OnStopRequest(KeyWait& wait)
{
    PutTerminalBack(wait);
    LetTheStopThrough();
    TakeTerminal(wait);
}

// Handles the held signals that are pending: the continue first, since a
// stop still pending came after the last SIGCONT, which would have discarded
// it. Says whether there was any.
bool LookAtJobSignals(KeyWait& wait)
{
    const bool continued = TakeContinue(wait.job_control);
    if (continued) {
        OnContinue(wait);
    }
    const bool stop_requested = StopPending(wait.job_control);
    if (stop_requested) {
        OnStopRequest(wait);
    }
    return continued || stop_requested;
}

// The handler of the fatal signals: static inside extern "C", of C linkage
// as sigaction takes it, and a name of this file alone.
extern "C" {
static void PutTerminalBackAndDie(int signal_number)
{
    PutTerminalBack(key_wait);
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    const auto slot = static_cast<std::size_t>(signal_number);
    static_cast<void>(sigaction(signal_number, &key_wait.saved.at(slot).action, nullptr));
    static_cast<void>(raise(signal_number));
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

void CatchFatal(KeyWait& wait, int signal_number)
{
    const auto slot = static_cast<std::size_t>(signal_number);
    if (signal_number <= 0 || slot >= wait.saved.size() ||
        sigaction(signal_number, nullptr, &wait.saved.at(slot).action) == -1) {
        return;
    }
    // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
    if (wait.saved.at(slot).action.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = PutTerminalBackAndDie;
    action.sa_mask = wait.fatal;
    action.sa_flags = SA_RESTART;
    wait.saved.at(slot).caught = sigaction(signal_number, &action, nullptr) == 0;
}

void CatchFatalSignals(KeyWait& wait)
{
    sigemptyset(&wait.fatal);
    ForEachFatalSignal([&wait](int signal_number) { sigaddset(&wait.fatal, signal_number); });
    ForEachFatalSignal([&wait](int signal_number) { CatchFatal(wait, signal_number); });
}

void ReleaseFatalSignals(KeyWait& wait)
{
    for (std::size_t slot = 0; slot < wait.saved.size(); ++slot) {
        if (wait.saved.at(slot).caught) {
            sigaction(static_cast<int>(slot), &wait.saved.at(slot).action, nullptr);
            wait.saved.at(slot).caught = false;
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

// A descriptor of the wait's own on the terminal `fd`, which does not block,
// or `fd` where none can be had: the terminal has no name, the name is no
// longer that terminal's (a chroot, a user after su), or the wait cannot
// wait on what it got. Opened with O_NOCTTY: a terminal that is nobody's
// controlling terminal must not become ours by being read.
int OpenKeyDescriptor(const KeyWait& wait)
{
    // A terminal's name is short: /dev/pts/12, /dev/ttyS0.
    std::array<char, 256> name{};
    if (!wait.handed_between_jobs || ttyname_r(wait.fd, name.data(), name.size()) != 0) {
        return wait.fd;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): no mode, as nothing is created
    const int own = open(name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat given {};
    struct stat opened {};
    if (own != -1 && CanWaitOn(own) && fstat(wait.fd, &given) == 0 && fstat(own, &opened) == 0 &&
        S_ISCHR(opened.st_mode) && given.st_rdev == opened.st_rdev) {
        return own;
    }
    if (own != -1) {
        close(own);
    }
    return wait.fd;
}

// Puts the terminal back in the modes it was found in (or those set while
// the program was stopped), and the signals as they were.
void DisableRawMode(KeyWait& wait)
{
    // No handler may run between the last use of the modes and the release
    // of the handlers; a signal that comes meanwhile is taken after, by its
    // previous action, once the terminal is back: a pending stop then stops
    // us with the terminal as we found it.
    sigprocmask(SIG_BLOCK, &wait.fatal, nullptr);
    PutTerminalBack(wait);
    ReleaseJobSignals(wait.job_control);
    ReleaseFatalSignals(wait);
    if (wait.key_fd != wait.fd) {
        close(wait.key_fd);
        wait.key_fd = wait.fd;
    }
    sigprocmask(SIG_SETMASK, &wait.mask_before, nullptr);
}

bool EnableRawMode(KeyWait& wait, int fd)
{
    wait.fd = fd;
    // Only the master side of a pseudo-terminal has a name for the other.
    wait.handed_between_jobs = ptsname(fd) == nullptr;
    // A call that only the foreground may make, and that changes nothing:
    // from the background it stops us here (SIGTTOU) until `fg`, so that the
    // modes read next are the terminal's as the shell gives it to us, not a
    // line editor's that it held while starting us in the background.
    if (wait.handed_between_jobs) {
        while (tcdrain(fd) == -1 && errno == EINTR) {
        }
    }
    if (!GetModes(fd, wait.original_modes)) {
        return false;
    }
    wait.raw_modes = RawFrom(wait.original_modes);
    wait.modes_changed = 0;
    wait.brackets_pastes = MayBracketPastes(wait);
    wait.key_fd = OpenKeyDescriptor(wait);
    sigprocmask(SIG_BLOCK, nullptr, &wait.mask_before);
    // The handlers are in place before the modes change. No fatal signal is
    // blocked meanwhile: from the background this call stops us (SIGTTOU),
    // and a SIGTERM that comes then must still end the program.
    CatchFatalSignals(wait);
    if (!HoldJobSignals(wait.job_control)) {
        DisableRawMode(wait);
        return false;
    }
    // A background job that SIGTTOU does not stop leaves the terminal to
    // the shell; brought to the foreground, it is continued, and takes the
    // terminal then.
    if (ShellHasTheTerminal(wait) && !StoppedBySigttou()) {
        return true;
    }
    // Recorded first: a signal that ends us as the change returns finds the
    // terminal to put back. TCSANOW keeps what was typed ahead: a key
    // pressed early ends the wait.
    wait.modes_changed = 1;
    if (!SetModes(fd, wait.raw_modes)) {
        wait.modes_changed = 0;
        DisableRawMode(wait);
        return false;
    }
    BracketPastes(wait);
    return true;
}

// A descriptor's bytes as the key reader takes them: a pipe's as they come,
// or the terminal's during the wait, whose held signals are looked at each
// time the wait would sleep and each time it wakes.
//
// A descriptor that does not block is read first, and waited on only when it
// has nothing: that read is what stops a job in the background (SIGTTIN) as
// it stops any program that reads its terminal there, also one that `bg`
// continued. A blocking one is read at once only where nothing but a byte can
// end the wait; else it is waited on first, since its read wakes for nothing
// else. A descriptor left non-blocking by the parent is waited on the same
// way: its flags are shared with the parent and stay as they are.
class DescriptorInput {
public:
    // `wait`: the wait whose terminal `fd` is, or nothing for a descriptor
    // read as it is.
    DescriptorInput(int fd, KeyWait* wait)
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFL takes no third argument
        : fd_(fd), non_blocking_((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0), wait_(wait)
    {
    }

    // The input as the key reader takes it.
    KeyInput ForKeys()
    {
        return {this, [](void* source, unsigned char* into, std::size_t most, Deadline deadline) {
                    return static_cast<DescriptorInput*>(source)->Read(into, most, deadline);
                }};
    }

    std::size_t Read(unsigned char* into, std::size_t most, Deadline deadline)
    {
        bool readable = non_blocking_ || (!deadline && wait_ == nullptr);
        for (;;) {
            if (readable) {
                const Got got = ReadNow(into, most);
                if (got.count != 0 || !got.nothing_yet) {
                    return got.count;
                }
            }
            if (wait_ != nullptr && LookAtJobSignals(*wait_)) {
                readable = non_blocking_;
                continue;
            }
            if (!non_blocking_ && !MayRead()) {
                return 0;
            }
            const Woken woken = Sleep(deadline);
            if (woken == Woken::kTimeUp || woken == Woken::kFailed) {
                return 0;
            }
            readable = non_blocking_ || woken == Woken::kReadable;
        }
    }

private:
    enum class Woken { kReadable, kToLookAgain, kTimeUp, kFailed };

    // What a read found: bytes; or none yet, and the wait goes on; or none
    // ever, the input having ended or failed.
    struct Got {
        std::size_t count = 0;
        bool nothing_yet = false;
    };

    [[nodiscard]] Got ReadNow(unsigned char* into, std::size_t most) const
    {
        ssize_t got = 0;
        do {
            got = read(fd_, into, most);
        } while (got == -1 && errno == EINTR);
        if (got > 0) {
            return {static_cast<std::size_t>(got), false};
        }
        return {0, got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)};
    }

    // Before a blocking terminal is waited on, a read of no bytes asks it
    // whether we may read it at all, and returns at once: from the
    // background it stops us (SIGTTIN) as the read of a key would, or fails
    // where SIGTTIN is ignored. Only during the wait on a terminal that it
    // could not open again (its own descriptor does not block, and is read
    // instead). On FreeBSD such a read returns before the terminal driver
    // and asks nothing, which leaves the wait as it would be without it.
    [[nodiscard]] bool MayRead() const
    {
        unsigned char none = 0;
        return wait_ == nullptr || read(fd_, &none, 0) != -1 || errno == EINTR || errno == EAGAIN ||
               errno == EWOULDBLOCK;
    }

    // Sleeps until the descriptor is readable, at most until the deadline,
    // and during the wait until a held signal is pending, or, where nothing
    // shows that, kLookEvery.
    [[nodiscard]] Woken Sleep(Deadline deadline) const
    {
        using std::chrono::milliseconds;
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<milliseconds>(*deadline - KeyClock::now());
            timeout_ms = static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
        }
        std::array<pollfd, 2> polled{{{fd_, POLLIN, 0}, {-1, POLLIN, 0}}};
        std::size_t count = 1;
        if (wait_ != nullptr && wait_->job_control.pending != -1) {
            polled.back().fd = wait_->job_control.pending;
            count = 2;
        } else if (wait_ != nullptr) {
            const auto look = static_cast<int>(kLookEvery.count());
            timeout_ms = timeout_ms == -1 ? look : std::min(timeout_ms, look);
        }
        const int ready = WaitReadable(polled.data(), count, timeout_ms);
        if (ready == -1) {
            return errno == EINTR ? Woken::kToLookAgain : Woken::kFailed;
        }
        if (polled.front().revents != 0) {
            return Woken::kReadable;
        }
        return deadline && KeyClock::now() >= *deadline ? Woken::kTimeUp : Woken::kToLookAgain;
    }

    int fd_;
    bool non_blocking_;
    KeyWait* wait_;
};

// Reads one key in the terminal's locale, whose multibyte rules say where a
// typed character ends, for this thread alone: the program's own locale stays
// as it is.
int ReadKeyInTheTerminalsLocale(KeyWait& wait)
{
    const locale_t no_locale{};
    const locale_t terminal = TerminalCtype();
    const locale_t before = terminal != no_locale ? uselocale(terminal) : no_locale;
    DescriptorInput input(wait.key_fd, &wait);
    const int key = ReadKey(input.ForKeys());
    if (terminal != no_locale) {
        uselocale(before);
    }
    return key;
}

}  // namespace

std::optional<int> WaitForKeyOnTerminal(int fd)
{
    if (isatty(fd) != 1 || !EnableRawMode(key_wait, fd)) {
        return std::nullopt;
    }
    const int key = ReadKeyInTheTerminalsLocale(key_wait);
    DisableRawMode(key_wait);
    return key;
}

int ReadKeyFrom(int fd)
{
    DescriptorInput input(fd, nullptr);
    return ReadKey(input.ForKeys());
}

int ReadByteFrom(int fd)
{
    DescriptorInput input(fd, nullptr);
    unsigned char byte = 0;
    return input.Read(&byte, 1, std::nullopt) == 1 ? byte : kEndOfInput;
}
