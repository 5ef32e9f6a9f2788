#pragma once

// What the key wait's loop (key_wait_loop.h) takes from its input: the
// clock and the reads, which a test scripts. An input has
//
//   KeyTime Now();                                   the clock
//   Woken Sleep(Deadline by, bool stop_held);        until bytes, `by` or a held signal
//   Got Read(unsigned char* into, std::size_t most); what is there, up to `most`,
//                                                    and how much more is
//
// `stop_held`: a stop request is held while a key is being taken, and only
// a continue is still to be looked for.

#include <cstddef>
#include <optional>

#include "key_decoder.h"

// By when the next byte must come; nothing: as long as it takes.
using Deadline = std::optional<KeyTime>;

// What ended a sleep: the input may be read (bytes, or its end), or a held
// signal may be pending; neither: the deadline passed, or a signal came.
struct Woken {
    bool readable = false;
    bool job_signals = false;
};

// What a read found: bytes; none yet; or none ever, the input having ended
// or failed. And how many bytes past these the input already held: they came
// before the read, with these, however late the wait looks at them.
struct Got {
    std::size_t count = 0;
    bool ended = false;
    std::size_t waiting = 0;
};
