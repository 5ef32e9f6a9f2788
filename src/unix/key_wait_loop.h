#pragma once

// The key wait's loop, one for every input: the terminal (key_wait.cpp),
// standard input that is no terminal, and the tests' scripts of bytes and
// times. Round by round it asks the decoder what it needs; sleeps on the
// input, the held job-control signals and the decoder's deadline; and
// handles what woke it: bytes into the decoder, stamped with when they came
// by (the clock, or an earlier read that found them waiting), or the time;
// then a pending continue or stop to the job-control events.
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
#include <iterator>

#include "key_decoder.h"
#include "key_wait_input.h"

// Where no job-control signal is held: standard input that is no terminal,
// and the tests.
struct NoJobSignals {
    [[nodiscard]] static bool StopHeld() { return false; }
    static void OnJobSignals(bool /*key_begun*/) {}
    [[nodiscard]] static bool StoppedAfterTheKey() { return false; }
};

// What the input held already past the bytes read, as each read told: the
// bytes there before a read came by the time the wait looked before it. A
// terminal writes a reply at once, and the wait reads it in pieces, each as
// the decoder asks for it; on a busy machine it may look again only after
// the reply's time has passed, and the rest of it would go to the shell.
class WaitingBytes {
public:
    // When the next byte came by, the wait having woken at `clock`: as a
    // read found it there already, else `clock`. A wake with nothing to
    // read knows of nothing: another reader took what was there.
    [[nodiscard]] KeyTime NextCameBy(const Woken& woken, KeyTime clock)
    {
        if (!woken.readable) {
            count_ = 0;
        }
        return count_ != 0 ? marks_.front().since : clock;
    }

    // After a read, the wait having looked at `clock` before it. A read of
    // nothing knows of nothing: another reader took what was there.
    void After(const Got& got, KeyTime clock)
    {
        if (got.count == 0) {
            count_ = 0;
            return;
        }
        read_ += got.count;
        std::size_t gone = 0;
        while (gone < count_ && marks_.at(gone).upto <= read_) {
            ++gone;
        }
        std::copy(std::next(marks_.begin(), static_cast<std::ptrdiff_t>(gone)),
                  std::next(marks_.begin(), static_cast<std::ptrdiff_t>(count_)), marks_.begin());
        count_ -= gone;
        const std::size_t there = read_ + got.waiting;
        // With no room left, the newest are known only at a later read.
        if (there > (count_ != 0 ? marks_.at(count_ - 1).upto : read_) && count_ < marks_.size()) {
            marks_.at(count_++) = {there, clock};
        }
    }

private:
    // The bytes up to `upto`, counted from the wait's first, were there by
    // `since`.
    struct Mark {
        std::size_t upto = 0;
        KeyTime since{};
    };

    std::array<Mark, 4> marks_{};
    std::size_t count_ = 0;
    std::size_t read_ = 0;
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
    WaitingBytes waiting;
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
        const KeyTime clock = input.Now();
        const KeyTime now = waiting.NextCameBy(woken, clock);
        const bool in_time = !by || now < *by;
        if (woken.readable && in_time) {
            const std::size_t most = key_begun ? std::min(decoder.MostAtOnce(), bytes.size()) : 1;
            const Got got = input.Read(bytes.data(), most);
            if (got.count != 0) {
                decoder.Push(bytes.data(), got.count, now);
            } else if (got.ended) {
                decoder.InputEnded();
            }
            waiting.After(got, clock);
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
