#pragma once

// The key wait's own loop (key_wait_loop.h) run on scripted time: bytes that
// come at the times a script gives, and a clock that jumps to the next of
// them or to the loop's deadline, with no sleep. For the key decoder's
// tables and its fuzzer.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "key_decoder.h"
#include "key_wait_loop.h"

namespace key_script {

// Bytes that come together, at a time from the first byte of the script.
struct Arrival {
    std::chrono::milliseconds at;
    std::string bytes;
};

// The script as the loop's input. With `held_open`, the input stays open
// after its last byte, as a terminal's does, else it ends there; open, with
// nothing more to come and no deadline, it would wait for ever, and ends.
// With `late`, the loop runs that late after every sleep, as on a busy
// machine.
class ScriptedInput {
public:
    ScriptedInput(const std::vector<Arrival>& script, bool held_open,
                  std::chrono::milliseconds late = {})
        : held_open_(held_open), late_(late)
    {
        for (const Arrival& arrival : script) {
            std::transform(arrival.bytes.begin(), arrival.bytes.end(), std::back_inserter(bytes_),
                           [&arrival](char c) {
                               return Timed{KeyTime(arrival.at), static_cast<unsigned char>(c)};
                           });
        }
    }

    [[nodiscard]] KeyTime Now() const { return now_; }

    Woken Sleep(Deadline by, bool /*stop_held*/)
    {
        sleeps_.push_back(by);
        if (Came() || (next_ == bytes_.size() && (!held_open_ || !by))) {
            now_ += late_;
            return {true, false};
        }
        const KeyTime next = next_ < bytes_.size() ? bytes_.at(next_).at : KeyTime::max();
        now_ = std::max(now_, by ? std::min(next, *by) : next) + late_;
        return {Came(), false};
    }

    Got Read(unsigned char* into, std::size_t most)
    {
        most_asked_ = std::max(most_asked_, most);
        std::size_t count = 0;
        for (; count < most && Came(); ++count, ++next_) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
            into[count] = bytes_.at(next_).value;
        }
        // What came by now, past what was read: the clock only goes on.
        while (there_ < bytes_.size() && bytes_.at(there_).at <= now_) {
            ++there_;
        }
        return {count, count == 0 && next_ == bytes_.size(), count != 0 ? there_ - next_ : 0};
    }

    // How many bytes the loop read; the deadline of each sleep, and the most
    // asked of a read.
    [[nodiscard]] std::size_t Read() const { return next_; }
    [[nodiscard]] const std::vector<Deadline>& Sleeps() const { return sleeps_; }
    [[nodiscard]] std::size_t MostAsked() const { return most_asked_; }

private:
    struct Timed {
        KeyTime at;
        unsigned char value;
    };

    [[nodiscard]] bool Came() const { return next_ < bytes_.size() && bytes_.at(next_).at <= now_; }

    std::vector<Timed> bytes_;
    std::size_t next_ = 0;
    std::size_t there_ = 0;
    KeyTime now_{};
    bool held_open_;
    std::chrono::milliseconds late_;
    std::vector<Deadline> sleeps_;
    std::size_t most_asked_ = 0;
};

// What the wait made of a script.
struct Outcome {
    int first = kEndOfInput;
    std::size_t taken = 0;
    // When the wait ended, from the start of the script.
    std::chrono::steady_clock::duration ended{};
    // Whether the loop read more than its key took: bytes lost to the next
    // reader.
    bool read_past = false;
};

// Runs the wait's loop over the script, as it runs on a terminal, `late`
// after every sleep.
inline Outcome Run(const std::vector<Arrival>& script, bool held_open,
                   std::chrono::milliseconds late = {})
{
    ScriptedInput input(script, held_open, late);
    NoJobSignals none;
    KeyDecoder decoder;
    const int first = RunTheWait(input, none, decoder);
    return {first, decoder.BytesTaken(), input.Now() - KeyTime{},
            input.Read() != decoder.BytesTaken()};
}

// The script's bytes from `from` on.
inline std::string BytesFrom(const std::vector<Arrival>& script, std::size_t from)
{
    std::string all;
    for (const Arrival& arrival : script) {
        all += arrival.bytes;
    }
    return all.substr(std::min(from, all.size()));
}

}  // namespace key_script
