#pragma once

// listsort started with its standard streams on pipes, files, /dev/full or
// closed, as a script starts it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "child_process.h"

struct Exit {
    std::string out;  // standard output, when it was a pipe
    std::string err;  // standard error
    int status = 0;   // as waitpid reports it
};

// Runs listsort to its end with the given streams, under the wrapper if there
// is one (strace and its options, say); standard error is always a pipe.
// Fails the test if it has not ended within the timeout.
Exit RunListsort(Environment environment, Stream in, Stream out,
                 std::chrono::milliseconds timeout = 10s, std::vector<std::string> wrapper = {});

// A listsort started with standard input and output on pipes of the test's.
// Its input may be left non-blocking (O_NONBLOCK), as some parents leave it.
class PipedChild {
public:
    PipedChild(Environment environment, Stream in, bool non_blocking_input = false);
    // With standard input a descriptor of the test's own: the master side of
    // a pseudo-terminal, say.
    PipedChild(Environment environment, int input);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    PipedChild(PipedChild&&) = delete;
    PipedChild& operator=(PipedChild&&) = delete;

    // Reads standard output until it holds at least `bytes` bytes or the
    // timeout passes; returns all read so far.
    std::string ReadOutput(std::size_t bytes, std::chrono::milliseconds timeout);
    // Writes to the child's standard input (which must be a pipe).
    void WriteInput(const std::string& bytes) const;
    // The wait status once the child has ended, or nothing if it still runs
    // after the timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    // Standard input `input` where it is a descriptor, else as `in` says.
    PipedChild(Environment environment, Stream in, bool non_blocking_input, int input);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};
