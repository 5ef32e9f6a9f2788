#pragma once

// A descriptor and the steady clock, as the key wait's loop takes its input
// (key_wait_input.h): it sleeps until the descriptor is readable, the
// decoder's deadline passes or a held job-control signal is pending
// (job_control.h), and reads what is there. With no job control to watch,
// the same reads a pipe or a file.

#include <chrono>
#include <cstddef>

#include "job_control.h"
#include "key_wait_input.h"

// A descriptor that does not block is read first, and slept on only once a
// read found nothing: that read is what stops a job in the background
// (SIGTTIN) as it stops any program that reads its terminal there, also one
// that `bg` continued. A blocking one is slept on first, since its read
// wakes for nothing else, unless nothing else could wake the sleep (a pipe
// with no deadline): then it is read at once. A descriptor left non-blocking by the parent is
// read the same way: its flags are shared with the parent and stay as they
// are.
class DescriptorInput {
public:
    // `job_control`: the held signals to watch beside the descriptor, or
    // nullptr for none.
    DescriptorInput(int fd, JobControl* job_control);

    [[nodiscard]] static KeyTime Now() { return std::chrono::steady_clock::now(); }
    Woken Sleep(Deadline by, bool stop_held);
    Got Read(unsigned char* into, std::size_t most);

private:
    [[nodiscard]] bool MayRead() const;

    int fd_;
    bool non_blocking_;
    JobControl* job_control_;
    // Whether the last read found nothing: the next sleep waits.
    bool nothing_there_ = false;
};
