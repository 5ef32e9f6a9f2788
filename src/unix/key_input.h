#pragma once

// The wait's key read from an input: the driver of the key decoder
// (key_reader.h), which reads what is there, stamps it with the time it
// came, and hands it on.

#include <chrono>
#include <cstddef>
#include <optional>

#include "key_reader.h"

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
// current locale delimit it, of a mouse click or a kitty key (a press
// through its release, if that comes within 1 s), of a terminal's reply (a
// string: OSC, DCS, APC, PM, SOS, whatever its size; a CSI reply, a focus
// report), or of a bracketed paste through its closing sequence, whatever
// its size; C1 controls in UTF-8 as their 7-bit forms. A well-formed key
// is read exactly, never a byte past it; a byte that is read and turns out
// to be no part of the key (Alt+[ then a letter, a sequence cut short by
// another) begins the next key, and that one is taken whole too, so that
// what is left always begins with a whole key. A terminal's report is
// followed by another that comes within 100 ms, which is taken too. The
// times and bounds are the decoder's (KeyDecoder).
//
// Only the wait for a key's first byte has no deadline: once a key has
// begun, every read has one (a paste's is its gap of 30 s), so that what
// holds a stop while a key is being taken holds it for a bounded time.
int ReadKey(const KeyInput& input);
