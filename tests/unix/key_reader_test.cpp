// Where one key ends, read from a pipe as from a terminal in raw mode: the
// bytes the key is made of are taken, the next ones are left.

#include "key_reader.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "headings.h"  // and with it, text in UTF-8 as plain literals
#include "key_wait.h"

namespace {

using case_name::operator<<;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pipe whose write end stays open while the key is read, as a terminal's
// does: the reader has to decide by the time it waits where a key ends.
class KeyOnPipe : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(ends_.data()), 0) << std::strerror(errno);
        // The multibyte rules of UTF-8 say where a character ends, unless a
        // test picks another locale.
        if (!UseLocale("C.UTF-8")) {
            GTEST_SKIP() << "locale C.UTF-8 is not installed";
        }
    }

    void TearDown() override
    {
        if (locale_ != locale_t{}) {
            uselocale(before_);
            freelocale(locale_);
        }
        for (const int end : ends_) {
            if (end >= 0) {
                close(end);
            }
        }
    }

    void Write(const std::string& bytes) const
    {
        ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    [[nodiscard]] int ReadEnd() const { return ends_[0]; }

    // What is left in the pipe for the next reader.
    [[nodiscard]] std::string Left() const
    {
        fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
        std::string left;
        std::array<char, 64> buffer{};
        for (ssize_t got = 0; (got = read(ends_[0], buffer.data(), buffer.size())) > 0;) {
            left.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return left;
    }

    // Reads keys under the named locale's character set from now on; false
    // when it is not installed.
    bool UseLocale(const char* name)
    {
        const locale_t loaded = newlocale(LC_CTYPE_MASK, name, locale_t{});
        if (loaded == locale_t{}) {
            return false;
        }
        if (locale_ == locale_t{}) {
            before_ = uselocale(loaded);
        } else {
            uselocale(loaded);
            freelocale(locale_);
        }
        locale_ = loaded;
        return true;
    }

    std::array<int, 2> ends_{-1, -1};

private:
    locale_t locale_{};
    locale_t before_{};
};

struct KeyCase {
    const char* name;
    std::string sent;                // the key, then what the user typed next
    std::string left;                // what the next reader gets
    const char* locale = "C.UTF-8";  // whose character set the key is in
};

class WhereAKeyEnds : public KeyOnPipe, public testing::WithParamInterface<KeyCase> {};

// A terminal cannot be peeked: a byte read to learn where a key ends, that
// turns out to be no part of it, begins the next key, and that one is taken
// whole too. What is left always begins with a whole key.
TEST_P(WhereAKeyEnds, TakesTheKeyAndLeavesWhatFollows)
{
    const KeyCase& c = GetParam();
    if (!UseLocale(c.locale)) {
        GTEST_SKIP() << "locale " << c.locale << " is not installed";
    }
    if (const auto why = NoConverterFor(c.locale)) {
        GTEST_SKIP() << *why;
    }
    Write(c.sent);
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), static_cast<unsigned char>(c.sent.front()));
    EXPECT_EQ(Left(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WhereAKeyEnds,
    testing::Values(
        KeyCase{"Letter", "xy", "y"}, KeyCase{"CyrillicLetter", "жy", "y"},
        KeyCase{"Emoji", "😀y", "y"}, KeyCase{"ArrowUp", "\x1B[Ay", "y"},
        KeyCase{"F5", "\x1B[15~y", "y"}, KeyCase{"CtrlShiftRight", "\x1B[1;6Cy", "y"},
        KeyCase{"F1", "\x1BOPy", "y"}, KeyCase{"ShiftF1", "\x1BO2Py", "y"},
        KeyCase{"LinuxConsoleF1", "\x1B[[Ay", "y"}, KeyCase{"AltX", "\x1Bxy", "y"},
        KeyCase{"AltCyrillicLetter", "\x1Bжy", "y"},
        // rxvt sends Alt+Up as Esc and Up's own sequence.
        KeyCase{"AltArrowUp", "\x1B\x1B[Ay", "y"},
        // Nothing follows in time: the key is what came.
        KeyCase{"LoneEscape", "\x1B", ""}, KeyCase{"FirstByteOfALetter", "\xD0", ""},
        KeyCase{"CutSequence", "\x1B[1;", ""},
        // Broken keys: the byte that breaks one begins the next.
        KeyCase{"AltBracketThenLetter", "\x1B[жy", "y"}, KeyCase{"AltOThenLetter", "\x1BOжy", "y"},
        KeyCase{"LinuxConsoleCutByALetter", "\x1B[[жy", "y"},
        KeyCase{"SequenceCutByArrowUp", "\x1B[\x1B[Ay", "y"},
        KeyCase{"Ss3CutByArrowUp", "\x1BO\x1B[Ay", "y"},
        KeyCase{"ParametersCutByArrowUp", "\x1B[1;5\x1B[Ay", "y"},
        KeyCase{"SequenceCutByAControl", "\x1B[1\ry", "y"},
        KeyCase{"AltEscapeThenArrowUp", "\x1B\x1B\x1B[Ay", "y"},
        KeyCase{"AltEscapeThenLetter", "\x1B\x1Bxy", "y"},
        KeyCase{"LetterCutByArrowUp", "\xD0\x1B[Ay", "y"},
        KeyCase{"LetterCutByALetter", "\xD0жy", "y"}, KeyCase{"InvalidByte", "\xFFy", "y"},
        KeyCase{"ChainOfBrokenKeys", "\x1B[\x1BO\xD0\x1B\x1B\x1B[1\x1B[Ay", "y"},
        // "あ" in EUC-JP, cutting an SS3 sequence.
        KeyCase{"EucJpLetterCutsSs3", "\x1BO\xA4\xA2x", "x", "ja_JP.EUC-JP"},
        KeyCase{"EucJpLetter", "\xA4\xA2x", "x", "ja_JP.EUC-JP"},
        // U+1F600 in GB18030: four bytes.
        KeyCase{"Gb18030FourBytes", "\x94\x39\xFC\x36x", "x", "zh_CN.GB18030"},
        // The C library would take the Ctrl-C as the third byte.
        KeyCase{"Gb18030CutByCtrlC", "\xAE\x33\x03y", "y", "zh_CN.GB18030"},
        KeyCase{"Koi8rLetter", "\xD6x", "x", "ru_RU.KOI8-R"},
        // Mouse reports cut short: ESC [ M, then the button, the column and
        // the row, each 0x20 and up.
        KeyCase{"MouseReportCutByAControl", "\x1B[M \ry", "y"},
        KeyCase{"MouseReportCutOff", "\x1B[M !", ""},
        // A terminal's string replies cut short.
        KeyCase{"StringCutOff", "\x1B]11;rgb:00", ""},
        KeyCase{"StringCutByArrowUp", "\x1B]11;rgb\x1B[Ay", "y"},
        KeyCase{"StringLongerThanTheBound", "\x1B]" + std::string(4096, 'a') + "bc", "c"},
        // Bracketed pastes, whatever they hold.
        KeyCase{"PasteOfACommandLine", "\x1B[200~echo hi\r\x1B[201~y", "y"},
        KeyCase{"PasteOfRussianText", "\x1B[200~Привет, мир\x1B[201~y", "y"},
        KeyCase{"PasteOfRussianTextInKoi8r", "\x1B[200~\xF0\xD2\xC9\xD7\xC5\xD4\x1B[201~y", "y",
                "ru_RU.KOI8-R"},
        KeyCase{"PasteHoldingAnEscape", "\x1B[200~a\x1B[20\x1B[Ab\x1B[201~y", "y"},
        // An Esc that breaks a partial closing begins a new one.
        KeyCase{"PasteClosedAfterAnEscape", "\x1B[200~a\x1B\x1B[201~y", "y"},
        KeyCase{"PasteCutOff", "\x1B[200~echo hi\r", ""},
        // Not a paste: the parameters differ.
        KeyCase{"F9WithParameters", "\x1B[20~y", "y"}),
    CaseName());

// What a terminal sends in pieces, each after a pause.
struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
};

struct TimedCase {
    const char* name;
    std::vector<Piece> pieces;
    std::string left;  // what the next reader gets
};

class WhereATimedKeyEnds : public KeyOnPipe, public testing::WithParamInterface<TimedCase> {};

// A terminal's reports (a click, a reply) and a paste may come in pieces, and
// a report with others in one burst; what the user types comes later, and
// after a pause of 300 ms it is left whole. The pieces are written as the key
// is read.
TEST_P(WhereATimedKeyEnds, TakesTheKeyAndLeavesWhatFollows)
{
    const TimedCase& c = GetParam();
    std::thread writer([this, &c] {
        for (const Piece& piece : c.pieces) {
            std::this_thread::sleep_for(piece.pause);
            Write(piece.bytes);
        }
    });
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), static_cast<unsigned char>(c.pieces.front().bytes.front()));
    writer.join();
    EXPECT_EQ(Left(), c.left);
}

constexpr auto kUserPause = 300ms;

// A paste of `lines` command lines, each `apart` after the one before.
std::vector<Piece> PasteInPieces(int lines, std::chrono::milliseconds apart)
{
    std::vector<Piece> pieces{{0ms, "\x1B[200~"}};
    for (int line = 0; line < lines; ++line) {
        pieces.push_back({apart, "echo " + std::to_string(line) + "\r"});
    }
    pieces.push_back({apart, "\x1B[201~"});
    pieces.push_back({kUserPause, "y"});
    return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WhereATimedKeyEnds,
    testing::Values(
        // Mouse clicks: a button's press and its release are one key, with
        // the motions between them; a wheel step has no release.
        TimedCase{"X10ClickNear", {{0ms, "\x1B[M !!\x1B[M#!!"}, {kUserPause, "y"}}, "y"},
        TimedCase{"X10ClickFar", {{0ms, "\x1B[M \xFF\xFF\x1B[M#\xFF\xFF"}, {kUserPause, "y"}}, "y"},
        TimedCase{"X10ClickReleased20msLater",
                  {{0ms, "\x1B[M !!"}, {20ms, "\x1B[M#!!"}, {kUserPause, "y"}},
                  "y"},
        TimedCase{"SgrClick", {{0ms, "\x1B[<0;45;16M\x1B[<0;45;16m"}, {kUserPause, "y"}}, "y"},
        TimedCase{"SgrClickReleased20msLater",
                  {{0ms, "\x1B[<0;45;16M"}, {20ms, "\x1B[<0;45;16m"}, {kUserPause, "y"}},
                  "y"},
        TimedCase{"SgrClickHeld400ms",
                  {{0ms, "\x1B[<0;45;16M"}, {400ms, "\x1B[<0;45;16m"}, {kUserPause, "y"}},
                  "y"},
        TimedCase{"SgrDrag",
                  {{0ms, "\x1B[<0;45;16M"},
                   {20ms, "\x1B[<32;46;16M"},
                   {20ms, "\x1B[<32;47;16M\x1B[<0;47;16m"},
                   {kUserPause, "y"}},
                  "y"},
        TimedCase{"SgrWheelStep", {{0ms, "\x1B[<64;45;16M"}, {kUserPause, "y"}}, "y"},
        // A terminal's string replies: OSC ended by ST or BEL, DCS, APC;
        // two in one burst, as two queries answered at once.
        TimedCase{
            "OscEndedBySt", {{0ms, "\x1B]11;rgb:0000/0000/0000\x1B\\"}, {kUserPause, "y"}}, "y"},
        TimedCase{"OscEndedByBel", {{0ms, "\x1B]11;rgb:0000/0000/0000\a"}, {kUserPause, "y"}}, "y"},
        TimedCase{"Dcs", {{0ms, "\x1BP1$r0m\x1B\\"}, {kUserPause, "y"}}, "y"},
        TimedCase{"Apc", {{0ms, "\x1B_Gi=1;OK\x1B\\"}, {kUserPause, "y"}}, "y"},
        TimedCase{"TwoRepliesInOneBurst",
                  {{0ms, "\x1B]10;rgb:0000/0000/0000\x1B\\\x1B]11;rgb:ffff/ffff/ffff\x1B\\"},
                   {kUserPause, "y"}},
                  "y"},
        TimedCase{"ReplyInPieces60msApart",
                  {{0ms, "\x1B]11;rgb:"},
                   {60ms, "ffff/"},
                   {60ms, "ffff/"},
                   {60ms, "ffff\a"},
                   {kUserPause, "y"}},
                  "y"},
        // Alt with a string's introducer, then keys typed 60 ms apart.
        TimedCase{"AltBracketThenTyping",
                  {{0ms, "\x1B]"}, {60ms, "l"}, {60ms, "s"}, {60ms, "\r"}},
                  "ls\r"},
        TimedCase{"AltShiftPThenTyping",
                  {{0ms, "\x1BP"}, {60ms, "l"}, {60ms, "s"}, {60ms, "\r"}},
                  "ls\r"},
        // Pastes that take their time: in pieces, longer than a wait's 1 s
        // in all; with a pause of 300 ms inside.
        TimedCase{"PasteInPieces60msApart", PasteInPieces(20, 60ms), "y"},
        TimedCase{"PastePausingInside", PasteInPieces(2, 300ms), "y"}),
    CaseName());

// A paste of 1 MiB, in writes of 4 KiB as a terminal sends it: all of it is
// one key, and what was typed after it is left.
TEST_F(KeyOnPipe, PasteOfAMebibyteIsOneKey)
{
    std::string paste = "\x1B[200~";
    for (int line = 0; paste.size() < (std::size_t{1} << 20); ++line) {
        paste += "echo " + std::to_string(line) + "\r";
    }
    paste += "\x1B[201~y";
    std::thread writer([this, &paste] {
        for (std::size_t at = 0; at < paste.size(); at += 4096) {
            Write(paste.substr(at, 4096));
        }
    });
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), 0x1B);
    writer.join();
    EXPECT_EQ(Left(), "y");
}

// Broken keys that keep coming (strings each cut by the next) are taken
// only within the wait's bounds: 8 KiB, and 1 s from the first byte; the
// rest is left as it came.
TEST_F(KeyOnPipe, BrokenKeysThatKeepComingAreTakenWithinTheBounds)
{
    std::string cut_strings;
    while (cut_strings.size() < (std::size_t{64} << 10)) {
        cut_strings += "\x1B]x";
    }
    std::thread writer([this, &cut_strings] { Write(cut_strings); });
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), 0x1B);
    writer.join();
    const std::size_t taken = cut_strings.size() - Left().size();
    EXPECT_LE(taken, std::size_t{8} << 10) << "took more than one wait's bound";
    EXPECT_GT(taken, std::size_t{4} << 10) << "stopped before its bound";
}

TEST_F(KeyOnPipe, BrokenKeysThatKeepComingEndTheWaitWithinOneSecond)
{
    std::atomic<bool> reading{true};
    std::thread writer([this, &reading] {
        for (int piece = 0; piece < 100 && reading; ++piece) {
            Write("\x1B]x");
            std::this_thread::sleep_for(30ms);
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), 0x1B);
    const auto took = Clock::now() - start;
    reading = false;
    writer.join();
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST_F(KeyOnPipe, EndOfInputEndsTheWait)
{
    close(ends_[1]);
    ends_[1] = -1;
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), kEndOfInput);
}

// The timer's handler counts down here: handlers can reach nothing else.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t ticks_left = 0;

extern "C" {
static void Tick(int /*signal_number*/)
{
    // Not --: C++20 deprecates it on a volatile.
    ticks_left = ticks_left - 1;
    if (ticks_left <= 0) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}
}

// Signals every 10 ms, for 3 s at the most, interrupt the wait for the rest
// of a lone Esc: it still ends 100 ms after the Esc came.
TEST_F(KeyOnPipe, LoneEscapeEndsInTimeWhileSignalsKeepComing)
{
    struct sigaction tick {};
    tick.sa_handler = Tick;
    sigemptyset(&tick.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &tick, &before), 0);
    ticks_left = 300;
    const itimerval every_10ms{{0, 10000}, {0, 10000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_10ms, nullptr), 0);

    Write("\x1B");
    const auto start = Clock::now();
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), 0x1B);
    const auto took_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    // A tick sent before the timer stopped may not have come yet (valgrind
    // delivers signals late): held back, it is taken here, and never finds
    // the default action, which would end the tests.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t mask_before;
    sigprocmask(SIG_BLOCK, &alarm, &mask_before);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigset_t pending;
    int taken = 0;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGALRM) == 1) {
        sigwait(&alarm, &taken);
    }
    sigaction(SIGALRM, &before, nullptr);
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    EXPECT_GE(took_ms, 90);
    EXPECT_LT(took_ms, 500);
}

}  // namespace
