/*
 * Helpers for driving a program on a terminal through its wait for one key and judging how it
 * ends. A test skips on a reason string, waits until the output has arrived and the terminal is
 * raw, then types, and compares exit status, modes and leftover input with the state before the
 * start. Modes are polled with a deadline, since the program changes them in its own time. A
 * failed ASSERT leaves only the helper it stands in, so the calling test runs on.
 */
#include "terminal_fixtures.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <sys/wait.h>

// Gives the first unmet need only, in the order checked here.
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

std::string SortedListing()
{
    const std::string output = ExpectedOutput(kUtf8Headings);
    // Without any line end, rfind gives npos, and npos + 1 wraps to 0: the whole output is taken.
    return output.substr(output.rfind('\n') + 1);
}

bool IsRaw(const struct termios& modes)
{
    // IEXTEN and the input flags are not looked at; comparing with WaitsModesFrom covers those.
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 && modes.c_cc[VMIN] == 1;
}

bool RawWithin(int fd, std::chrono::milliseconds timeout)
{
    return Within(timeout, [fd] { return IsRaw(ModesOf(fd)); });
}

struct termios WaitsModesFrom(struct termios modes)
{
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    // With VMIN 1 and VTIME 0 a read blocks until one byte is there, with no timer.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

struct termios WithOtherErase(struct termios modes)
{
    // The result differs from the modes passed in, whatever their erase character: 0x08 becomes
    // 0x7F, anything else 0x08.
    modes.c_cc[VERASE] = modes.c_cc[VERASE] == '\b' ? '\x7F' : '\b';
    return modes;
}

void ExpectWaitingAfter(TerminalChild& terminal, const std::string& suffix)
{
    ASSERT_TRUE(EndsWith(terminal.ReadScreenUntil(suffix, 5s), suffix))
        << "the whole output is not on screen while the program waits";
    ASSERT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not waiting for the key in raw mode";
}

bool PastesBracketedNoLonger(const std::string& screen)
{
    const std::size_t on = screen.rfind(kBracketPastes);
    const std::size_t off = screen.rfind(kStopBracketingPastes);
    // With no request at all on screen this is false: it takes a stop request, and no later start.
    return off != std::string::npos && (on == std::string::npos || off > on);
}

void TypeThePastesBeginning(TerminalChild& terminal)
{
    terminal.Type("\x1B[200~echo first\r");
    // Bytes waiting in the terminal's input queue, not yet read by anyone.
    const auto unread = [&terminal] {
        int count = 0;
        // A failed ioctl gives -1, which never equals 0, so it ends as a timeout and not as an
        // empty queue.
        return ioctl(terminal.Terminal(), FIONREAD, &count) == 0 ? count : -1;
    };
    ASSERT_TRUE(Within(2s, [&unread] { return unread() == 0; }))
        << "the paste's beginning was not read";
    // Time to look at the signals and sleep, well within a paste's time.
    std::this_thread::sleep_for(50ms);
}

const char* WhyKeyUnreadable(const std::string& key)
{
    // Where char is signed, the first byte of "ж", 0xD0, would be -48 and pass as ASCII without
    // the cast.
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || LocaleInstalled("C.UTF-8") ? nullptr : "locale C.UTF-8 is not installed";
}

namespace {

// The screen less every request about pastes.
std::string WithoutPasteRequests(std::string screen)
{
    for (const std::string_view request : {kBracketPastes, kStopBracketingPastes}) {
        for (std::size_t at = 0; (at = screen.find(request, at)) != std::string::npos;) {
            // `at` stays put, as the text after the request has moved up to it.
            screen.erase(at, request.size());
        }
    }
    return screen;
}

// All that is on screen is what is expected, with pastes bracketed only
// where the terminal was asked to, and no longer at the end.
void ExpectScreen(TerminalChild& terminal, const std::string& expected)
{
    const std::string screen = terminal.ReadScreenFor(100ms);
    EXPECT_EQ(WithoutPasteRequests(screen), expected);
    // A screen equal to what is expected holds no request to take back, and the check would fail
    // on it.
    if (screen != expected) {
        EXPECT_TRUE(PastesBracketedNoLonger(screen)) << "pastes left bracketed";
    }
}

}  // namespace

void ExpectKeyEndsTheRun(TerminalChild& terminal, const std::string& key, const AfterTheKey& after)
{
    // Sent in one go, so the rest may already be queued when the key is read; `key` may be empty
    // if it was typed earlier.
    terminal.Type(key + after.rest);
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after the key";
    EXPECT_TRUE(ExitedWith(*status, 0));
    if (after.screen) {
        ExpectScreen(terminal, *after.screen);
    }
    EXPECT_TRUE(SameModes(terminal.Modes(), after.modes.value_or(terminal.InitialModes())))
        << "the terminal is not left in the modes it should be";
    // With an empty rest, a bare line end shows that nothing of the key was left over.
    EXPECT_EQ(terminal.NextLineForShell(), after.rest + "\n");
    EXPECT_TRUE(terminal.SignalsAsAtStart());
}

void ExpectLeftAsFound(const TerminalChild& terminal)
{
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
        << "the terminal is not left in the modes it was found in";
    EXPECT_TRUE(terminal.SignalsAsAtStart());
}

void ExpectKilledBy(TerminalChild& terminal, int signal_number, std::chrono::milliseconds timeout,
                    const std::optional<struct termios>& modes)
{
    const std::optional<int> status = terminal.WaitForExit(timeout);
    ASSERT_TRUE(status) << "still runs after signal " << signal_number;
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), signal_number);
    EXPECT_TRUE(SameModes(terminal.Modes(), modes.value_or(terminal.InitialModes())))
        << "the terminal is not left in the modes it should be";
}

void ExpectRawAgainAfterFg(TerminalChild& terminal)
{
    terminal.Foreground();
    ASSERT_TRUE(terminal.WaitForContinue(5s));
    EXPECT_TRUE(RawWithin(terminal.Terminal(), 5s)) << "not raw again after `fg`";
    // An empty result is the pass here: the program still ran after 100 ms.
    EXPECT_FALSE(terminal.WaitForExit(100ms)) << "the wait ended after `fg` with no key";
    ExpectKeyEndsTheRun(terminal, "x");
}
