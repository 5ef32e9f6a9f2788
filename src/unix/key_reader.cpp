#include "key_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "readiness.h"

namespace {

// How long the rest of a key may take after its first byte. A terminal sends
// a key's bytes together; a pause this long means the key is complete (a
// lone Esc, say).
constexpr std::chrono::milliseconds kRestOfKey{100};
constexpr int kForever = -1;
constexpr int kEscape = 0x1B;

// When the rest of a key must have come; kNoDeadline: wait as long as it
// takes.
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
constexpr Deadline kNoDeadline = std::nullopt;

// The input, and what the wait watches beside it, as the wait takes them:
// the input first, then each watched descriptor.
struct Input {
    Input(int fd, const Watches& watched)
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFL takes no third argument
        : watches(watched), non_blocking((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0)
    {
        polled.front() = {fd, POLLIN, 0};
        count = 1 + std::min(watched.size(), kMostWatches);
        std::transform(watched.begin(), watched.begin() + static_cast<std::ptrdiff_t>(count - 1),
                       std::next(polled.begin()), [](const Watch& watch) {
                           return pollfd{watch.fd, POLLIN, 0};
                       });
    }

    [[nodiscard]] int Fd() const { return polled.front().fd; }
    [[nodiscard]] bool Watching() const { return count > 1; }

    const Watches& watches;
    // Whether a read returns at once when there is nothing to read.
    bool non_blocking;
    std::array<pollfd, 1 + kMostWatches> polled{};
    std::size_t count = 1;
};

// What a wait for the input came to: the input is readable (or has ended);
// a signal came or something watched was handled, and the input is to be
// looked at again before the wait goes on; or the time ran out or the wait
// failed.
enum class Ready { kInput, kLookAgain, kNot };

// Waits until the input is readable, at most until the deadline, handling
// what is watched as it becomes ready. A signal does not start the time
// over: the next wait is given what is left of it.
Ready WaitBy(Input& input, Deadline deadline)
{
    int timeout_ms = kForever;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const int count = WaitReadable(input.polled.data(), input.count, timeout_ms);
    if (count == -1 && errno == EINTR) {
        return Ready::kLookAgain;
    }
    if (count <= 0) {
        return Ready::kNot;
    }
    for (std::size_t i = 1; i < input.count; ++i) {
        if (input.polled.at(i).revents != 0) {
            input.watches[i - 1].handle();
        }
    }
    return input.polled.front().revents != 0 ? Ready::kInput : Ready::kLookAgain;
}

// The wait before a blocking descriptor is read. A read of no bytes first
// asks the terminal whether we may read it at all, and returns at once: from
// the background it stops us (SIGTTIN) as the read of a key would, or fails
// where SIGTTIN is ignored. Only with something watched, on a terminal the
// wait could not open again (a descriptor of its own does not block, and is
// read instead). On FreeBSD such a read returns before the terminal driver
// and asks nothing, which leaves the wait as it would be without it.
Ready WaitBeforeReading(Input& input, Deadline deadline)
{
    unsigned char none = 0;
    if (input.Watching() && read(input.Fd(), &none, 0) == -1 && errno != EINTR && errno != EAGAIN &&
        errno != EWOULDBLOCK) {
        return Ready::kNot;
    }
    return WaitBy(input, deadline);
}

// Reads one byte by the deadline. Returns the byte, or kEndOfInput on end of
// input, error or timeout. A descriptor left non-blocking by the parent is
// waited on: its flags are shared with the parent and stay as they are.
//
// A descriptor that does not block is read first, and waited on only when
// it has nothing, again after each signal and each thing watched: that read
// is what stops a job in the background (SIGTTIN) as it stops any program
// that reads its terminal there, also one that `bg` continued, and after the
// continue it returns at once. A blocking one is waited on first where the
// wait has an end or something is watched, since its read wakes for
// neither.
int ReadByteBy(Input& input, Deadline deadline)
{
    const bool wait_first = !input.non_blocking && (deadline || input.Watching());
    unsigned char byte = 0;
    for (;;) {
        if (wait_first) {
            const Ready ready = WaitBeforeReading(input, deadline);
            if (ready == Ready::kNot) {
                return kEndOfInput;
            }
            if (ready == Ready::kLookAgain) {
                continue;
            }
        }
        const ssize_t got = read(input.Fd(), &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_first && WaitBy(input, deadline) == Ready::kNot) {
                return kEndOfInput;
            }
            continue;
        }
        return kEndOfInput;
    }
}

// What reading the rest of a key found past its end: nothing (the key ended
// where it should, its time ran out, or the input ended), or the start of the
// next key. A terminal cannot be peeked, so that start is read already: a byte
// that is no part of the key, or Esc with the byte after it, where an Esc
// that is no string terminator cut a string short. It begins the next key,
// which is taken whole too.
struct Begun {
    // cppcheck-suppress unusedStructMember ; read through the optional
    int first;
    std::optional<int> second;
};
using Overrun = std::optional<Begun>;
constexpr Overrun kKeyEnded = std::nullopt;

Overrun Past(int byte)
{
    return Begun{byte, std::nullopt};
}

// Reads the next byte of a key: nothing once its time has run out or the
// input has ended.
std::optional<int> NextByte(Input& input, Deadline deadline)
{
    const int byte = ReadByteBy(input, deadline);
    return byte == kEndOfInput ? std::nullopt : std::optional<int>(byte);
}

// Reads the next byte of a string or a paste, which may go on for longer
// than a key's time: each byte has the time of a key's rest from the one
// before it.
std::optional<int> NextByteInGap(Input& input, Deadline& deadline)
{
    std::optional<int> byte = NextByte(input, deadline);
    deadline = Clock::now() + kRestOfKey;
    return byte;
}

// Takes the rest of a character whose first byte was read, as the C
// library's multibyte rules for the current locale say where it ends: at once
// in a single-byte character set, after up to three more bytes in UTF-8, and
// so on for EUC-JP, GB18030 and Big5. A byte that makes the character
// invalid is the overrun, and so is a control (Esc among them), which
// continues a character in no character set a locale uses: glibc's GB18030
// would call it invalid only a byte later. A first byte that is invalid by
// itself is a key of its own.
Overrun TakeRestOfCharacter(Input& input, int first, Deadline deadline)
{
    const auto incomplete = static_cast<std::size_t>(-2);
    const auto invalid = static_cast<std::size_t>(-1);
    std::mbstate_t state{};
    char byte = static_cast<char>(first);
    for (std::size_t length = std::mbrlen(&byte, 1, &state); length == incomplete;) {
        const std::optional<int> next = NextByte(input, deadline);
        if (!next) {
            return kKeyEnded;
        }
        if (*next < 0x20) {
            return Past(*next);
        }
        byte = static_cast<char>(*next);
        length = std::mbrlen(&byte, 1, &state);
        if (length == invalid) {
            return Past(*next);
        }
    }
    return kKeyEnded;
}

// The bytes of a CSI or SS3 sequence after its introducer: parameter and
// intermediate bytes, then one final byte.
bool IsParameter(int byte)
{
    return byte >= 0x20 && byte <= 0x3F;
}
bool IsFinal(int byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

// The longest string (OSC, DCS, APC, PM, SOS) and the longest paste the wait
// takes as one key, counted between their opening and closing sequences.
// Past them, the byte that does not fit begins the next key, as in a broken
// key. A terminal's replies (a colour, a capability, a setting) are tens of
// bytes, so 4 KiB holds any of them with room. A paste is what a user meant
// as one thing, and what follows a bound reaches the shell as if typed,
// without the guard a paste is marked for; but a paste is read a byte at a
// time, never past its closing, at about 1.5 us a byte. 64 KiB, over a
// thousand lines of text, is read in a tenth of a second.
constexpr std::size_t kLongestString = 4096;
constexpr std::size_t kLongestPaste = std::size_t{64} << 10;

// Takes the rest of a string that its introducer (`]`, `P`, `_`, `^` or `X`
// after Esc) began, through its terminator: ST (Esc \), or BEL for OSC, as
// xterm ends its replies either way. An Esc followed by anything else ends
// the string early, and the two begin the next key.
Overrun TakeRestOfString(Input& input, int introducer, Deadline& deadline)
{
    constexpr int kBell = 0x07;
    for (std::size_t body = 0;; ++body) {
        const std::optional<int> byte = NextByteInGap(input, deadline);
        if (!byte || (*byte == kBell && introducer == ']')) {
            return kKeyEnded;
        }
        if (*byte == kEscape) {
            const std::optional<int> next = NextByteInGap(input, deadline);
            return !next || *next == '\\' ? kKeyEnded : Begun{kEscape, next};
        }
        if (body == kLongestString) {
            return Past(*byte);
        }
    }
}

// Takes the rest of a bracketed paste, whose opening ESC [ 200 ~ was read,
// through its closing ESC [ 201 ~: whatever was pasted, controls and Esc
// included, is one key.
Overrun TakeRestOfPaste(Input& input, Deadline& deadline)
{
    constexpr std::string_view kClosing = "\x1B[201~";
    std::size_t matched = 0;  // how much of the closing has come
    for (std::size_t body = 0;; ++body) {
        const std::optional<int> byte = NextByteInGap(input, deadline);
        if (!byte) {
            return kKeyEnded;
        }
        if (*byte == kClosing[matched]) {
            if (++matched == kClosing.size()) {
                return kKeyEnded;
            }
            continue;
        }
        if (body >= kLongestPaste) {
            return Past(*byte);
        }
        // The closing begins with the one Esc in it: a byte that breaks a
        // match may begin another.
        matched = *byte == kEscape ? 1 : 0;
    }
}

// Takes the rest of an X10 or normal mouse report, ESC [ M and three bytes
// (the button, the column and the row, each 0x20 and up), whose `M` was read.
// A control is no part of one, and is the overrun.
Overrun TakeRestOfMouseReport(Input& input, Deadline deadline)
{
    for (int left = 3; left > 0; --left) {
        const std::optional<int> byte = NextByte(input, deadline);
        if (!byte) {
            return kKeyEnded;
        }
        if (*byte < 0x20) {
            return Past(*byte);
        }
    }
    return kKeyEnded;
}

// Takes the rest of a CSI or SS3 sequence from `byte`, the next one after
// what was read of it. Any byte that is neither a parameter nor a final byte
// (Esc, a control, DEL, or one of 0x80 and up) is the overrun. A CSI
// sequence ESC [ 200 ~ opens a bracketed paste, which is taken with it.
Overrun TakeRestOfSequence(Input& input, int introducer, std::optional<int> byte,
                           Deadline& deadline)
{
    constexpr std::string_view kOpensPaste = "200";
    std::size_t paste_matched = 0;  // parameters that are the paste's so far
    bool paste_parameters = introducer == '[';
    while (byte && IsParameter(*byte)) {
        paste_parameters = paste_parameters && paste_matched < kOpensPaste.size() &&
                           *byte == kOpensPaste[paste_matched];
        ++paste_matched;
        byte = NextByte(input, deadline);
    }
    if (!byte) {
        return kKeyEnded;
    }
    if (!IsFinal(*byte)) {
        return Past(*byte);
    }
    if (paste_parameters && paste_matched == kOpensPaste.size() && *byte == '~') {
        return TakeRestOfPaste(input, deadline);
    }
    return kKeyEnded;
}

// Takes the rest of a sequence whose introducer, `[` or `O` after Esc, was
// read.
Overrun TakeRestOfIntroduced(Input& input, int introducer, Deadline& deadline)
{
    const std::optional<int> next = NextByte(input, deadline);
    if (introducer == '[' && next == '[') {
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E: a
        // second `[`, then the final byte.
        const std::optional<int> final_byte = NextByte(input, deadline);
        return !final_byte || IsFinal(*final_byte) ? kKeyEnded : Past(*final_byte);
    }
    if (introducer == '[' && next == 'M') {
        return TakeRestOfMouseReport(input, deadline);
    }
    return TakeRestOfSequence(input, introducer, next, deadline);
}

// Whether Esc and this byte open a string: OSC (`]`), DCS (`P`), APC (`_`),
// PM (`^`) or SOS (`X`).
bool OpensString(int byte)
{
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Takes the rest of a key that began with Esc, from its second byte, read
// already or not: a CSI sequence (ESC [ ...), with a mouse report or a paste
// among them, an SS3 sequence (ESC O ..., with parameters as in ESC O 2 P), a
// string, Alt with a character (ESC x) or with a key that sends a sequence
// itself (ESC ESC [ A from rxvt), Alt with Esc, or nothing for Esc itself.
Overrun TakeRestOfEscape(Input& input, std::optional<int> second, Deadline& deadline)
{
    if (!second) {
        second = NextByte(input, deadline);
    }
    if (!second) {
        return kKeyEnded;
    }
    if (*second == '[' || *second == 'O') {
        return TakeRestOfIntroduced(input, *second, deadline);
    }
    if (OpensString(*second)) {
        return TakeRestOfString(input, *second, deadline);
    }
    if (*second != kEscape) {
        return TakeRestOfCharacter(input, *second, deadline);
    }
    // After ESC ESC only a sequence's introducer belongs to the key.
    const std::optional<int> third = NextByte(input, deadline);
    if (!third) {
        return kKeyEnded;
    }
    if (*third == '[' || *third == 'O') {
        return TakeRestOfIntroduced(input, *third, deadline);
    }
    return Past(*third);
}

}  // namespace

int ReadByte(int fd)
{
    const Watches nothing;
    Input input(fd, nothing);
    return ReadByteBy(input, kNoDeadline);
}

int ReadKey(int fd, const Watches& watches)
{
    Input input(fd, watches);
    const int first = ReadByteBy(input, kNoDeadline);
    if (first == kEndOfInput) {
        return first;
    }
    // A terminal sends a key's bytes together: the rest has this long from
    // the first byte, however many signals come meanwhile; so have the keys
    // that bytes read past it begin. A string or a paste, which may take
    // longer, moves it on as its bytes come. A loop, so that a long run of
    // broken sequences takes no more stack than one key.
    Deadline rest = Clock::now() + kRestOfKey;
    for (Overrun next = Past(first); next;) {
        next = next->first == kEscape ? TakeRestOfEscape(input, next->second, rest)
                                      : TakeRestOfCharacter(input, next->first, rest);
    }
    return first;
}
