#pragma once

// The key decoder (key_reader.h) driven on scripted time: bytes that come at
// the times a script gives, read as the wait reads a terminal's (what has
// come, as much as the decoder takes at once, before its time), with no
// clock and no sleep. For the key decoder's tables and its fuzzer.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "key_reader.h"

namespace key_script {

// Bytes that come together, at a time from the first byte of the script.
struct Arrival {
    std::chrono::milliseconds at;
    std::string bytes;
};

// What the decoder made of a script.
struct Outcome {
    int first = kEndOfInput;
    std::size_t taken = 0;
    // When the wait ended, from the start of the script.
    std::chrono::steady_clock::duration ended{};
    // Whether the decoder let more be read than its key took: bytes lost to
    // the next reader.
    bool read_past = false;
};

// A byte of a script, and when it comes.
struct Timed {
    KeyTime at;
    unsigned char value;
};

// Hands the decoder what has come by `now`, as much as it takes at once;
// false where it took less, having ended its key among them.
inline bool HandOn(KeyDecoder& decoder, const std::vector<Timed>& bytes, std::size_t& next,
                   KeyTime now)
{
    std::vector<unsigned char> read;
    for (; next < bytes.size() && bytes.at(next).at <= now && read.size() < decoder.Most();
         ++next) {
        read.push_back(bytes.at(next).value);
    }
    return decoder.Push(read.data(), read.size(), now) == read.size();
}

// Runs the decoder over the script; with `held_open`, the input stays open
// after its last byte, as a terminal's does, else it ends there.
inline Outcome Decode(const std::vector<Arrival>& script, bool held_open)
{
    std::vector<Timed> bytes;
    for (const Arrival& arrival : script) {
        std::transform(arrival.bytes.begin(), arrival.bytes.end(), std::back_inserter(bytes),
                       [&arrival](char c) {
                           return Timed{KeyTime(arrival.at), static_cast<unsigned char>(c)};
                       });
    }
    KeyDecoder decoder;
    KeyTime now{};
    std::size_t next = 0;
    while (decoder.What() != KeyDecoder::Verdict::kKey) {
        if (decoder.What() == KeyDecoder::Verdict::kNothingYet) {
            if (next == bytes.size()) {
                break;
            }
            now = std::max(now, bytes.at(next).at);
            HandOn(decoder, bytes, next, now);
            continue;
        }
        const KeyTime by = decoder.By();
        if (now >= by) {
            decoder.TimePassed();
        } else if (next < bytes.size() && bytes.at(next).at < by) {
            now = std::max(now, bytes.at(next).at);
            if (!HandOn(decoder, bytes, next, now)) {
                return {decoder.First(), decoder.Taken(), now - KeyTime{}, true};
            }
        } else if (next < bytes.size() || held_open) {
            now = by;
            decoder.TimePassed();
        } else {
            decoder.InputEnded();
        }
    }
    return {decoder.First(), decoder.Taken(), now - KeyTime{}};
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
