#pragma once

// Where a key that one key press sends ends, from its bytes and the time
// they take to come: the key decoder, for any input (a terminal in raw mode,
// a pipe in the tests), which the wait hands it (key_wait.h).

#include <chrono>
#include <cstddef>
#include <optional>

// What the reads return when the input has ended or failed.
constexpr int kEndOfInput = -1;

using KeyClock = std::chrono::steady_clock;
// When the next byte must have come; nothing: as long as it takes.
using Deadline = std::optional<KeyClock::time_point>;

// The bytes of the input: `read` reads between 1 and `most` bytes of
// `source` into `into` as soon as there are any, and returns how many; 0
// once the input has ended or failed, or the deadline has passed with none.
// A pointer to a function rather than a virtual one: no type information in
// the program, whose start-up is kept short.
struct KeyInput {
    void* source;
    std::size_t (*read)(void* source, unsigned char* into, std::size_t most, Deadline deadline);
};

// Waits as long as it takes for a key and returns its first byte, or
// kEndOfInput. The whole of the key is taken, so that none of it is left for
// the next reader: the bytes of an escape sequence (arrow and function keys,
// with Alt too), of a character, as the C library's multibyte rules for the
// current locale delimit it, of a mouse click (a button's press through its
// release, if that comes within 1 s), of a terminal's string reply (OSC,
// DCS, APC, PM, SOS), or of a bracketed paste through its closing sequence,
// whatever its size. A well-formed key is read exactly, never a byte past
// it; a byte that is read and turns out to be no part of the key (Alt+[ then
// a letter, a sequence cut short by another) begins the next key, and that
// one is taken whole too, so that what is left always begins with a whole
// key. A terminal's report (a string, a mouse report) is followed by another
// that comes within 100 ms, which is taken too.
//
// Times: the rest of a key comes within 100 ms of its first byte, and so do
// the keys that bytes read past it begin; a string's body within 10 ms of
// its introducer (else Esc and the introducer are Alt with a key: Alt+],
// Alt+Shift+P), and each byte of it within 100 ms of the one before; a
// paste's within 1 s of the one before. What has not come by then is not part
// of the key. Bounds: all that one call takes, a paste's body aside, comes
// within 1 s of the first byte and is at most 8 KiB, however the keys break;
// a string's body is at most 4 KiB, and its next byte begins the next key.
int ReadKey(const KeyInput& input);
