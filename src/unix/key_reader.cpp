#include "key_reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cwchar>
#include <optional>

#include <poll.h>
#include <unistd.h>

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

// Waits until `fd` has input (or has ended), at most until the deadline.
// False when the time ran out or poll failed. A signal does not start the
// time over: poll is given what is left of it.
bool InputBy(int fd, Deadline deadline)
{
    for (;;) {
        int timeout_ms = kForever;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout_ms =
                static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd ready{fd, POLLIN, 0};
        const int count = poll(&ready, 1, timeout_ms);
        if (count == -1 && errno == EINTR) {
            continue;
        }
        return count == 1;
    }
}

// Reads one byte by the deadline. Returns the byte, or kEndOfInput on end of
// input, error or timeout. A descriptor left non-blocking by the parent is
// waited on with poll: its flags are shared with the parent and stay as
// they are.
int ReadByteBy(int fd, Deadline deadline)
{
    for (;;) {
        if (deadline && !InputBy(fd, deadline)) {
            return kEndOfInput;
        }
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!deadline && !InputBy(fd, kNoDeadline)) {
                return kEndOfInput;
            }
            continue;
        }
        return kEndOfInput;
    }
}

// Takes the rest of a character whose first byte was read, as the C
// library's multibyte rules for the current locale say where it ends: at once
// in a single-byte character set, after up to three more bytes in UTF-8, and
// so on for EUC-JP, GB18030 and Big5.
void TakeRestOfCharacter(int fd, int first, Deadline deadline)
{
    std::mbstate_t state{};
    char byte = static_cast<char>(first);
    const auto incomplete = static_cast<std::size_t>(-2);
    while (std::mbrlen(&byte, 1, &state) == incomplete) {
        const int next = ReadByteBy(fd, deadline);
        if (next == kEndOfInput) {
            return;
        }
        byte = static_cast<char>(next);
    }
}

// Takes the rest of a CSI or SS3 sequence from `byte`, its first byte after
// the introducer: parameter and intermediate bytes (0x20 to 0x3F), then the
// final byte.
void TakeRestOfSequence(int fd, int byte, Deadline deadline)
{
    while (byte >= 0x20 && byte <= 0x3F) {
        byte = ReadByteBy(fd, deadline);
    }
}

// Takes the rest of a key that began with Esc: a CSI sequence (ESC [ ...),
// an SS3 sequence (ESC O ..., with parameters as in ESC O 2 P), Alt with a
// character (ESC x) or with a key that sends a sequence itself (ESC ESC [ A
// from rxvt), or nothing for Esc itself.
void TakeRestOfEscape(int fd, bool alt_may_follow, Deadline deadline)
{
    const int second = ReadByteBy(fd, deadline);
    if (second == '[') {
        const int third = ReadByteBy(fd, deadline);
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
        if (third == '[') {
            ReadByteBy(fd, deadline);
        } else {
            TakeRestOfSequence(fd, third, deadline);
        }
    } else if (second == 'O') {
        TakeRestOfSequence(fd, ReadByteBy(fd, deadline), deadline);
    } else if (second == kEscape && alt_may_follow) {
        TakeRestOfEscape(fd, false, deadline);
    } else if (second != kEndOfInput) {
        TakeRestOfCharacter(fd, second, deadline);
    }
}

}  // namespace

int ReadByte(int fd)
{
    return ReadByteBy(fd, kNoDeadline);
}

int ReadKey(int fd)
{
    const int first = ReadByteBy(fd, kNoDeadline);
    // A terminal sends a key's bytes together: the rest has this long from
    // the first byte, however many signals come meanwhile.
    const Deadline rest = Clock::now() + kRestOfKey;
    if (first == kEscape) {
        TakeRestOfEscape(fd, true, rest);
    } else if (first != kEndOfInput) {
        TakeRestOfCharacter(fd, first, rest);
    }
    return first;
}
