// listsort in a terminal, sent what terminals send of their own, in the
// pieces and at the times they send it: the run ends, nothing of it is left
// for the shell, and what the user types after it is.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "terminal_fixtures.h"

namespace {

using case_name::operator<<;
using std::chrono::milliseconds;

// Bytes the terminal sends, at a time from the first of them.
struct Sent {
    milliseconds at;
    std::string bytes;
};

struct ReportCase {
    const char* name;
    std::vector<Sent> sent;
    // What the user types after it, when, and what the shell gets of it.
    milliseconds typed_at;
    std::string typed = "y";
    const char* locale = "C.UTF-8";
};

class TerminalsOwn : public testing::TestWithParam<ReportCase> {};

TEST_P(TerminalsOwn, IsTakenWholeAndWhatIsTypedAfterIsLeft)
{
    const ReportCase& c = GetParam();
    if (const auto why = WhyNotIn(c.locale, Converts::kKeys)) {
        GTEST_SKIP() << *why;
    }
    TerminalChild terminal({std::string("LC_ALL=") + c.locale});
    ExpectWaitingAfter(terminal, SortedListing());
    const auto start = std::chrono::steady_clock::now();
    for (const Sent& sent : c.sent) {
        std::this_thread::sleep_until(start + sent.at);
        terminal.Type(sent.bytes);
    }
    std::this_thread::sleep_until(start + c.typed_at);
    ExpectKeyEndsTheRun(terminal, "", {c.typed, std::nullopt, std::nullopt});
}

// A terminal's replies, every 20 ms for 600 ms, then a click whose release
// comes 680 ms after its press, past the wait's 1 s.
std::vector<Sent> ClickLateInABurst()
{
    std::vector<Sent> sent;
    for (milliseconds at{}; at <= milliseconds(600); at += milliseconds(20)) {
        sent.push_back({at, "\x1B[?64;1c"});
    }
    sent.push_back({milliseconds(620), "\x1B[<0;10;5M"});
    sent.push_back({milliseconds(1300), "\x1B[<0;10;5m"});
    return sent;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TerminalsOwn,
    testing::Values(
        // Focus reports (mode 1004): the focus gained; lost and gained again.
        ReportCase{"FocusReport", {{0ms, "\x1B[I"}}, 300ms},
        ReportCase{"TwoFocusReports", {{0ms, "\x1B[O"}, {30ms, "\x1B[I"}}, 400ms},
        // Replies in 8-bit controls in UTF-8, as characters and as bytes
        // alone (xterm's): DA1 after CSI, OSC replies ended by ST and BEL.
        ReportCase{"C1PrimaryReply", {{0ms, "\xC2\x9B?64;1c"}}, 300ms},
        ReportCase{"C1OscReply",
                   {{0ms,
                     "\xC2\x9D"
                     "11;rgb:"},
                    {30ms, "0000/0000/0000\xC2"},
                    {60ms, "\x9C"}},
                   400ms},
        ReportCase{"RawC1Replies",
                   {{0ms,
                     "\x9B?64;1;22c\x9D"
                     "11;rgb:ffff/ffff/ffff\a"}},
                   300ms},
        // A kitty key's press and release, where releases are reported.
        ReportCase{"KittyKeyPressAndRelease", {{0ms, "\x1B[97u"}, {80ms, "\x1B[97;1:3u"}}, 400ms},
        ReportCase{"ClickLateInABurst", ClickLateInABurst(), 1700ms},
        // In KOI8-R, 0x9B is a letter: the key, and what follows it is left,
        // even at once.
        ReportCase{"Koi8rLetter9B", {{0ms, "\x9B"}}, 0ms, "?64;1c", "ru_RU.KOI8-R"}),
    CaseName());

}  // namespace
