// listsort in a terminal, sent what terminals send of their own, in the
// pieces and at the times they send it: the run ends, nothing of it is left
// for the shell, and what the user types after it is.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"

namespace {

using case_name::operator<<;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Bytes the terminal sends, at a time from the first of them.
struct Sent {
    milliseconds at;
    std::string bytes;
};

struct ReportCase {
    const char* name;
    std::vector<Sent> sent;  // the last of them typed by the user, after the wait
    std::string left;        // what the shell gets of it
    const char* locale = "C.UTF-8";
};

// Waits until the whole listing is on screen and the terminal raw: the
// program waits for its key.
void ExpectWaiting(TerminalChild& terminal)
{
    const std::string output = ExpectedOutput(kUtf8Headings);
    const std::string last_line = output.substr(output.rfind('\n') + 1);
    const std::string screen = terminal.ReadScreenUntil(last_line, 5s);
    ASSERT_TRUE(EndsWith(screen, last_line)) << "the listing is not on screen";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((terminal.Modes().c_lflag & ICANON) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not waiting for the key";
        std::this_thread::sleep_for(1ms);
    }
}

class TerminalsOwn : public testing::TestWithParam<ReportCase> {};

TEST_P(TerminalsOwn, IsTakenWholeAndWhatIsTypedAfterIsLeft)
{
    const ReportCase& c = GetParam();
    if (const auto why = WhyNotIn(c.locale, Converts::kKeys)) {
        GTEST_SKIP() << *why;
    }
    TerminalChild terminal({std::string("LC_ALL=") + c.locale});
    ExpectWaiting(terminal);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const Sent& sent : c.sent) {
        std::this_thread::sleep_until(start + sent.at);
        terminal.Type(sent.bytes);
    }
    const std::optional<int> status = terminal.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_TRUE(SameModes(terminal.Modes(), terminal.InitialModes()))
        << "the terminal is not left as it was found";
    EXPECT_EQ(terminal.NextLineForShell(), c.left + "\n");
}

// A terminal's replies, every 20 ms for 600 ms, then a click whose release
// comes 680 ms after its press, past the wait's 1 s; then the user's key.
std::vector<Sent> ClickLateInABurst()
{
    std::vector<Sent> sent;
    for (milliseconds at{}; at <= 600ms; at += 20ms) {
        sent.push_back({at, "\x1B[?64;1c"});
    }
    sent.push_back({620ms, "\x1B[<0;10;5M"});
    sent.push_back({1300ms, "\x1B[<0;10;5m"});
    sent.push_back({1700ms, "y"});
    return sent;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TerminalsOwn,
    testing::Values(
        // Focus reports (mode 1004): the focus gained; lost and gained again.
        ReportCase{"FocusReport", {{0ms, "\x1B[I"}, {300ms, "y"}}, "y"},
        ReportCase{"TwoFocusReports", {{0ms, "\x1B[O"}, {30ms, "\x1B[I"}, {400ms, "y"}}, "y"},
        // Replies in 8-bit controls, as UTF-8: DA1 after CSI, an OSC reply
        // in pieces, ended by ST.
        ReportCase{"C1PrimaryReply", {{0ms, "\xC2\x9B?64;1c"}, {300ms, "y"}}, "y"},
        ReportCase{"C1OscReply",
                   {{0ms,
                     "\xC2\x9D"
                     "11;rgb:"},
                    {30ms, "0000/0000/0000\xC2"},
                    {60ms, "\x9C"},
                    {400ms, "y"}},
                   "y"},
        // A kitty key's press and release, where releases are reported.
        ReportCase{"KittyKeyPressAndRelease",
                   {{0ms, "\x1B[97u"}, {80ms, "\x1B[97;1:3u"}, {400ms, "y"}},
                   "y"},
        ReportCase{"ClickLateInABurst", ClickLateInABurst(), "y"},
        // In KOI8-R, 0x9B is a letter: the key, and what follows it is left.
        ReportCase{"Koi8rLetter9B", {{0ms, "\x9B?64;1c"}}, "?64;1c", "ru_RU.KOI8-R"}),
    CaseName());

}  // namespace
