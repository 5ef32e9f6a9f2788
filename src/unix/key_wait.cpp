#include "key_wait.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "descriptor_input.h"
#include "fatal_signals.h"
#include "job_control.h"
#include "key_decoder.h"
#include "key_wait_loop.h"
#include "readiness.h"
#include "terminal_modes.h"
#include "terminal_restore.h"
#include "user_locale.h"

namespace {

// The wait, from the moment it takes the terminal to the moment it gives it
// back, is in one of three states:
//
// - left to the shell: a job in the background that SIGTTOU cannot stop
//   (ShellHasTheTerminal, and not SigttouWouldStopUs). It never touches the
//   terminal's modes; brought to the foreground it is continued, and takes
//   the terminal then (OnContinue).
// - raw in the foreground: the terminal holds raw_modes, the modes to put
//   back are kept (terminal_restore.h), and the terminal's stops are held
//   (EnableRawMode, TakeTerminal).
// - stopped: asked to stop (OnStopRequest: SIGTSTP, SIGTTIN or SIGTTOU sent
//   to us), it puts the terminal back and lets the stop through; continued
//   (OnContinue), it is raw again, with the modes set meanwhile as those to
//   put back. A stop on the terminal itself, a background job's read or
//   change of modes, stops it where it stands, and the continue that follows
//   is the same.
//
// The wait's loop (key_wait_loop.h) hands each event to the function named
// after it: a key's bytes and times to the key decoder (key_decoder.h), the
// pending job-control signals to OnJobSignals, which hands a continue to
// OnContinue and a stop request to OnStopRequest; a stop request that comes
// while a key is being taken is held until the key is whole
// (StoppedAfterTheKey); a signal that ends the program puts the terminal
// back in its handler (fatal_signals.h).
struct KeyWait {
    int fd = -1;
    // Where the key is read: a descriptor of the wait's own on the same
    // terminal, which does not block, so that a read that a stop interrupted
    // and the kernel restarted after the continue never waits there, cooked,
    // with the continue unseen; or `fd` itself where none can be had.
    int key_fd = -1;
    bool pty_master = false;
    struct termios raw_modes {};
    // Whether the wait asks the terminal to bracket what is pasted while it
    // is raw, so that a paste is one key (MayBracketPastes).
    bool brackets_pastes = false;
    JobControl job_control;
    // The signal mask from before the wait, put back after it.
    sigset_t mask_before{};
    // A stop request seen while a key was being taken, let through once the
    // key is whole.
    bool stop_held = false;

    // What the wait's loop asks of it.
    [[nodiscard]] bool StopHeld() const { return stop_held; }
    void OnJobSignals(bool key_begun);
    bool StoppedAfterTheKey();
};

// Just turned raw in the foreground: the terminal's own stops (SIGTTIN,
// SIGTTOU) are held as SIGTSTP is, so that one sent to us finds the terminal
// put back first; and pastes come bracketed from now on, where they may.
void TurnedRaw(KeyWait& wait)
{
    HoldTerminalStops(wait.job_control);
    if (wait.brackets_pastes) {
        BracketPastes();
    }
}

// Makes the terminal raw again after someone else may have had it; only with
// the terminal ours: from the background, a SIGTTOU that is ignored or
// blocked lets tcsetattr through, and the shell's own terminal would turn
// raw. There the terminal's stops are the kernel's again.
void TakeTerminal(KeyWait& wait)
{
    struct termios now {};
    if (ShellHasTheTerminal(wait.fd, wait.pty_master)) {
        ReleaseTerminalStops(wait.job_control);
        return;
    }
    if (!GetModes(wait.fd, now)) {
        return;
    }
    // The shell (or the user, with stty) may have set the terminal since:
    // those are the modes to leave it in. Unless nobody touched it, as
    // after SIGSTOP under a parent that is no shell: then the modes from
    // before still hold.
    if (!StillRaw(now)) {
        KeepModesToPutBack(now);
        wait.raw_modes = RawFrom(now);
    }
    MarkModesChanged(true);
    if (SetModes(wait.fd, wait.raw_modes)) {
        TurnedRaw(wait);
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
    PutTerminalBack();
    LetTheStopThrough(wait.job_control);
    TakeTerminal(wait);
}

// The held signals that are pending: the continue first, since a stop still
// pending came after the last SIGCONT, which would have discarded it. A stop
// while a key is being taken is held: let through now, it would leave the
// rest of the key (a paste's lines) to the shell.
void KeyWait::OnJobSignals(bool key_begun)
{
    if (TakeContinue(job_control)) {
        OnContinue(*this);
    }
    if (!StopPending(job_control)) {
        return;
    }
    if (key_begun) {
        stop_held = true;
        return;
    }
    OnStopRequest(*this);
}

// Once a key is whole: a stop held while it was taken takes effect now.
// Stopped and continued, the key was the stop's, and the wait waits for
// another; where the stop is discarded (an orphaned process group), or was
// (a SIGCONT since), the key ends the wait.
bool KeyWait::StoppedAfterTheKey()
{
    const bool held = stop_held;
    stop_held = false;
    if (!held || !StopPending(job_control)) {
        return false;
    }
    OnStopRequest(*this);
    // The continue that woke us is pending: the terminal is ours again
    // already, taken as the stop returned.
    return TakeContinue(job_control);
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
    if (wait.pty_master || ttyname_r(wait.fd, name.data(), name.size()) != 0) {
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
    BlockFatalSignals();
    PutTerminalBack();
    ReleaseJobSignals(wait.job_control);
    ReleaseFatalSignals();
    if (wait.key_fd != wait.fd) {
        close(wait.key_fd);
        wait.key_fd = wait.fd;
    }
    sigprocmask(SIG_SETMASK, &wait.mask_before, nullptr);
}

bool EnableRawMode(KeyWait& wait, int fd)
{
    wait.fd = fd;
    wait.pty_master = IsPseudoTerminalMaster(fd);
    // A call that only the foreground may make, and that changes nothing:
    // from the background it stops us here (SIGTTOU) until `fg`, so that the
    // modes read next are the terminal's as the shell gives it to us, not a
    // line editor's that it held while starting us in the background.
    if (!wait.pty_master) {
        while (tcdrain(fd) == -1 && errno == EINTR) {
        }
    }
    struct termios original {};
    if (!GetModes(fd, original)) {
        return false;
    }
    wait.raw_modes = RawFrom(original);
    wait.brackets_pastes = MayBracketPastes(fd);
    wait.key_fd = OpenKeyDescriptor(wait);
    sigprocmask(SIG_BLOCK, nullptr, &wait.mask_before);
    const bool sigttou_stops_us = SigttouWouldStopUs();
    // The handlers are in place before the modes change. No fatal signal is
    // blocked meanwhile: from the background this call stops us (SIGTTOU),
    // and a SIGTERM that comes then must still end the program.
    KeepTerminalToPutBack(fd, wait.pty_master, original);
    CatchFatalSignals();
    if (!HoldJobSignals(wait.job_control)) {
        DisableRawMode(wait);
        return false;
    }
    // A background job that SIGTTOU does not stop leaves the terminal to
    // the shell; brought to the foreground, it is continued, and takes the
    // terminal then.
    if (ShellHasTheTerminal(fd, wait.pty_master) && !sigttou_stops_us) {
        return true;
    }
    // Marked first: a signal that ends us as the change returns finds the
    // terminal to put back. TCSANOW keeps what was typed ahead: a key
    // pressed early ends the wait.
    MarkModesChanged(true);
    if (!SetModes(fd, wait.raw_modes)) {
        MarkModesChanged(false);
        DisableRawMode(wait);
        return false;
    }
    TurnedRaw(wait);
    return true;
}

// What ends the wait on standard input that is no terminal: its first byte,
// or its end. It never needs more than that byte.
class FirstByteOnly {
public:
    [[nodiscard]] KeyNeed Needs() const { return done_ ? KeyNeed::kNothing : KeyNeed::kFirstByte; }
    [[nodiscard]] int FirstByte() const { return first_; }
    [[nodiscard]] static KeyTime MoreBy() { return {}; }
    [[nodiscard]] static std::size_t MostAtOnce() { return 1; }
    std::size_t Push(const unsigned char* bytes, std::size_t /*count*/, KeyTime /*at*/)
    {
        first_ = *bytes;
        done_ = true;
        return 1;
    }
    static void TimePassed() {}
    void InputEnded() { done_ = true; }

private:
    int first_ = kEndOfInput;
    bool done_ = false;
};

// Reads one key in the terminal's locale, whose multibyte rules say where a
// typed character ends, for this thread alone: the program's own locale stays
// as it is.
int ReadKeyInTheTerminalsLocale(KeyWait& wait)
{
    const locale_t no_locale{};
    const locale_t terminal = TerminalCtype();
    const locale_t before = terminal != no_locale ? uselocale(terminal) : no_locale;
    DescriptorInput input(wait.key_fd, &wait.job_control);
    KeyDecoder decoder;
    const int key = RunTheWait(input, wait, decoder);
    if (terminal != no_locale) {
        uselocale(before);
    }
    return key;
}

}  // namespace

std::optional<int> WaitForKeyOnTerminal(int fd)
{
    KeyWait wait;
    if (isatty(fd) != 1 || !EnableRawMode(wait, fd)) {
        return std::nullopt;
    }
    const int key = ReadKeyInTheTerminalsLocale(wait);
    DisableRawMode(wait);
    return key;
}

int WaitForByte(int fd)
{
    DescriptorInput input(fd, nullptr);
    NoJobSignals none;
    FirstByteOnly first;
    return RunTheWait(input, none, first);
}
