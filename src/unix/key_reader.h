#pragma once

// Where a key that one key press sends ends, from its bytes and the time
// they take to come: the key decoder, for any input (a terminal in raw mode,
// a pipe in the tests), which the wait hands it (key_wait.h).

#include <chrono>
#include <optional>

// What the reads return when the input has ended or failed.
constexpr int kEndOfInput = -1;

using KeyClock = std::chrono::steady_clock;
// When the next byte must have come; nothing: as long as it takes.
using Deadline = std::optional<KeyClock::time_point>;

// The bytes of the input, one at a time.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    // The next byte, or nothing once the input has ended or failed or the
    // deadline has passed without one.
    virtual std::optional<unsigned char> NextByte(Deadline deadline) = 0;

protected:
    KeyInput() = default;
    KeyInput(const KeyInput&) = default;
    KeyInput& operator=(const KeyInput&) = default;
    KeyInput(KeyInput&&) = default;
    KeyInput& operator=(KeyInput&&) = default;
};

// Waits as long as it takes for a key and returns its first byte, or
// kEndOfInput. The whole of the key is taken, so that none of it is left for
// the next reader: the bytes of an escape sequence (arrow and function keys,
// with Alt too; a mouse report), of a terminal's string reply (OSC, DCS, APC,
// PM, SOS), of a bracketed paste through its closing sequence, or of a
// character, as the C library's multibyte rules for the current locale
// delimit it. A well-formed key is read exactly, never a byte
// past it; a byte that is read and turns out to be no part of the key (Alt+[
// then a letter, a sequence cut short by another) begins the next key, and
// that one is taken whole too, so that what is left always begins with a
// whole key. The rest of a key, and the keys such bytes begin, must come
// within 100 ms of its first byte; what has not by then (a lone Esc, say) is
// not part of it. A string or a paste goes on as long as each byte comes
// within 100 ms of the one before, up to 4 KiB for a string and 64 KiB for a
// paste.
int ReadKey(KeyInput& input);
