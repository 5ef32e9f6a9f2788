// Where one key ends: the key wait's own loop, with its decoder, over keys
// typed all at once, on scripted time; the bytes the key is made of are
// taken, the next ones are left. Then the same loop over a pipe, as over a
// terminal in raw mode. The rules of time are key_timing_test's.

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "descriptor_input.h"
#include "headings.h"  // and with it, text in UTF-8 as plain literals
#include "key_decoder.h"
#include "key_fixtures.h"
#include "key_wait_loop.h"

namespace {

using case_name::operator<<;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct KeyCase {
    const char* name;
    std::string sent;                // the key, then what the user typed next
    std::string left;                // what the next reader gets
    const char* locale = "C.UTF-8";  // whose character set the key is in
};

class WhereAKeyEnds : public KeyLocale, public testing::WithParamInterface<KeyCase> {};

// All at once, as typed ahead. A terminal cannot be peeked: a byte read to
// learn where a key ends, that turns out to be no part of it, begins the
// next key, and that one is taken whole too. What is left always begins
// with a whole key.
TEST_P(WhereAKeyEnds, TakesTheKeyAndLeavesWhatFollows)
{
    const KeyCase& c = GetParam();
    NeedLocale(c.locale);
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(LeftOf({{0ms, c.sent}}), c.left);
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
        // rxvt sends Alt+Up as Esc and Up's own sequence, Alt+F1 as Esc and F1's.
        KeyCase{"AltArrowUp", "\x1B\x1B[Ay", "y"}, KeyCase{"AltF1", "\x1B\x1BOPy", "y"},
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
        // the row, each 0x20 and up, or NUL for a coordinate.
        KeyCase{"MouseReportCutByAControl", "\x1B[M \ry", "y"},
        KeyCase{"MouseReportCutOff", "\x1B[M !", ""},
        // NUL is a coordinate, never a button: it begins a key of its own.
        KeyCase{"MouseReportCutByNul", Nul("\x1B[M", "!!y"), "!!y"},
        // A terminal's string replies cut short.
        KeyCase{"StringCutOff", "\x1B]11;rgb:00", ""},
        KeyCase{"StringCutByArrowUp", "\x1B]11;rgb\x1B[Ay", "y"},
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
        KeyCase{"F9WithParameters", "\x1B[20~y", "y"}, KeyCase{"NoPaste", "\x1B[0200~y", "y"},
        // A focus report has no parameters: with one, ESC [ 2 I is a key.
        KeyCase{"CsiIWithAParameter", "\x1B[2Iy", "y"},
        // C1 controls in UTF-8 read as their 7-bit forms, as characters and
        // as bytes alone (xterm's): SS3 and CSI keys, CSI cutting a sequence,
        // pastes opened and closed by CSI, where C3 9B is a letter.
        KeyCase{"C1Ss3F1",
                "\xC2\x8F"
                "Py",
                "y"},
        KeyCase{"C1CsiArrowUp",
                "\xC2\x9B"
                "Ay",
                "y"},
        KeyCase{"SequenceCutByC1Csi",
                "\x1B[1;\xC2\x9B"
                "Ay",
                "y"},
        KeyCase{"C1Paste",
                "\xC2\x9B"
                "200~echo \xC2\x9B"
                "hi\r\xC2\x9B"
                "201~y",
                "y"},
        KeyCase{"PasteClosedAfterAC1Lead", "\x1B[200~a\xC2\x1B[201~y", "y"},
        KeyCase{"RawC1CsiArrowUp",
                "\x9B"
                "Ay",
                "y"},
        KeyCase{"RawC1Paste",
                "\x9B"
                "200~\xC3\x9B"
                "201~\x9B"
                "201~y",
                "y"},
        // 0x9B is a letter in KOI8-R and Windows-1251, and C2 9C two.
        KeyCase{"Koi8rLetter9B",
                "\x9B"
                "?64;1c",
                "?64;1c", "ru_RU.KOI8-R"},
        KeyCase{"Cp1251Letter9B",
                "\x9B"
                "?64;1c",
                "?64;1c", "ru_RU.CP1251"},
        KeyCase{"Koi8rLettersC29C", "\xC2\x9Cy", "\x9Cy", "ru_RU.KOI8-R"}),
    CaseName());

// The decoder's object file reads no clock and makes no system call: its
// test (decoder_calls_nothing) looks at what it links to.

// A key read from `fd` by the wait's loop, as the program reads its
// terminal, with the descriptor's modes left alone and no signals to watch.
int ReadKeyFrom(int fd)
{
    DescriptorInput input(fd, nullptr);
    NoJobSignals none;
    KeyDecoder decoder;
    return RunTheWait(input, none, decoder);
}

// A pipe whose write end stays open while the key is read, as a terminal's
// does: the loop reads it with the decoder's deadlines on the real clock.
class KeyOnPipe : public KeyLocale {
protected:
    void SetUp() override
    {
        KeyLocale::SetUp();
        ASSERT_EQ(pipe(ends_.data()), 0) << std::strerror(errno);
    }

    void TearDown() override
    {
        for (const int end : ends_) {
            if (end >= 0) {
                close(end);
            }
        }
        KeyLocale::TearDown();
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

    std::array<int, 2> ends_{-1, -1};
};

TEST_F(KeyOnPipe, TakesTheKeyAndLeavesWhatFollows)
{
    for (const std::string& key : {std::string("x"), std::string("ж"), std::string("\x1B[A"),
                                   std::string("\x1B[200~echo hi\r\x1B[201~")}) {
        Write(key + "y");
        EXPECT_EQ(ReadKeyFrom(ReadEnd()), static_cast<unsigned char>(key.front()));
        EXPECT_EQ(Left(), "y");
        fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) & ~O_NONBLOCK);
    }
}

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

// A read tells how much more was there already, so that the loop takes the
// rest of a reply written at once however late it reads it.
TEST_F(KeyOnPipe, ReadTellsWhatIsThereBesides)
{
    Write("\x1B]11;x\a");
    DescriptorInput input(ReadEnd(), nullptr);
    std::array<unsigned char, 8> bytes{};
    const Got first = input.Read(bytes.data(), 2);
    EXPECT_EQ(first.count, 2U);
    EXPECT_EQ(first.waiting, 5U);
    const Got rest = input.Read(bytes.data(), bytes.size());
    EXPECT_EQ(rest.count, 5U);
    EXPECT_EQ(rest.waiting, 0U);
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
