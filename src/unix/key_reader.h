#pragma once

// Reading what one key press sends, from any descriptor: a terminal in raw
// mode, or a pipe in the tests.

#include <cstddef>
#include <vector>

// What the reads return when the input has ended or failed.
constexpr int kEndOfInput = -1;

// Something the wait for input watches beside the input: a descriptor that
// becomes readable when the waiting thread has work to do, and that work.
struct Watch {
    int fd;
    void (*handle)();
};
// Handled in this order when several are ready at once, and before the
// input; at most kMostWatches of them.
using Watches = std::vector<Watch>;
constexpr std::size_t kMostWatches = 3;

// Waits as long as it takes for one byte and returns it, or kEndOfInput. A
// descriptor left non-blocking by the parent is waited on: its
// flags are shared with the parent and stay as they are.
int ReadByte(int fd);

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
// within 100 ms of its first byte, however many signals come meanwhile; what
// has not by then (a lone Esc, say) is not part of it. A string or a paste
// goes on as long as each byte comes within 100 ms of the one before, up to
// 4 KiB for a string and 64 KiB for a paste.
//
// Each watched descriptor that becomes readable meanwhile is handled at once,
// and the wait goes on; the 100 ms still run from the key's first byte.
int ReadKey(int fd, const Watches& watches = {});
