#pragma once

// The wait's rules over one key's grammar (key_grammar.h): the key decoder,
// in the manner of a push parser. The wait hands it the bytes it read and the
// time they came, and asks what it needs; it never reads a clock or an
// input, nor makes a system call, so that a test hands it a table of bytes
// and times.

#include <chrono>
#include <cstddef>

#include "key_grammar.h"

// What the wait returns when the input has ended or failed.
constexpr int kEndOfInput = -1;

// When a byte came, or by when one must: a time of the wait's steady clock,
// which the decoder never reads.
using KeyTime = std::chrono::steady_clock::time_point;

// What a decoder needs next.
enum class KeyNeed {
    kFirstByte,  // no byte yet: one, as long as it takes
    kMore,       // the key goes on: bytes by a time, at most so many at once
    kNothing,    // the key is whole
};

// The wait's key: every byte the wait takes, the first key and what comes
// with it (the keys begun by bytes read past a broken one, a terminal's
// reports in a burst, a mouse click through its release), within the wait's
// bounds. Driven by what it needs:
//
// - kFirstByte: the wait waits as long as it takes for a byte;
// - kMore: up to MostAtOnce() bytes that come before MoreBy(); Push them
//   when they come, TimePassed() if none came by then, InputEnded() if the
//   input ended;
// - kNothing: whole: BytesTaken() bytes, the first of them FirstByte(), or
//   kEndOfInput.
//
// Times (key_wait_rules.h): the rest of a key comes within kRestOfKey of its
// first byte, and so do the keys that bytes read past it begin; a string's
// body within kBodyRightAfter of its introducer (else Esc and the introducer
// are Alt with a key: Alt+], Alt+Shift+P), and each byte of it within
// kStringGap of the one before; a paste's within kPasteGap of the one
// before; a mouse button's or a kitty key's release within kReleaseWithin
// of its press. A report is followed by another that comes whole within
// kRestOfKey of it, and that one is taken too. Bounds: all that one wait
// takes, the bodies of strings and pastes aside, comes within kLongestWait
// of the first byte, but for the release of a click pressed by then, and is
// at most kMostBytes, however the keys break.
class KeyDecoder {
public:
    [[nodiscard]] KeyNeed Needs() const { return need_; }
    [[nodiscard]] KeyTime MoreBy() const;
    [[nodiscard]] std::size_t MostAtOnce() const { return grammar_.MostAtOnce(); }
    [[nodiscard]] std::size_t BytesTaken() const { return taken_; }
    [[nodiscard]] int FirstByte() const { return first_; }

    // Bytes that came at `at`, before MoreBy(): returns how many of them the
    // wait takes, all of them unless its key ends among them.
    std::size_t Push(const unsigned char* bytes, std::size_t count, KeyTime at);
    // Nothing came before MoreBy().
    void TimePassed();
    // The input ended, or failed.
    void InputEnded();

private:
    void Take(int byte, KeyTime at);
    void Step(int byte, KeyTime at);
    void Ended(KeyGrammar::Kind kind, KeyTime at);
    void Done() { need_ = KeyNeed::kNothing; }
    // Settles what the times and the bounds already decide.
    void Settle();

    KeyGrammar grammar_{};
    KeyNeed need_ = KeyNeed::kFirstByte;
    int first_ = kEndOfInput;
    std::size_t taken_ = 0;
    std::size_t bytes_left_ = 0;
    KeyTime ends_{};      // the wait's bound of time
    KeyTime rest_{};      // by when the key being taken must be whole
    KeyTime released_{};  // by when a pressed button's release must come
    KeyTime last_{};      // when the last byte came
    KeyTime now_{};       // the latest time the decoder was told of
    bool in_click_ = false;
};
