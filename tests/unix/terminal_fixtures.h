#pragma once

// What the tests of listsort in a terminal share: why a test skips, what
// the terminal shows, and the checks of a wait and of its end.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <termios.h>

#include <gtest/gtest.h>

#include "child.h"
#include "expected.h"

// What a test may need of the system, and why it skips where it is not
// there: a program the system really stops (valgrind never stops one by
// SIGTSTP, SIGTTIN or SIGTTOU), and the state of a process right now, from
// /proc (macOS and the BSDs have none), and descriptors past FD_SETSIZE
// (a hard limit on open files above it, which the child raises its own to).
enum Needs : unsigned { kRealStops = 1U, kProcessStates = 2U, kDescriptorsPastSelect = 4U };

// Why the needs cannot be met here, or nothing where they can.
const char* Unmet(unsigned needs);

// The terminal turns each line end the program writes into CR LF.
std::string OnScreen(const std::string& output);

// The end of what every run puts on screen, whatever the headings' character
// set: the second listing.
std::string SortedListing();

// Whether the terminal is in the wait's raw mode.
bool IsRaw(const struct termios& modes);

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
bool RawWithin(int fd, std::chrono::milliseconds timeout);

// The wait's modes on a terminal found in `modes`: only the named local and
// input flags off, one byte at a time; output and control flags as they are.
struct termios WaitsModesFrom(struct termios modes);

// What a shell or the user with stty may set while the program is stopped:
// cooked mode, with a setting of their own.
struct termios WithOtherErase(struct termios modes);

// Waits until the output, up to its end `suffix`, is on screen, and the
// program waits for its key in raw mode.
void ExpectWaitingAfter(TerminalChild& terminal, const std::string& suffix);

// What the wait writes to a terminal that TERM names to have pastes marked
// while it is raw, and to stop marking them when it gives the terminal back.
constexpr std::string_view kBracketPastes = "\x1B[?2004h";
constexpr std::string_view kStopBracketingPastes = "\x1B[?2004l";

// Whether the last request about pastes on the screen took bracketing back.
// Something may follow it: an emulator's word on a signal it died of.
bool PastesBracketedNoLonger(const std::string& screen);

// A paste in two pieces: the first, typed and read by the program, which
// then looks at the signals and sleeps until the rest comes; and the rest.
void TypeThePastesBeginning(TerminalChild& terminal);
constexpr std::string_view kThePastesRest = "echo second\r\x1B[201~";

// Why the key cannot be typed in the tests' locale, C.UTF-8, here: a letter
// past ASCII is one key by the rules of UTF-8, and a root without C.UTF-8
// (a porter's target root) would take its first byte alone. Nothing where
// it can.
const char* WhyKeyUnreadable(const std::string& key);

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

// The key ends the run with status 0 and takes nothing more than itself.
void ExpectKeyEndsTheRun(TerminalChild& terminal, const std::string& key,
                         const AfterTheKey& after = {});

// After a run that ended by itself: the terminal in the modes it was found
// in, and the program's signals as it started with them.
void ExpectLeftAsFound(const TerminalChild& terminal);

// The program ends by the signal within the timeout, with the terminal as it
// was found, or in the modes given.
void ExpectKilledBy(TerminalChild& terminal, int signal_number,
                    std::chrono::milliseconds timeout = 5s,
                    const std::optional<struct termios>& modes = std::nullopt);

// `fg`: the shell gives the job the terminal and continues it; the terminal
// is raw again, and one key ends the wait.
void ExpectRawAgainAfterFg(TerminalChild& terminal);

// A start that differs from the plain one in one field.
template <class Field>
TerminalStart StartWith(Field TerminalStart::*field, Field value)
{
    TerminalStart start;
    start.*field = std::move(value);
    return start;
}

// Starts listsort in a terminal and waits until all of its output is on
// screen, the second listing included, and pastes are to come bracketed.
class WaitingInTerminal : public testing::Test {
protected:
    explicit WaitingInTerminal(Environment environment = {"LC_ALL=C.UTF-8", "TERM=xterm"})
        : terminal_(std::move(environment))
    {
    }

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

    TerminalChild terminal_;
    const std::string screen_ = OnScreen(ExpectedOutput(kUtf8Headings));
};
