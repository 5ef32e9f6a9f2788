#pragma once

// The key wait's loop, one for every input: the terminal (key_wait.cpp),
// standard input that is no terminal, and the tests' scripts of bytes and
// times. Round by round it asks the decoder what it needs; sleeps on the
// input, the held job-control signals and the decoder's deadline; and
// handles what woke it: bytes stamped with the clock into the decoder, or
// the time; then a pending continue or stop to the job-control events.
// Nothing it calls calls back into it.
//
// What it takes from the world, `Input`, is what key_wait_input.h says: the
// program's own is a descriptor and the steady clock (descriptor_input.h),
// a test's a script. What the job-control signals do, `JobEvents`, is the
// wait's on a terminal, and nothing elsewhere (NoJobSignals):
//
//   bool StopHeld();                 a stop held while a key is being taken
//   void OnJobSignals(bool key_begun);
//   bool StoppedAfterTheKey();       let through once the key is whole

#include <algorithm>
#include <array>
#include <cstddef>

#include "key_decoder.h"
#include "key_wait_input.h"

// Where no job-control signal is held: standard input that is no terminal,
// and the tests.
struct NoJobSignals {
    [[nodiscard]] static bool StopHeld() { return false; }
    static void OnJobSignals(bool /*key_begun*/) {}
    [[nodiscard]] static bool StoppedAfterTheKey() { return false; }
};

// Runs the wait until `decoder` needs nothing more, and returns the first
// byte of what it took, or kEndOfInput. A key during which the program was
// stopped is not the one: the wait starts over with a decoder anew.
template <class Decoder, class Input, class JobEvents>
int RunTheWait(Input& input, JobEvents& job_events, Decoder& decoder)
{
    // As much as the key decoder ever takes at once: the rest of a paste's
    // closing.
    std::array<unsigned char, 8> bytes{};
    for (;;) {
        const KeyNeed need = decoder.Needs();
        if (need == KeyNeed::kNothing) {
            if (decoder.FirstByte() == kEndOfInput || !job_events.StoppedAfterTheKey()) {
                return decoder.FirstByte();
            }
            decoder = Decoder{};
            continue;
        }
        const bool key_begun = need == KeyNeed::kMore;
        const Deadline by = key_begun ? Deadline(decoder.MoreBy()) : std::nullopt;
        const Woken woken = input.Sleep(by, job_events.StopHeld());
        // What comes after its time is not read: it is the next reader's.
        const bool in_time = !by || input.Now() < *by;
        if (woken.readable && in_time) {
            const std::size_t most = key_begun ? std::min(decoder.MostAtOnce(), bytes.size()) : 1;
            const Got got = input.Read(bytes.data(), most);
            if (got.count != 0) {
                decoder.Push(bytes.data(), got.count, input.Now());
            } else if (got.ended) {
                decoder.InputEnded();
            }
        } else if (!in_time) {
            decoder.TimePassed();
        }
        // Then the held signals, as the key stands now: a stop that comes
        // with a key's first byte waits for the key, and one that comes as
        // the key is whole takes effect once the wait has given the terminal
        // back.
        const KeyNeed after = decoder.Needs();
        if (woken.job_signals && after != KeyNeed::kNothing) {
            job_events.OnJobSignals(after == KeyNeed::kMore);
        }
    }
}
