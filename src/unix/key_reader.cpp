#include "key_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cwchar>
#include <iterator>
#include <optional>
#include <vector>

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
    Input(int fd, const Watches& watched) : watches(watched)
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
    std::array<pollfd, 1 + kMostWatches> polled{};
    std::size_t count = 1;
};

// Waits until the input is readable (or has ended), at most until the
// deadline, handling what is watched as it becomes ready. False when the
// time ran out or the wait failed. A signal does not start the time over:
// the wait is given what is left of it.
bool ReadyBy(Input& input, Deadline deadline)
{
    for (;;) {
        int timeout_ms = kForever;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout_ms =
                static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const int count = WaitReadable(input.polled.data(), input.count, timeout_ms);
        if (count == -1 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        for (std::size_t i = 1; i < input.count; ++i) {
            if (input.polled.at(i).revents != 0) {
                input.watches[i - 1].handle();
            }
        }
        if (input.polled.front().revents != 0) {
            return true;
        }
    }
}

// Reads one byte by the deadline. Returns the byte, or kEndOfInput on end of
// input, error or timeout. A descriptor left non-blocking by the parent is
// waited on: its flags are shared with the parent and stay as
// they are.
int ReadByteBy(Input& input, Deadline deadline)
{
    // A blocking read wakes for nothing that is watched: with anything
    // watched, or a deadline, the wait for readiness comes first.
    const bool wait_first = deadline || input.Watching();
    unsigned char byte = 0;
    for (;;) {
        // A read of no bytes asks the terminal whether we may read it at
        // all, and returns at once: from the background it stops us
        // (SIGTTIN) as the read of a key would, or fails where SIGTTIN is
        // ignored. Then the wait is for the key, now in the foreground.
        if (input.Watching() && read(input.Fd(), &byte, 0) == -1 && errno != EINTR &&
            errno != EAGAIN && errno != EWOULDBLOCK) {
            return kEndOfInput;
        }
        if (wait_first && !ReadyBy(input, deadline)) {
            return kEndOfInput;
        }
        const ssize_t got = read(input.Fd(), &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_first && !ReadyBy(input, kNoDeadline)) {
                return kEndOfInput;
            }
            continue;
        }
        return kEndOfInput;
    }
}

// What reading the rest of a key found past its end: nothing (the key ended
// where it should, its time ran out, or the input ended), or a byte that is
// no part of it. A terminal cannot be peeked, so that byte is read already:
// it begins the next key, which is taken whole too.
using Overrun = std::optional<int>;
constexpr Overrun kKeyEnded = std::nullopt;

// Reads the next byte of a key: nothing once its time has run out or the
// input has ended.
std::optional<int> NextByte(Input& input, Deadline deadline)
{
    const int byte = ReadByteBy(input, deadline);
    return byte == kEndOfInput ? std::nullopt : std::optional<int>(byte);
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
            return next;
        }
        byte = static_cast<char>(*next);
        length = std::mbrlen(&byte, 1, &state);
        if (length == invalid) {
            return next;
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

// Takes the rest of a CSI or SS3 sequence from `byte`, the next one after
// what was read of it. Any byte that is neither a parameter nor a final byte
// (Esc, a control, DEL, or one of 0x80 and up) is the overrun.
Overrun TakeRestOfSequence(Input& input, std::optional<int> byte, Deadline deadline)
{
    while (byte && IsParameter(*byte)) {
        byte = NextByte(input, deadline);
    }
    return !byte || IsFinal(*byte) ? kKeyEnded : byte;
}

// Takes the rest of a sequence whose introducer, `[` or `O` after Esc, was
// read.
Overrun TakeRestOfIntroduced(Input& input, int introducer, Deadline deadline)
{
    const std::optional<int> next = NextByte(input, deadline);
    // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E: a second
    // `[`, then the final byte.
    if (introducer == '[' && next == '[') {
        const std::optional<int> final_byte = NextByte(input, deadline);
        return !final_byte || IsFinal(*final_byte) ? kKeyEnded : final_byte;
    }
    return TakeRestOfSequence(input, next, deadline);
}

// Takes the rest of a key that began with Esc: a CSI sequence (ESC [ ...),
// an SS3 sequence (ESC O ..., with parameters as in ESC O 2 P), Alt with a
// character (ESC x) or with a key that sends a sequence itself (ESC ESC [ A
// from rxvt), Alt with Esc, or nothing for Esc itself.
Overrun TakeRestOfEscape(Input& input, Deadline deadline)
{
    const std::optional<int> second = NextByte(input, deadline);
    if (!second) {
        return kKeyEnded;
    }
    if (*second == '[' || *second == 'O') {
        return TakeRestOfIntroduced(input, *second, deadline);
    }
    if (*second != kEscape) {
        return TakeRestOfCharacter(input, *second, deadline);
    }
    // After ESC ESC only a sequence's introducer belongs to the key.
    const std::optional<int> third = NextByte(input, deadline);
    if (third && (*third == '[' || *third == 'O')) {
        return TakeRestOfIntroduced(input, *third, deadline);
    }
    return third;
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
    // that bytes read past it begin. A loop, so that a long paste of broken
    // sequences takes no more stack than one key.
    const Deadline rest = Clock::now() + kRestOfKey;
    for (Overrun next = first; next;) {
        next = *next == kEscape ? TakeRestOfEscape(input, rest)
                                : TakeRestOfCharacter(input, *next, rest);
    }
    return first;
}
