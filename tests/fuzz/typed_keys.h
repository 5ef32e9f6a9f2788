#pragma once

// What a user may type and a terminal may send, key by key, made from the key
// decoder fuzzer's bytes by the rules of escape sequences, of mouse reports in
// every encoding, of kitty keys, replies, strings and pastes and of the
// character set: whole keys, and keys cut short with the key that breaks
// them, each with the pauses inside it and the bytes the wait's bound counts.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

namespace typed_keys {

// The character sets tried, and how each forms a character.
enum class Charset { kUtf8, kKoi8r, kEucJp, kGb18030 };

// What may follow a broken key so that the decoder sees where it ends: a key
// that begins with Esc or another control, which continues no sequence nor
// character (after a mouse report cut short, no NUL, which is a coordinate
// there); after a string cut short, a key that begins with Esc and is no ST
// (Esc \); after a paste cut short, nothing, since anything else would be
// more of the paste.
enum class Breaker { kControl, kControlNotNul, kEscapeNotSt, kNothing };

// Where in a key's bytes there is a pause, and how long.
struct Pause {
    std::size_t at;
    std::chrono::milliseconds length;
    // Whether the wait's 1 s leaves it out: a paste's, after which nothing
    // counted is taken.
    bool uncounted = false;
};

// A key as typed or sent, and whether it ends where its bytes do. A broken
// key (a sequence, a mouse report, a string or a character cut short, or Alt
// with Esc) makes the decoder read one byte past it; the generator always
// follows it with a key whose first bytes cannot continue it, so that they
// begin that key. A report (a whole string, a CSI reply, a click, a wheel
// step) is no key a user types: the key after it comes in the same burst,
// and is taken too. Alt with a string's introducer is whole only with
// nothing after it.
struct Key {
    std::string bytes;
    bool whole;
    Breaker broken_by = Breaker::kControl;
    bool report = false;
    bool last = false;
    // Pauses inside a string's or a paste's body.
    std::vector<Pause> pauses{};
    // Whether it is long: one such key an input, to keep a run short.
    bool long_one = false;
    // Whether it is a button or a key held through its release, whose
    // pauses are timed from its press, which has 1 s for its release.
    bool held = false;
    // Which of its bytes the wait's bound of bytes counts, one a byte: 1,
    // or 0 for the body of a string or a paste; all where empty. A key
    // that begins with Esc gets its 1 when the Esc is put in front.
    std::string counts{};
};

// The next key, of any kind, whole or broken.
Key NextKey(FuzzedDataProvider& data, Charset charset);

// The same key from a terminal that sends 8-bit controls, in UTF-8: the C1
// control for its Esc and the byte after it (C2 9B for ESC [, or 9B alone,
// as xterm sends it), for the ST that ends a string (C2 9C) and for the
// ESC [ of a paste's closing.
void AsC1Controls(FuzzedDataProvider& data, Key& key);

// A key that breaks a broken key of the kind given (Breaker); where the
// fuzzer's bytes run out before one comes, an arrow key.
Key BreakingKey(FuzzedDataProvider& data, Charset charset, Breaker breaker);

}  // namespace typed_keys
