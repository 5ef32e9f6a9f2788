#pragma once

// A descriptor's bytes as the key decoder takes them (KeyInput): read what is
// there, else sleep until the descriptor is readable, the read's deadline
// passes, or something the caller looks at comes (during the wait on a
// terminal, a held job-control signal). The caller hands it a Look and keeps
// its own state; the same loop reads a pipe, with nothing to look at.

#include <chrono>
#include <cstddef>

#include "key_input.h"

// What a look found.
enum class Looked {
    kNothing,  // nothing to handle: the input sleeps
    kHandled,  // something came and was handled: the input reads again
    kHolding,  // something came that must wait until the key is whole: the
               // input sleeps, looking again every `every`
};

// What, besides a byte and the deadline, ends the input's sleep, and what is
// done then. `look` is called each time the input would sleep and each time
// it wakes; `key_begun` says whether a key is being taken: the reads of a
// key's first byte have no deadline, the rest of it has one (key_reader.h).
struct Look {
    Looked (*look)(void* context, bool key_begun);
    void* context;
    // Readable while there is something to look at; -1 where nothing shows
    // it, and the input wakes every `every` to look.
    int pending;
    // 0: nothing to look at ever, and nothing but a byte ends the sleep.
    std::chrono::milliseconds every;
};

// A descriptor read as it is: a pipe, a file.
constexpr Look kNothingToLookAt{
    [](void* /*context*/, bool /*key_begun*/) { return Looked::kNothing; }, nullptr, -1,
    std::chrono::milliseconds(0)};

// A descriptor that does not block is read first, and waited on only when it
// has nothing: that read is what stops a job in the background (SIGTTIN) as
// it stops any program that reads its terminal there, also one that `bg`
// continued. A blocking one is read at once only where nothing but a byte can
// end the wait; else it is waited on first, since its read wakes for nothing
// else. A descriptor left non-blocking by the parent is waited on the same
// way: its flags are shared with the parent and stay as they are.
class DescriptorInput {
public:
    DescriptorInput(int fd, const Look& look);

    // The input as the key decoder takes it.
    KeyInput ForKeys();

    // Reads between 1 and `most` bytes as soon as there are any; 0 once the
    // input has ended or failed, or the deadline has passed with none.
    std::size_t Read(unsigned char* into, std::size_t most, Deadline deadline);

private:
    enum class Woken { kReadable, kToLookAgain, kTimeUp, kFailed };

    // What a read found: bytes; or none yet, and the wait goes on; or none
    // ever, the input having ended or failed.
    struct Got {
        std::size_t count = 0;
        bool nothing_yet = false;
    };

    [[nodiscard]] Got ReadNow(unsigned char* into, std::size_t most) const;
    [[nodiscard]] bool MayRead() const;
    [[nodiscard]] Woken Sleep(Deadline deadline, bool holding) const;

    int fd_;
    bool non_blocking_;
    Look look_;
};

// Waits as long as it takes for one byte on `fd` and returns it, or
// kEndOfInput: standard input that is no terminal.
int ReadByteFrom(int fd);

// Reads one key whole (key_reader.h) from `fd` as it is, in the current
// locale, with its modes and the signals left alone: a pipe, say, as the
// tests send keys. In a file of its own (descriptor_keys.cpp), which the
// program, never reading keys that way, does not link.
int ReadKeyFrom(int fd);
