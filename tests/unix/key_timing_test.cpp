// Where one key ends in time: the key wait's own loop, with its decoder, run
// over tables of bytes and the times they come, on scripted time (no sleep),
// each rule of time tried on both sides of its boundary; and the loop's own
// sleeps.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "headings.h"  // and with it, text in UTF-8 as plain literals
#include "key_decoder.h"
#include "key_fixtures.h"
#include "key_script.h"
#include "key_wait_loop.h"

namespace {

using case_name::operator<<;

using key_script::Arrival;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

struct TimedCase {
    const char* name;
    std::vector<Arrival> script;  // times from the first byte
    std::string left;             // what the next reader gets
    // When the wait ends, where the row is about that.
    std::optional<milliseconds> ended = std::nullopt;
    const char* locale = "C.UTF-8";
};

class WhereATimedKeyEnds : public KeyLocale, public testing::WithParamInterface<TimedCase> {};

// A terminal's reports (a click, a reply) and a paste may come in pieces, and
// a report with others in one burst; what the user types comes later, and
// after a pause of 300 ms it is left whole. Each rule of time tried on both
// sides of its boundary.
TEST_P(WhereATimedKeyEnds, TakesTheKeyAndLeavesWhatFollows)
{
    const TimedCase& c = GetParam();
    NeedLocale(c.locale);
    if (IsSkipped()) {
        return;
    }
    milliseconds ended{};
    EXPECT_EQ(LeftOf(c.script, &ended), c.left);
    if (c.ended) {
        EXPECT_EQ(ended, *c.ended);
    }
}

constexpr milliseconds kUser{300};

// A paste of `lines` command lines, each `apart` after the one before.
std::vector<Arrival> PasteInPieces(int lines, milliseconds apart)
{
    std::vector<Arrival> script{{0ms, "\x1B[200~"}};
    milliseconds at{};
    for (int line = 0; line < lines; ++line) {
        at += apart;
        script.push_back({at, "echo " + std::to_string(line) + "\r"});
    }
    script.push_back({at + apart, "\x1B[201~"});
    script.push_back({at + apart + kUser, "y"});
    return script;
}

// A string of `size` bytes in pieces of 1000, each `apart` after the one
// before, then the user's key.
std::vector<Arrival> LongString(std::size_t size, milliseconds apart)
{
    std::vector<Arrival> script{{0ms, "\x1B]52;p;"}};
    milliseconds at{};
    for (std::size_t sent = 0; sent < size; sent += 1000) {
        script.push_back({at, std::string(std::min<std::size_t>(1000, size - sent), 'A')});
        at += apart;
    }
    script.push_back({at, "\a"});
    script.push_back({at + kUser, "y"});
    return script;
}

// Broken keys, ESC [ cut by the next Esc, in one burst, then a whole key
// that ends the bytes at `size`, then the user's key.
std::vector<Arrival> BrokenKeysUpTo(std::size_t size)
{
    const std::string whole = size % 2 == 0 ? "\x1B[1A" : "\x1B[A";
    std::string broken;
    while (broken.size() + whole.size() < size) {
        broken += "\x1B[";
    }
    return {{0ms, broken + whole + "y"}};
}

// A terminal's replies every 50 ms, the last one `last` after the first.
std::vector<Arrival> RepliesUntil(milliseconds last)
{
    std::vector<Arrival> script;
    for (milliseconds at{}; at <= milliseconds(950); at += milliseconds(50)) {
        script.push_back({at, "\x1B[?1;2c"});
    }
    script.push_back({last, "\x1B]11;x\a"});
    script.push_back({last + kUser, "y"});
    return script;
}

// A string whose bytes come every 90 ms, cut at `cut` by an Esc and the
// introducer of another, which BEL ends; then the user's key.
std::vector<Arrival> StringCutAt(milliseconds cut)
{
    std::vector<Arrival> script{{0ms, "\x1B]a"}};
    for (milliseconds at{90}; at < cut; at += milliseconds(90)) {
        script.push_back({at, "a"});
    }
    script.push_back({cut, "\x1B]b\a"});
    script.push_back({cut + kUser, "y"});
    return script;
}

// Broken keys of `size` bytes in all, then a string cut short twice, its
// body uncounted; then the user's key. The second cut counts its Esc and
// introducer together.
std::vector<Arrival> CutStringAfter(std::size_t size)
{
    std::string broken = size % 2 == 0 ? "" : "\x1B[1";
    while (broken.size() < size) {
        broken += "\x1B[";
    }
    return {{0ms, broken + "\x1B]x\x1B]z\a"}, {kUser, "y"}};
}

// Strings cut short one after another, 30 ms apart, for 3 s.
std::vector<Arrival> CutStringsEvery30ms()
{
    std::vector<Arrival> script;
    for (milliseconds at{}; at < milliseconds(3000); at += milliseconds(30)) {
        script.push_back({at, "\x1B]x"});
    }
    return script;
}

// A button's press and release, as SGR reports them.
std::string Press()
{
    return "\x1B[<0;45;16M";
}
std::string Release()
{
    return "\x1B[<0;45;16m";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WhereATimedKeyEnds,
    testing::Values(
        // The rest of a key: 100 ms from its first byte.
        TimedCase{"LoneEscape", {{0ms, "\x1B"}}, "", 100ms},
        TimedCase{"LetterAfterEscape99ms", {{0ms, "\x1B"}, {99ms, "y"}}, "", 99ms},
        TimedCase{"LetterAfterEscape101ms", {{0ms, "\x1B"}, {101ms, "y"}}, "y", 100ms},
        // What comes at the deadline itself is the next reader's.
        TimedCase{"LetterAfterEscape100ms", {{0ms, "\x1B"}, {100ms, "y"}}, "y", 100ms},
        TimedCase{"RestOfASequence99ms", {{0ms, "\x1B[1;"}, {99ms, "5A"}, {kUser, "y"}}, "y"},
        TimedCase{"RestOfASequence101ms", {{0ms, "\x1B[1;"}, {101ms, "5A"}, {kUser, "y"}}, "5Ay"},
        // Mouse clicks: a button's press and its release are one key, with
        // the motions between them, in every encoding; a wheel step has no
        // release.
        TimedCase{"X10ClickNear", {{0ms, "\x1B[M !!\x1B[M#!!"}, {kUser, "y"}}, "y"},
        TimedCase{"X10ClickFar", {{0ms, "\x1B[M \xFF\xFF\x1B[M#\xFF\xFF"}, {kUser, "y"}}, "y"},
        // xterm sends NUL for a column past 222 in the normal encoding.
        TimedCase{"X10ClickPastColumn222",
                  {{0ms, Nul("\x1B[M ", "!")}, {20ms, Nul("\x1B[M#", "!")}, {kUser, "y"}},
                  "y"},
        TimedCase{
            "X10ClickPastColumnAndRow222",
            {{0ms, Nul("\x1B[M ", "") + '\0'}, {20ms, Nul("\x1B[M#", "") + '\0'}, {kUser, "y"}},
            "y"},
        // Column 163 and row 136 in the normal encoding read as a UTF-8
        // report still to come: taken all the same.
        TimedCase{
            "X10ClickAtColumn163", {{0ms, "\x1B[M \xC3\xA8\x1B[M#\xC3\xA8"}, {kUser, "y"}}, "y"},
        // Row 131 in the normal encoding reads as the first byte of a UTF-8
        // one: with nothing after it in the rest of a key's time, it is a
        // press, and its release is waited for.
        TimedCase{"X10ClickAtRow131ReleasedLater",
                  {{0ms, "\x1B[M !\xC3"}, {300ms, "\x1B[M#!\xC3"}, {700ms, "y"}},
                  "y",
                  400ms},
        TimedCase{"X10ClickReleased20msLater",
                  {{0ms, "\x1B[M !!"}, {20ms, "\x1B[M#!!"}, {kUser, "y"}},
                  "y"},
        // UTF-8 (mode 1005): a coordinate of 96 and up in two bytes.
        TimedCase{"Utf8ClickFarColumn",
                  {{0ms, "\x1B[M \xC3\xA8!"}, {20ms, "\x1B[M#\xC3\xA8!"}, {kUser, "y"}},
                  "y"},
        TimedCase{"Utf8ClickFarRow",
                  {{0ms, "\x1B[M !\xC3\xA8"}, {20ms, "\x1B[M#!\xC3\xA8"}, {kUser, "y"}},
                  "y"},
        TimedCase{
            "Utf8ClickFarColumnAndRow",
            {{0ms, "\x1B[M \xC3\xA8\xC3\xA8"}, {20ms, "\x1B[M#\xC3\xA8\xC3\xA8"}, {kUser, "y"}},
            "y"},
        // urxvt's (mode 1015): decimal numbers, the button's with 32.
        TimedCase{
            "UrxvtClick", {{0ms, "\x1B[32;10;5M"}, {20ms, "\x1B[35;10;5M"}, {kUser, "y"}}, "y"},
        TimedCase{
            "UrxvtWheelStep", {{0ms, "\x1B[96;10;5M"}, {20ms, "\x1B[96;10;5M"}, {kUser, "y"}}, "y"},
        TimedCase{"SgrClick", {{0ms, Press() + Release()}, {kUser, "y"}}, "y"},
        TimedCase{
            "SgrClickReleased20msLater", {{0ms, Press()}, {20ms, Release()}, {kUser, "y"}}, "y"},
        TimedCase{"SgrClickHeld700ms", {{0ms, Press()}, {700ms, Release()}, {1000ms, "y"}}, "y"},
        TimedCase{
            "SgrClickReleased999msLater", {{0ms, Press()}, {999ms, Release()}, {1300ms, "y"}}, "y"},
        TimedCase{"SgrClickReleased1000msLater",
                  {{0ms, Press()}, {1000ms, Release()}, {1300ms, "y"}},
                  Release() + "y",
                  1000ms},
        TimedCase{"SgrClickReleased1001msLater",
                  {{0ms, Press()}, {1001ms, Release()}, {1300ms, "y"}},
                  Release() + "y",
                  1000ms},
        TimedCase{"SgrDrag",
                  {{0ms, Press()},
                   {20ms, "\x1B[<32;46;16M"},
                   {40ms, "\x1B[<32;47;16M\x1B[<0;47;16m"},
                   {kUser, "y"}},
                  "y"},
        // A motion goes on with the click, however long before its release.
        TimedCase{"SgrDragReleasedLate",
                  {{0ms, Press()}, {20ms, "\x1B[<32;46;16M"}, {400ms, Release()}, {700ms, "y"}},
                  "y"},
        TimedCase{"SgrWheelStep", {{0ms, "\x1B[<64;45;16M"}, {kUser, "y"}}, "y", 100ms},
        // The other buttons' clicks, and a motion report cut short in a
        // click, which has the rest of a key from its first byte.
        TimedCase{"X10ClickMiddleButton",
                  {{0ms, "\x1B[M!!!"}, {20ms, "\x1B[M#!!"}, {kUser, "y"}},
                  "y",
                  120ms},
        TimedCase{"SgrClickRightButton",
                  {{0ms, "\x1B[<2;45;16M"}, {20ms, "\x1B[<2;45;16m"}, {kUser, "y"}},
                  "y",
                  120ms},
        TimedCase{"MotionCutShortInAClick",
                  {{0ms, Press()}, {20ms, "\x1B[<32;4"}, {200ms, "6;16M" + Release()}},
                  "6;16M" + Release(),
                  120ms},
        // Coordinates at the edges of the bytes that may begin a two-byte
        // one: 0xC0 in the normal encoding is column 160, whatever follows;
        // 0xDF begins column 2000 in UTF-8; the row's lead byte waits for
        // its second byte, and without one is a row of its own.
        TimedCase{"X10ClickAtColumn160",
                  {{0ms, "\x1B[M \xC0\xA0"}, {20ms, "\x1B[M#\xC0\xA0"}, {kUser, "y"}},
                  "y",
                  120ms},
        TimedCase{"Utf8ClickAtColumn2000",
                  {{0ms, "\x1B[M \xDF\xB0!"}, {20ms, "\x1B[M#\xDF\xB0!"}, {kUser, "y"}},
                  "y",
                  120ms},
        TimedCase{"X10ClickAtRow163",
                  {{0ms, "\x1B[M !\xC3"}, {20ms, "\x1B[M#!\xC3"}, {kUser, "y"}},
                  "y",
                  120ms},
        // A click late in a burst of reports: its release has 1 s from its
        // press, past the wait's 1 s, after which nothing more is taken.
        TimedCase{"ClickLateInABurst",
                  {{0ms, "\x1B[?64;1c"}, {80ms, Press()}, {1050ms, Release()}, {1350ms, "y"}},
                  "y",
                  1050ms},
        TimedCase{"ClickLateInABurstReleased1001msLater",
                  {{0ms, "\x1B[?64;1c"}, {80ms, Press()}, {1081ms, Release()}, {1350ms, "y"}},
                  Release() + "y",
                  1080ms},
        TimedCase{
            "ReplyAfterALateClick",
            {{0ms, "\x1B[?64;1c"}, {80ms, Press()}, {1050ms, Release()}, {1060ms, "\x1B[?64;1c"}},
            "\x1B[?64;1c",
            1050ms},
        // A kitty key's press and its release, where the terminal reports
        // releases (flag 2); a repeat goes on with it; a press with no
        // release holds the wait 1 s, as a mouse button's does.
        TimedCase{"KittyKeyPressAndRelease",
                  {{0ms, "\x1B[97u"}, {80ms, "\x1B[97;1:3u"}, {kUser, "y"}},
                  "y",
                  180ms},
        TimedCase{"KittyKeyRepeatedAndReleased",
                  {{0ms, "\x1B[97;5:1u"},
                   {500ms, "\x1B[97;5:2u"},
                   {550ms, "\x1B[97;5:2u"},
                   {900ms, "\x1B[97;5:3u"},
                   {1200ms, "y"}},
                  "y"},
        TimedCase{"KittyKeyWithAlternatesAndText",
                  {{0ms, "\x1B[97:65;2;65u"}, {80ms, "\x1B[97:65;2:3u"}, {kUser, "y"}},
                  "y"},
        TimedCase{"KittyKeyReleased1001msLater",
                  {{0ms, "\x1B[97u"}, {1001ms, "\x1B[97;1:3u"}},
                  "\x1B[97;1:3u",
                  1000ms},
        TimedCase{"KittyReleaseAlone", {{0ms, "\x1B[13;1:3u"}, {kUser, "y"}}, "y", 100ms},
        // X10's mode 9 sends no release: the press holds the wait for 1 s,
        // and a key typed meanwhile goes with it.
        TimedCase{"PressWithNoRelease", {{0ms, "\x1B[M !!"}}, "", 1000ms},
        TimedCase{"KeyTypedAfterAPressWithNoRelease", {{0ms, "\x1B[M !!"}, {kUser, "y"}}, ""},
        // A terminal's string replies: OSC ended by ST or BEL, DCS, APC, PM
        // and SOS; BEL ends an OSC alone.
        TimedCase{"OscEndedBySt", {{0ms, "\x1B]11;rgb:0000/0000/0000\x1B\\"}, {kUser, "y"}}, "y"},
        TimedCase{"OscEndedByBel", {{0ms, "\x1B]11;rgb:0000/0000/0000\a"}, {kUser, "y"}}, "y"},
        TimedCase{"Dcs", {{0ms, "\x1BP1$r0m\x1B\\"}, {kUser, "y"}}, "y"},
        TimedCase{"DcsHoldingBel", {{0ms, "\x1BPa\ab\x1B\\"}, {kUser, "y"}}, "y"},
        TimedCase{"Apc", {{0ms, "\x1B_Gi=1;OK\x1B\\"}, {kUser, "y"}}, "y"},
        TimedCase{"Pm", {{0ms, "\x1B^note\x1B\\"}, {kUser, "y"}}, "y"},
        TimedCase{"Sos", {{0ms, "\x1BXtext\x1B\\"}, {kUser, "y"}}, "y"},
        // Longer than 4 KiB (xterm's OSC 52 with a large selection): whole,
        // also in pieces over more than the wait's 1 s.
        TimedCase{"StringOf10KiB", LongString(10240, 0ms), "y"},
        TimedCase{"StringOf20KiBIn1200ms", LongString(20000, 60ms), "y"},
        // A string's gap: 100 ms between two bytes, renewed at its Esc.
        TimedCase{
            "StringPausing99ms", {{0ms, "\x1B]11;rgb:"}, {99ms, "ffff\a"}, {400ms, "y"}}, "y"},
        TimedCase{"StringPausing101ms",
                  {{0ms, "\x1B]11;rgb:"}, {101ms, "ffff\a"}, {400ms, "y"}},
                  "ffff\ay"},
        TimedCase{"StringTerminatorPausingAfterItsEscape",
                  {{0ms, "\x1B]11;x"},
                   {60ms, "\x1B"},
                   {150ms, "\\"},
                   {160ms, "\x1B]12;x\a"},
                   {500ms, "y"}},
                  "y"},
        TimedCase{"ReplyInPieces60msApart",
                  {{0ms, "\x1B]11;rgb:"},
                   {60ms, "ffff/"},
                   {120ms, "ffff/"},
                   {180ms, "ffff\a"},
                   {480ms, "y"}},
                  "y"},
        // Alt with a string's introducer: a body within 10 ms, else a key,
        // and what is typed next is left.
        TimedCase{"BodyAfterItsIntroducer9ms",
                  {{0ms, "\x1B]"}, {9ms, "11;rgb:0/0/0\a"}, {kUser, "y"}},
                  "y"},
        TimedCase{"BodyAfterItsIntroducer11ms",
                  {{0ms, "\x1B]"}, {11ms, "11;rgb:0/0/0\a"}, {kUser, "y"}},
                  "11;rgb:0/0/0\ay",
                  10ms},
        TimedCase{"AltBracketThenKey25msLater", {{0ms, "\x1B]"}, {25ms, "l"}}, "l"},
        TimedCase{"AltBracketThenTyping",
                  {{0ms, "\x1B]"}, {60ms, "l"}, {120ms, "s"}, {180ms, "\r"}},
                  "ls\r"},
        TimedCase{"AltShiftPThenTyping",
                  {{0ms, "\x1BP"}, {60ms, "l"}, {120ms, "s"}, {180ms, "\r"}},
                  "ls\r"},
        // Reports in a burst: what follows one within 100 ms of its end is
        // taken, CSI replies and mouse reports too; so is a key typed that
        // soon, which cannot be told from a report's first byte.
        TimedCase{"TwoRepliesInOneBurst",
                  {{0ms, "\x1B]10;rgb:0000/0000/0000\x1B\\\x1B]11;rgb:ffff/ffff/ffff\x1B\\"},
                   {kUser, "y"}},
                  "y"},
        TimedCase{"ReplyAfterAReply99ms",
                  {{0ms, "\x1B]11;x\a"}, {99ms, "\x1B]10;x\a"}, {400ms, "y"}},
                  "y"},
        TimedCase{"ReplyAfterAReply101ms",
                  {{0ms, "\x1B]11;x\a"}, {101ms, "\x1B]10;x\a"}, {400ms, "y"}},
                  "\x1B]10;x\ay"},
        TimedCase{"KeyTypedRightAfterAReply", {{0ms, "\x1B]11;x\a"}, {50ms, "y"}}, ""},
        TimedCase{"PrimaryThenOscReply",
                  {{0ms, "\x1B[?62;22c\x1B]11;rgb:ffff/ffff/ffff\a"}, {kUser, "y"}},
                  "y"},
        TimedCase{
            "PrimaryThenSecondaryReply", {{0ms, "\x1B[?62;22c\x1B[>41;379;0c"}, {kUser, "y"}}, "y"},
        TimedCase{"TwoCursorPositionReports", {{0ms, "\x1B[12;1R\x1B[12;1R"}, {kUser, "y"}}, "y"},
        TimedCase{"ReplyWithASpaceIntermediate",
                  {{0ms, "\x1B[2 q"}, {50ms, "\x1B]11;x\a"}, {kUser, "y"}},
                  "y"},
        // Focus reports (mode 1004), alone and two together.
        TimedCase{"FocusReport", {{0ms, "\x1B[I"}, {kUser, "y"}}, "y", 100ms},
        TimedCase{
            "FocusLostAndGained", {{0ms, "\x1B[O"}, {60ms, "\x1B[I"}, {kUser, "y"}}, "y", 160ms},
        // Replies with C1 controls in UTF-8: CSI, OSC and DCS, ended by ST
        // or BEL; ST's two bytes may come apart. In KOI8-R, C2 9C is no ST.
        TimedCase{"C1PrimaryReply",
                  {{0ms,
                    "\xC2\x9B"
                    "?64;1c"},
                   {kUser, "y"}},
                  "y",
                  100ms},
        TimedCase{"C1OscReply",
                  {{0ms,
                    "\xC2\x9D"
                    "11;rgb:0/0/0\xC2\x9C"},
                   {kUser, "y"}},
                  "y",
                  100ms},
        TimedCase{"C1OscReplyEndedByBel",
                  {{0ms,
                    "\xC2\x9D"
                    "11;x\a"},
                   {kUser, "y"}},
                  "y"},
        TimedCase{"C1DcsReplyEndedBySevenBitSt",
                  {{0ms,
                    "\xC2\x90"
                    "1$r0m\x1B\\"},
                   {kUser, "y"}},
                  "y"},
        TimedCase{"RawC1PrimaryReply",
                  {{0ms,
                    "\x9B"
                    "?64;1c"},
                   {kUser, "y"}},
                  "y",
                  100ms},
        TimedCase{"RawC1DcsReplyEndedByRawSt",
                  {{0ms,
                    "\x90"
                    "1$r0m\x9C"},
                   {kUser, "y"}},
                  "y",
                  100ms},
        TimedCase{"OscHoldingALetterEndingIn9C",
                  {{0ms, "\x1B]2;\xC4\x9C"}, {50ms, "x\a"}, {kUser, "y"}},
                  "y",
                  150ms},
        TimedCase{
            "C1StInPieces", {{0ms, "\x1B]11;x\xC2"}, {60ms, "\x9C"}, {kUser, "y"}}, "y", 160ms},
        TimedCase{"Koi8rStringHoldingC29C",
                  {{0ms, "\x1B]2;\xC2\x9C"}, {50ms, "x\a"}, {kUser, "y"}},
                  "y",
                  150ms,
                  "ru_RU.KOI8-R"},
        TimedCase{"ModeReportsThenTertiaryStyleReply",
                  {{0ms, "\x1B[4;2$y\x1B[?2004;2$y\x1B[=1;2c"}, {kUser, "y"}},
                  "y"},
        // Shift+F3 in xterm reads as a cursor position report.
        TimedCase{"ShiftF3", {{0ms, "\x1B[1;2R"}, {kUser, "y"}}, "y", 100ms},
        TimedCase{"WheelStepThenReply",
                  {{0ms, "\x1B[<64;45;16M"}, {20ms, "\x1B]11;x\a"}, {kUser, "y"}},
                  "y"},
        // The chain's time renewed after each report: a reply after a slow
        // click, after a reply in pieces.
        TimedCase{"ReplyAfterASlowClick",
                  {{0ms, Press()}, {400ms, Release()}, {450ms, "\x1B[?62;22c"}, {800ms, "y"}},
                  "y"},
        TimedCase{"ReplyAfterACsiReplyInPieces",
                  {{0ms, "\x1B[?62;"}, {60ms, "22c"}, {150ms, "\x1B]11;x\a"}, {500ms, "y"}},
                  "y"},
        // A key is never followed: what comes after it is left.
        TimedCase{"ReplyAfterAKey", {{0ms, "\x1B[A"}, {20ms, "\x1B]11;x\a"}}, "\x1B]11;x\a", 0ms},
        // Pastes that take their time: in pieces, longer than a wait's 1 s
        // in all; pausing inside, over a stalled link for seconds; its gap
        // is 30 s.
        TimedCase{"PasteInPieces60msApart", PasteInPieces(20, 60ms), "y"},
        TimedCase{"PastePausingInside", PasteInPieces(2, 300ms), "y"},
        TimedCase{
            "PasteStalling5s",
            {{0ms, "\x1B[200~echo first line\r"}, {5s, "touch PWNED\r\x1B[201~"}, {5300ms, "y"}},
            "y"},
        TimedCase{"PastePausing29999ms",
                  {{0ms, "\x1B[200~echo first line\r"},
                   {29999ms, "touch PWNED\r\x1B[201~"},
                   {30300ms, "y"}},
                  "y"},
        TimedCase{"PastePausing30001ms",
                  {{0ms, "\x1B[200~echo first line\r"},
                   {30001ms, "touch PWNED\r\x1B[201~"},
                   {30300ms, "y"}},
                  "touch PWNED\r\x1B[201~y",
                  30000ms},
        // The wait's bounds, however the keys break: 8 KiB, and 1 s from
        // the first byte.
        TimedCase{"BrokenKeysOf8191Bytes", BrokenKeysUpTo(8191), "y"},
        TimedCase{"BrokenKeysOf8192Bytes", BrokenKeysUpTo(8192), "y"},
        TimedCase{"BrokenKeysOf8193Bytes", BrokenKeysUpTo(8193), "Ay"},
        TimedCase{"CutStringAtTheBoundOfBytes", CutStringAfter(8189), "z\ay"},
        TimedCase{"CutStringWithinTheBoundOfBytes", CutStringAfter(8188), "y"},
        TimedCase{"RepliesFor999ms", RepliesUntil(999ms), "y"},
        TimedCase{"RepliesFor1001ms", RepliesUntil(1001ms), "\x1B]11;x\ay", 1000ms},
        // The string that begins at 1020 ms is cut by the bound, its Esc and
        // introducer taken.
        TimedCase{"CutStringsFor3s", CutStringsEvery30ms(),
                  key_script::BytesFrom(CutStringsEvery30ms(), 34 * 3 + 2), 1020ms},
        // A string cut at the bound by the next one's Esc and introducer,
        // which are taken; before the bound, the next string is taken whole.
        TimedCase{"StringCutAt999ms", StringCutAt(999ms), "y"},
        TimedCase{"StringCutAt1000ms", StringCutAt(1000ms), "b\ay", 1000ms},
        // The key that the cut begins has the rest of a key from its Esc.
        TimedCase{"StringCutThenTheRestOfTheKey",
                  {{0ms, "\x1B]11;x"}, {20ms, "\x1B"}, {80ms, "["}, {150ms, "A"}, {kUser, "y"}},
                  "Ay",
                  120ms}),
    CaseName());

// On a busy machine the wait looks again late after every sleep, here past
// the 10 ms that a string's body has after its introducer: what came at once
// is still taken whole, however late the wait reads the rest of it, and what
// came after its time is still left.
struct LateCase {
    const char* name;
    std::vector<Arrival> script;
    std::string left;
};

class WhereAKeyEndsLate : public KeyLocale, public testing::WithParamInterface<LateCase> {};

TEST_P(WhereAKeyEndsLate, TakesWhatCameWithItAndLeavesWhatFollows)
{
    const LateCase& c = GetParam();
    for (const milliseconds late : {20ms, 60ms}) {
        SCOPED_TRACE(testing::Message() << late.count() << " ms late");
        const key_script::Outcome outcome = key_script::Run(c.script, true, late);
        EXPECT_FALSE(outcome.read_past) << "read past the key";
        EXPECT_EQ(key_script::BytesFrom(c.script, outcome.taken), c.left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Late, WhereAKeyEndsLate,
    testing::Values(LateCase{"OscReply", {{0ms, "\x1B]11;rgb:0/0/0\x1B\\"}, {kUser, "y"}}, "y"},
                    LateCase{"C1OscReply",
                             {{0ms,
                               "\xC2\x9D"
                               "11;rgb:0/0/0\xC2\x9C"},
                              {kUser, "y"}},
                             "y"},
                    LateCase{"C1OscReplyInPieces",
                             {{0ms,
                               "\xC2\x9D"
                               "11;rgb:"},
                              {30ms, "0000/0000/0000\xC2"},
                              {60ms, "\x9C"},
                              {kUser, "y"}},
                             "y"},
                    LateCase{"DcsReply", {{0ms, "\x1BP1$r0m\x1B\\"}, {kUser, "y"}}, "y"},
                    LateCase{"TwoReplies", {{0ms, "\x1B]11;x\a\x1B[?64;1c"}, {kUser, "y"}}, "y"},
                    LateCase{"Click", {{0ms, Press() + Release()}, {kUser, "y"}}, "y"},
                    LateCase{"AltBracketThenAKey", {{0ms, "\x1B]"}, {150ms, "x"}}, "x"},
                    LateCase{"LoneEscThenAKey", {{0ms, "\x1B"}, {200ms, "[A"}}, "[A"},
                    LateCase{
                        "KeyThenAReply", {{0ms, "\x1B[A"}, {20ms, "\x1B]11;x\a"}}, "\x1B]11;x\a"}),
    CaseName());

// The loop, on an input that gives what it has at once: the first byte is
// waited for as long as it takes, and every sleep after it has a deadline,
// so that a stop held while a key is taken is held for a bounded time; and
// it never reads past the key.
void ExpectSleepsWithDeadlines(const std::string& typed, const std::string& left)
{
    key_script::ScriptedInput input({{0ms, typed}}, true);
    NoJobSignals none;
    KeyDecoder decoder;
    EXPECT_EQ(RunTheWait(input, none, decoder), static_cast<unsigned char>(typed.front()));
    const std::vector<Deadline>& sleeps = input.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_FALSE(sleeps.front()) << "the first byte waited for with a deadline";
    const auto without = std::count(std::next(sleeps.begin()), sleeps.end(), std::nullopt);
    EXPECT_EQ(without, 0) << "sleeps of a key begun without a deadline";
    EXPECT_EQ(key_script::BytesFrom({{0ms, typed}}, input.Read()), left);
    EXPECT_LE(input.MostAsked(), std::size_t{6});
}

TEST(KeyWaitLoop, WaitsForTheFirstByteAloneWithoutADeadline)
{
    // What is left of each: a key typed at once after a report goes with it.
    ExpectSleepsWithDeadlines("\x1B[200~echo hi\r\x1B[201~y", "y");
    ExpectSleepsWithDeadlines("\x1B]11;x\ay", "");
    ExpectSleepsWithDeadlines("\x1B[<0;1;1M\x1B[<0;1;1my", "");
    ExpectSleepsWithDeadlines("\x1B[Ay", "y");
    ExpectSleepsWithDeadlines("\x1B", "");
    EXPECT_EQ(key_script::Run({}, true).first, kEndOfInput);
}

}  // namespace
