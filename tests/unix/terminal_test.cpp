// listsort in a terminal: the wait for one key, and the terminal left as it
// was found.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"
#include "job_control.h"  // kLookEvery

namespace {

using case_name::operator<<;

// What a test may need of the system, and why it skips where it is not
// there: a program the system really stops (valgrind never stops one by
// SIGTSTP, SIGTTIN or SIGTTOU), and the state of a process right now, from
// /proc (macOS and the BSDs have none), and descriptors past FD_SETSIZE
// (a hard limit on open files above it, which the child raises its own to).
enum Needs : unsigned { kRealStops = 1U, kProcessStates = 2U, kDescriptorsPastSelect = 4U };

const char* Unmet(unsigned needs)
{
    if ((needs & kProcessStates) != 0 && !ProcessStatesVisible()) {
        return "the system shows no process's state in /proc, so whether it is stopped cannot "
               "be seen";
    }
    if ((needs & kRealStops) != 0 && UnderValgrind()) {
        return "valgrind does not stop a program by SIGTSTP, SIGTTIN or SIGTTOU";
    }
    if ((needs & kDescriptorsPastSelect) != 0 && !DescriptorsPastSelect()) {
        return "the hard limit on open files leaves no descriptors past FD_SETSIZE";
    }
    return nullptr;
}

// The terminal turns each line end the program writes into CR LF.
std::string OnScreen(const std::string& output)
{
    std::string screen;
    for (const char c : output) {
        if (c == '\n') {
            screen += '\r';
        }
        screen += c;
    }
    return screen;
}

// The end of what every run puts on screen, whatever the headings' character
// set: the second listing.
std::string SortedListing()
{
    const std::string output = ExpectedOutput(kUtf8Headings);
    return output.substr(output.rfind('\n') + 1);
}

// Whether the terminal is in the wait's raw mode.
bool IsRaw(const struct termios& modes)
{
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 && modes.c_cc[VMIN] == 1;
}

// Whether the condition holds within the timeout.
template <class Condition>
bool Within(std::chrono::milliseconds timeout, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Whether the program puts the terminal, of which `fd` is a descriptor, in
// raw mode within the timeout.
bool RawWithin(int fd, std::chrono::milliseconds timeout)
{
    return Within(timeout, [fd] { return IsRaw(ModesOf(fd)); });
}

// The wait's modes on a terminal found in `modes`: only the named local and
// input flags off, one byte at a time; output and control flags as they are.
struct termios WaitsModesFrom(struct termios modes)
{
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

// Waits until the output, up to its end `suffix`, is on screen, and the
// program waits for its key in raw mode.
void ExpectWaitingAfter(TerminalChild& terminal, const std::string& suffix)
{
    ASSERT_TRUE(EndsWith(terminal.ReadScreenUntil(suffix, 5s), suffix))
        << "the whole output is not on screen while the program waits";
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not waiting for the key in raw mode";
}

// What the wait writes to a terminal that TERM names to have pastes marked
// while it is raw, and to stop marking them when it gives the terminal back.
constexpr std::string_view kBracketPastes = "\x1B[?2004h";
constexpr std::string_view kStopBracketingPastes = "\x1B[?2004l";

// The screen less every request about pastes.
std::string WithoutPasteRequests(std::string screen)
{
    for (const std::string_view request : {kBracketPastes, kStopBracketingPastes}) {
        for (std::size_t at = 0; (at = screen.find(request, at)) != std::string::npos;) {
            screen.erase(at, request.size());
        }
    }
    return screen;
}

// Whether the last request about pastes on the screen took bracketing back.
// Something may follow it: an emulator's word on a signal it died of.
bool PastesBracketedNoLonger(const std::string& screen)
{
    const std::size_t on = screen.rfind(kBracketPastes);
    const std::size_t off = screen.rfind(kStopBracketingPastes);
    return off != std::string::npos && (on == std::string::npos || off > on);
}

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

// What a key that ends the run leaves.
struct AfterTheKey {
    // Typed right after the key, and left for the shell, whose next line is
    // this and the line end.
    std::string rest;
    // The terminal's modes; those from before the program started unless
    // given.
    std::optional<struct termios> modes;
    // All that is on screen after it, where the key must show nothing (no
    // echo, no prompt).
    std::optional<std::string> screen;
};

// All that is on screen is what is expected, with pastes bracketed only
// where the terminal was asked to, and no longer at the end.
void ExpectScreen(TerminalChild& terminal, const std::string& expected)
{
    const std::string screen = terminal.ReadScreenFor(100ms);
    EXPECT_EQ(WithoutPasteRequests(screen), expected);
    if (screen != expected) {
        EXPECT_TRUE(PastesBracketedNoLonger(screen)) << "pastes left bracketed";
    }
}

// The key ends the run with status 0 and takes nothing more than itself.
void ExpectKeyEndsTheRun(TerminalChild& terminal, const std::string& key,
                         const AfterTheKey& after = {})
{
    terminal.Type(key + after.rest);
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after the key";
    EXPECT_TRUE(ExitedWith(*status, 0));
    if (after.screen) {
        ExpectScreen(terminal, *after.screen);
    }
    EXPECT_TRUE(SameModes(terminal.Modes(), after.modes.value_or(terminal.InitialModes())))
        << "the terminal is not left in the modes it should be";
    EXPECT_EQ(terminal.NextLineForShell(), after.rest + "\n");
}

// The program ends by the signal within the timeout, with the terminal as it
// was found, or in the modes given.
void ExpectKilledBy(TerminalChild& terminal, int signal_number,
                    std::chrono::milliseconds timeout = 5s,
                    const std::optional<struct termios>& modes = std::nullopt)
{
    const std::optional<int> status = terminal.WaitForExit(timeout);
    ASSERT_TRUE(status) << "still runs after signal " << signal_number;
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), signal_number);
    EXPECT_TRUE(SameModes(terminal.Modes(), modes.value_or(terminal.InitialModes())))
        << "the terminal is not left in the modes it should be";
}

// `kill %1` sends SIGTERM, then SIGCONT: it ends the job by SIGTERM, with the
// terminal in the modes the shell left on it.
void ExpectKilledAsByTheShell(TerminalChild& terminal, const struct termios& shells_modes)
{
    terminal.Signal(SIGTERM);
    terminal.Signal(SIGCONT);
    ExpectKilledBy(terminal, SIGTERM, 5s, shells_modes);
}

// Starts listsort in a terminal and waits until all of its output is on
// screen, the second listing included, and pastes are to come bracketed.
class WaitingInTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string waiting = screen_ + std::string(kBracketPastes);
        ASSERT_EQ(terminal_.ReadScreenUntil(waiting, 5s), waiting)
            << "the whole output is not on screen while the program waits";
        ASSERT_TRUE(RawWithin(terminal_.Terminal(), 5s)) << "not waiting for the key in raw mode";
    }

    // The key ends the run, shows nothing, leaves the terminal as found,
    // with pastes no longer bracketed, and nothing of itself for the shell.
    void ExpectKeyEndsTheRunUnseen(const std::string& key)
    {
        ExpectKeyEndsTheRun(terminal_, key, {"", std::nullopt, screen_});
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8", "TERM=xterm"}};
    const std::string screen_ = OnScreen(ExpectedOutput(kUtf8Headings));
};

TEST_F(WaitingInTerminal, ReadsKeysOneByOneWithoutEcho)
{
    EXPECT_TRUE(SameModes(terminal_.Modes(), WaitsModesFrom(terminal_.InitialModes())))
        << "not the terminal's modes with only the wait's flags off";
}

struct KeyCase {
    const char* name;
    std::string bytes;
};

// Why the key cannot be typed in the tests' locale, C.UTF-8, here: a letter
// past ASCII is one key by the rules of UTF-8, and a root without C.UTF-8
// (a porter's target root) would take its first byte alone. Nothing where
// it can.
const char* WhyKeyUnreadable(const std::string& key)
{
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || LocaleInstalled("C.UTF-8") ? nullptr : "locale C.UTF-8 is not installed";
}

class OneKey : public WaitingInTerminal, public testing::WithParamInterface<KeyCase> {};

TEST_P(OneKey, EndsTheRunAndLeavesTheTerminalAsFound)
{
    const std::string& key = GetParam().bytes;
    if (const char* why = WhyKeyUnreadable(key)) {
        GTEST_SKIP() << why;
    }
    ExpectKeyEndsTheRunUnseen(key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKey,
    testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"}, KeyCase{"Space", " "},
                    KeyCase{"CtrlC", "\x03"}, KeyCase{"CtrlZ", "\x1A"}, KeyCase{"CtrlD", "\x04"},
                    KeyCase{"CtrlBackslash", "\x1C"}, KeyCase{"CtrlS", "\x13"},
                    KeyCase{"Escape", "\x1B"}, KeyCase{"ArrowUp", "\x1B[A"},
                    KeyCase{"F1", "\x1BOP"}, KeyCase{"F5", "\x1B[15~"},
                    KeyCase{"CtrlShiftRight", "\x1B[1;6C"}, KeyCase{"LinuxConsoleF1", "\x1B[[A"},
                    KeyCase{"AltX", "\x1Bx"},
                    // rxvt sends Alt+Up as Esc and Up's own sequence.
                    KeyCase{"AltArrowUp", "\x1B\x1B[A"},
                    // Shift+F1 as some terminals send it, with a parameter.
                    KeyCase{"ShiftF1", "\x1BO2P"}, KeyCase{"CyrillicLetter", "ж"},
                    KeyCase{"Euro", "€"}, KeyCase{"Emoji", "😀"},
                    // What a terminal sends of its own, none of it for the
                    // shell: replies after a reply, a click in urxvt's and
                    // in the UTF-8 encoding.
                    KeyCase{"Replies", "\x1B[?62;22c\x1B]11;rgb:ffff/ffff/ffff\a\x1B[>41;379;0c"},
                    KeyCase{"TwoCursorPositionReports", "\x1B[12;1R\x1B[12;1R"},
                    KeyCase{"UrxvtClick", "\x1B[32;10;5M\x1B[35;10;5M"},
                    KeyCase{"Utf8Click", "\x1B[M \xC3\xA8!\x1B[M#\xC3\xA8!"}),
    CaseName());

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

// The time for the rest of a key runs from its first byte: signals that keep
// coming do not start it over. The wait's end is timed by what it writes as
// it gives the terminal back, not by the exit: a sanitizer's leak check at
// exit stops the program's threads by ptrace, which the signals keep
// resuming, and the signals go on only until the wait has ended.
TEST_F(WaitingInTerminal, LoneEscapeEndsTheRunWhileSignalsKeepComing)
{
    const std::string ended =
        screen_ + std::string(kBracketPastes) + std::string(kStopBracketingPastes);
    terminal_.Type("\x1B");
    const auto typed = std::chrono::steady_clock::now();
    const auto give_up = typed + std::chrono::seconds(3);
    bool wait_ended = false;
    while (!wait_ended && std::chrono::steady_clock::now() < give_up) {
        terminal_.Signal(SIGCONT);
        wait_ended = EndsWith(terminal_.ReadScreenUntil(ended, 50ms), ended);
    }
    ASSERT_TRUE(wait_ended) << "a lone Esc did not end the wait";
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - typed)
                             .count();
    EXPECT_LT(took_ms, 500);
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "did not end after the wait";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()));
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

// What a shell or the user with stty may set while the program is stopped:
// cooked mode, with a setting of their own.
struct termios WithOtherErase(struct termios modes)
{
    modes.c_cc[VERASE] = modes.c_cc[VERASE] == '\b' ? '\x7F' : '\b';
    return modes;
}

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

// Continued, the wait takes the terminal again soon: at its next look where
// nothing shows it the continue (every kLookEvery), at once where something
// does.
TEST(ContinuedJob, IsRawAgainWithinThreeLooks)
{
    if (UnderValgrind()) {
        GTEST_SKIP() << "valgrind runs the program too slowly for a bound of " << kLookEvery.count()
                     << " ms";
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, {Job::kForeground});
    ExpectWaitingAfter(terminal, SortedListing());
    terminal.Signal(SIGSTOP);
    ASSERT_EQ(terminal.WaitForStop(5s), SIGSTOP);
    terminal.SetModes(WithOtherErase(terminal.InitialModes()));
    terminal.Signal(SIGCONT);
    EXPECT_TRUE(RawWithin(terminal.Terminal(), 3 * kLookEvery))
        << "not raw again within " << (3 * kLookEvery).count() << " ms of the continue";
    ExpectKeyEndsTheRun(terminal, "x", {"", WithOtherErase(terminal.InitialModes()), std::nullopt});
}

// A key and a stop at once: the stop takes effect before the key is read, or
// after the wait has put the terminal back; never with the terminal raw.
TEST_F(ForegroundJob, StopsWithTheTerminalPutBackWhenAKeyComesWithTheStop)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    terminal_.Type("x");
    terminal_.Signal(SIGTSTP);
    if (terminal_.WaitForStop(5s)) {
        EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()))
            << "stopped with the terminal raw";
        terminal_.Signal(SIGCONT);
    }
    const std::optional<int> status = terminal_.WaitForExit(5s);
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()));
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

// `fg`: the shell gives the job the terminal and continues it; the terminal
// is raw again, and one key ends the wait.
void ExpectRawAgainAfterFg(TerminalChild& terminal)
{
    terminal.Foreground();
    ASSERT_TRUE(terminal.WaitForContinue(5s));
    EXPECT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not raw again after `fg`";
    EXPECT_FALSE(terminal.WaitForExit(100ms)) << "the wait ended after `fg` with no key";
    ExpectKeyEndsTheRun(terminal, "x");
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

struct BackgroundCase {
    const char* name;
    TerminalStart start;
    int stop;  // what stops it on the terminal
};

// Started in the background (`listsort &`): it writes its listing, as the
// background may, and stops on the terminal, leaving its modes alone.
class BackgroundStart : public testing::TestWithParam<BackgroundCase> {
protected:
    void SetUp() override
    {
        if (const char* why = Unmet(kRealStops)) {
            GTEST_SKIP() << why;
        }
        const std::string listing = SortedListing();
        EXPECT_TRUE(EndsWith(terminal_.ReadScreenUntil(listing, 5s), listing));
        ASSERT_EQ(terminal_.WaitForStop(5s), GetParam().stop);
        EXPECT_TRUE(SameModes(terminal_.Modes(), shells_modes_))
            << "the background job changed the terminal's modes";
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8"}, GetParam().start};
    // The modes as the shell left them while it started the job.
    const struct termios shells_modes_ = terminal_.Modes();
};

// `kill %1` sends SIGTERM, then SIGCONT, and must end it as it ends `cat &`,
// the modes still the shell's.
TEST_P(BackgroundStart, StopsOnTheTerminalAndDiesOfSigterm)
{
    ExpectKilledAsByTheShell(terminal_, shells_modes_);
}

// `fg`: raw again, and the modes put back at the end are those it got in the
// foreground, compared exactly.
TEST_P(BackgroundStart, IsRawAfterFgAndPutsBackTheModesItGotThere)
{
    ExpectRawAgainAfterFg(terminal_);
}

TerminalStart InTheBackground(std::vector<int> ignored, bool line_editor_modes)
{
    TerminalStart start{Job::kBackground, std::move(ignored)};
    start.line_editor_modes = line_editor_modes;
    return start;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BackgroundStart,
    testing::Values(
        // It stops when it would set the terminal's modes.
        BackgroundCase{"Plainly", InTheBackground({}, false), SIGTTOU},
        // `(trap '' TTOU; exec listsort) &`: setting the modes from the
        // background would not stop it but change the shell's terminal; it
        // leaves them alone, and reading the terminal stops it.
        BackgroundCase{"IgnoringSigttou", InTheBackground({SIGTTOU}, false), SIGTTIN},
        // From a shell that leaves its line editor's modes on the terminal
        // while it starts the job (busybox ash), and puts its own back
        // before `fg`.
        BackgroundCase{"AfterALineEditor", InTheBackground({}, true), SIGTTOU}),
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

// `(trap '' TTOU TTIN; exec listsort) &`: reading the terminal fails, and the
// wait ends as at the end of input, the terminal's modes left alone.
TEST(BackgroundJobIgnoringSigttouAndSigttin, EndsWhenItCannotRead)
{
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, InTheBackground({SIGTTOU, SIGTTIN}, false));
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits on a terminal it cannot read";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
        << "the background job changed the terminal's modes";
}

struct CharsetCase {
    const char* name;
    const char* locale;
    std::string letter;  // one character, in the locale's character set
};

class LetterOfTheLocale : public testing::TestWithParam<CharsetCase> {};

// The letter is taken whole, and what the user types next, even at once, is
// left for the shell.
TEST_P(LetterOfTheLocale, IsOneKeyAndLeavesTheNextOnes)
{
    const CharsetCase& c = GetParam();
    if (const auto why = WhyNotIn(c.locale, Converts::kKeys)) {
        GTEST_SKIP() << *why;
    }
    TerminalChild terminal({std::string("LC_ALL=") + c.locale});
    ExpectWaitingAfter(terminal, SortedListing());
    ExpectKeyEndsTheRun(terminal, c.letter, {"echo hi", std::nullopt, std::nullopt});
}

INSTANTIATE_TEST_SUITE_P(Charsets, LetterOfTheLocale,
                         testing::Values(
                             // "ж" in three single-byte character sets: never the start of more.
                             CharsetCase{"Koi8r", "ru_RU.KOI8-R", "\xD6"},
                             CharsetCase{"Cp1251", "ru_RU.CP1251", "\xE6"},
                             CharsetCase{"Iso8859_5", "ru_RU.ISO-8859-5", "\xD6"},
                             // "あ" in EUC-JP and U+1F600 in GB18030, two and four bytes.
                             CharsetCase{"EucJp", "ja_JP.EUC-JP", "\xA4\xA2"},
                             CharsetCase{"Gb18030", "zh_CN.GB18030", "\x94\x39\xFC\x36"},
                             CharsetCase{"Utf8", "C.UTF-8", "ж"}),
                         CaseName());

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
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()));
}

}  // namespace

namespace {

// The moment the terminal turns raw, as the call that makes it raw returns:
// a signal that ends the program then must still find the terminal to put
// back. strace holds each of the program's ioctl calls 300 ms at its return,
// which makes that moment long enough to hit every time.
TEST(SignalAsTheTerminalTurnsRaw, StillFindsItToPutBack)
{
    if (UnderValgrind()) {
        GTEST_SKIP() << "valgrind would run strace under itself";
    }
    const char* strace = "/usr/bin/strace";
    // NOLINTNEXTLINE(cert-env33-c): a fixed command, to learn whether strace can trace here
    if (access(strace, X_OK) != 0 || std::system("/usr/bin/strace -qq -o /dev/null true") != 0) {
        GTEST_SKIP() << "no strace that can trace here";
    }
    TerminalStart start;
    start.wrapper = {strace, "-qq",         "-o", "/dev/null",
                     "-e",   "trace=ioctl", "-e", "inject=ioctl:delay_exit=300000"};
    TerminalChild terminal({"LC_ALL=C.UTF-8"}, start);
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 20s)) << "never raw";
    // To the whole group: strace blocks SIGTERM, listsort gets it.
    terminal.SignalGroup(SIGTERM);
    ExpectKilledBy(terminal, SIGTERM, 20s);
}

// The modes of a terminal the test holds, as they are now.
struct AskingCase {
    const char* name;
    TerminalStart start;
};

class PasteRequest : public testing::TestWithParam<AskingCase> {};

// Where the program writes to the terminal it reads, by the terminal's own
// name or by /dev/tty (`listsort > /dev/tty`), it asks for pastes to be
// bracketed while it waits, and takes that back after.
TEST_P(PasteRequest, MadeForTheWaitWhereTheOutputIsTheTerminal)
{
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, GetParam().start);
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)));
}

TerminalStart OutputToDevTty()
{
    TerminalStart start;
    start.output_to_dev_tty = true;
    return start;
}

INSTANTIATE_TEST_SUITE_P(Outputs, PasteRequest,
                         testing::Values(AskingCase{"TheTerminal", {}},
                                         AskingCase{"DevTty", OutputToDevTty()}),
                         CaseName());

// Stopped, the wait stops having pastes bracketed, since the shell may not
// want them; continued, it asks again.
TEST(PasteRequests, TakenBackWhenStoppedAndMadeAgainWhenContinued)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kForeground});
    ExpectWaitingAfter(terminal, SortedListing() + std::string(kBracketPastes));
    terminal.Signal(SIGTSTP);
    ASSERT_EQ(terminal.WaitForStop(5s), SIGTSTP);
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)))
        << "stopped with pastes bracketed";
    terminal.Foreground();
    ASSERT_TRUE(terminal.WaitForContinue(5s));
    EXPECT_TRUE(EndsWith(terminal.ReadScreenUntil(std::string(kBracketPastes), 5s), kBracketPastes))
        << "pastes not bracketed again after `fg`";
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    EXPECT_TRUE(PastesBracketedNoLonger(terminal.ReadScreenFor(100ms)));
}

// Bytes waiting in the terminal's input queue, not yet read by anyone.
int Unread(const TerminalChild& terminal)
{
    int count = 0;
    return ioctl(terminal.Terminal(), FIONREAD, &count) == 0 ? count : -1;
}

// A stop asked for while a paste is being taken takes effect once the paste
// is whole. The paste comes in two pieces, the stop between them.
class StopDuringAPaste : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* why = Unmet(kRealStops)) {
            GTEST_SKIP() << why;
        }
        ExpectWaitingAfter(terminal_, SortedListing() + std::string(kBracketPastes));
        terminal_.Type("\x1B[200~echo first\r");
        ASSERT_TRUE(Within(2s, [this] { return Unread(terminal_) == 0; }))
            << "the paste's beginning was not read";
        terminal_.Signal(SIGTSTP);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(terminal_.StopsSoFar(), 0) << "stopped in the middle of the paste";
        terminal_.Type("echo second\r\x1B[201~");
    }

    TerminalChild terminal_{{"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kForeground}};
};

// None of the paste is left for the shell, and after `fg` the wait waits for
// a key of its own.
TEST_F(StopDuringAPaste, TakesEffectOnceThePasteIsWhole)
{
    ASSERT_EQ(terminal_.WaitForStop(5s), SIGTSTP) << "the stop did not take effect after the paste";
    EXPECT_TRUE(SameModes(terminal_.Modes(), terminal_.InitialModes()))
        << "stopped with the terminal raw";
    EXPECT_EQ(terminal_.NextLineForShell(), "\n") << "some of the paste was left for the shell";
    ExpectRawAgainAfterFg(terminal_);
}

struct QuietCase {
    const char* name;
    Environment environment;
    TerminalStart start;
};

class NoPasteRequest : public testing::TestWithParam<QuietCase> {};

// Where the terminal might show the request as text (no TERM, or a dumb
// one), or the output goes elsewhere, the wait writes nothing of its own.
TEST_P(NoPasteRequest, WritesNothingOfItsOwn)
{
    TerminalChild terminal(GetParam().environment, GetParam().start);
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not waiting for the key in raw mode";
    terminal.Type("x");
    ASSERT_TRUE(terminal.WaitForExit(5s)) << "still waits after the key";
    EXPECT_EQ(terminal.ReadScreenFor(100ms).find("\x1B[?2004"), std::string::npos);
}

TerminalStart OutputToAFullDisk()
{
    TerminalStart start;
    start.full_output = true;
    return start;
}

INSTANTIATE_TEST_SUITE_P(Terminals, NoPasteRequest,
                         testing::Values(QuietCase{"NoTerm", {"LC_ALL=C.UTF-8"}, {}},
                                         QuietCase{"DumbTerm", {"LC_ALL=C.UTF-8", "TERM=dumb"}, {}},
                                         QuietCase{"EmptyTerm", {"LC_ALL=C.UTF-8", "TERM="}, {}},
                                         QuietCase{"OutputElsewhere",
                                                   {"LC_ALL=C.UTF-8", "TERM=xterm"},
                                                   OutputToAFullDisk()}),
                         CaseName());

// `listsort &`: nothing is written while it is in the background; brought to
// the foreground, it asks.
TEST(PasteRequests, NotMadeFromTheBackground)
{
    if (const char* why = Unmet(kRealStops)) {
        GTEST_SKIP() << why;
    }
    TerminalChild terminal({"LC_ALL=C.UTF-8", "TERM=xterm"}, {Job::kBackground});
    ASSERT_EQ(terminal.WaitForStop(5s), SIGTTOU);
    EXPECT_EQ(terminal.ReadScreenFor(100ms).find("\x1B[?2004"), std::string::npos)
        << "asked from the background";
    ExpectRawAgainAfterFg(terminal);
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

TerminalStart WithInputFlags(tcflag_t flags)
{
    TerminalStart start;
    start.input_flags = flags;
    return start;
}

TerminalStart NonBlocking()
{
    TerminalStart start;
    start.non_blocking = true;
    return start;
}

TerminalStart WithoutControllingTerminal()
{
    TerminalStart start;
    start.controlling_terminal = false;
    return start;
}

TerminalStart WithLowDescriptorsTaken()
{
    TerminalStart start;
    start.low_descriptors_taken = true;
    return start;
}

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
        StartCase{"Stripping", WithInputFlags(ISTRIP), 0, "ж", "echo hi", false, false, nullptr,
                  [](const TerminalChild& terminal) {
                      return Holds((terminal.Modes().c_iflag & ISTRIP) != 0, "ISTRIP taken off");
                  }},
        // The input flags the wait turns off, on: those alone are off
        // during the wait, and output and control flags stay as they are.
        StartCase{
            "EveryInputMappingOn", WithInputFlags(kEveryInputMapping), 0, "x", "", false, false,
            [](const TerminalChild& terminal) {
                return Holds(SameModes(terminal.Modes(), WaitsModesFrom(terminal.InitialModes())),
                             "not the terminal's modes with only the wait's flags off");
            }},
        // A parent may leave standard input non-blocking: the program still
        // waits for the key, and leaves the flag, which it shares with the
        // parent, alone.
        StartCase{"NonBlocking", NonBlocking(), 0, "x", "", false, false, NonBlockingStill,
                  NonBlockingStill},
        // A session leader with no controlling terminal (a daemon, say)
        // handed a terminal that is nobody's controlling terminal: reading
        // it does not make it the program's.
        StartCase{"OfNobody", WithoutControllingTerminal(), kProcessStates, "x", "", false, false,
                  [](const TerminalChild& terminal) {
                      return Holds(!terminal.HasControllingTerminal(),
                                   "the terminal became its controlling one");
                  }},
        // Every descriptor below FD_SETSIZE in use: where the wait waits
        // with select, the descriptors it opens are past what select takes,
        // and it does without them; a stop and a continue still reach it.
        StartCase{"ManyDescriptorsOpen", WithLowDescriptorsTaken(), kDescriptorsPastSelect, "x", "",
                  false, true},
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
