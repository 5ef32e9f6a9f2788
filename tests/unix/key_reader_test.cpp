// Where one key ends, read from a pipe as from a terminal in raw mode: the
// bytes the key is made of are taken, the next ones are left.

#include "key_reader.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "headings.h"  // and with it, text in UTF-8 as plain literals
#include "key_wait.h"

namespace {

using case_name::operator<<;

using Clock = std::chrono::steady_clock;

// A pipe whose write end stays open while the key is read, as a terminal's
// does: the reader has to decide by the time it waits where a key ends.
class KeyOnPipe : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(ends_.data()), 0) << std::strerror(errno);
        // The multibyte rules of UTF-8 say where a character ends, unless a
        // test picks another locale.
        ASSERT_TRUE(UseLocale("C.UTF-8")) << "no C.UTF-8 locale";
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
        // Mouse reports, as a terminal left in a mouse mode sends a
        // click: ESC [ M, the button, the column and the row.
        KeyCase{"MouseClickNear", "\x1B[M !!y", "y"},
        KeyCase{"MouseClickFar", "\x1B[M \xFF\xFFy", "y"},
        KeyCase{"MouseReportCutByAControl", "\x1B[M \ry", "y"},
        KeyCase{"MouseReportCutOff", "\x1B[M !", ""},
        // A terminal's string replies: OSC, ended by ST or BEL, and DCS.
        KeyCase{"OscEndedBySt", "\x1B]11;rgb:0000/0000/0000\x1B\\y", "y"},
        KeyCase{"OscEndedByBel", "\x1B]11;rgb:0000/0000/0000\ay", "y"},
        KeyCase{"Dcs", "\x1BP1$r0m\x1B\\y", "y"}, KeyCase{"Apc", "\x1B_Gi=1;OK\x1B\\y", "y"},
        KeyCase{"StringCutOff", "\x1B]11;rgb:00", ""},
        KeyCase{"StringCutByArrowUp", "\x1B]11;rgb\x1B[Ay", "y"},
        KeyCase{"StringLongerThanTheBound", "\x1B]" + std::string(4096, 'a') + "bc", "c"},
        // Bracketed pastes, whatever they hold.
        KeyCase{"PasteOfACommandLine", "\x1B[200~echo hi\r\x1B[201~y", "y"},
        KeyCase{"PasteOfRussianText", "\x1B[200~Привет, мир\x1B[201~y", "y"},
        KeyCase{"PasteOfRussianTextInKoi8r", "\x1B[200~\xF0\xD2\xC9\xD7\xC5\xD4\x1B[201~y", "y",
                "ru_RU.KOI8-R"},
        KeyCase{"PasteHoldingAnEscape", "\x1B[200~a\x1B[20\x1B[Ab\x1B[201~y", "y"},
        KeyCase{"PasteCutOff", "\x1B[200~echo hi\r", ""},
        // Not a paste: the parameters differ.
        KeyCase{"F9WithParameters", "\x1B[20~y", "y"}),
    CaseName());

// A paste past the bound: the byte that does not fit begins the next key,
// and the rest is left. It is larger than a pipe holds, so it is written as
// it is read.
TEST_F(KeyOnPipe, PasteLongerThanTheBoundLeavesTheRest)
{
    const std::string paste = "\x1B[200~" + std::string(std::size_t{64} << 10, 'a') + "bc";
    std::thread writer([this, &paste] { Write(paste); });
    EXPECT_EQ(ReadKeyFrom(ReadEnd()), 0x1B);
    writer.join();
    EXPECT_EQ(Left(), "c");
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
