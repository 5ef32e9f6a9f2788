#include "piped_child.h"

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How a listsort started on pipes has its streams: each of standard input
// and output as `in` and `out` say, or standard input the test's descriptor
// `input`; standard error a pipe where `error_pipe`.
struct Streams {
    Stream in = Stream::kClosed;
    Stream out = Stream::kClosed;
    bool error_pipe = false;
    int input = -1;
    bool non_blocking_input = false;
};

// A started listsort, and the test's ends of its pipes: the write end of its
// input, the read ends of its output and its error; -1 where not a pipe.
struct Started {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

Started StartListsort(Environment& environment, const Streams& streams,
                      std::vector<std::string> wrapper = {})
{
    Pipe in_pipe = kNoPipe;
    Pipe out_pipe = kNoPipe;
    Pipe err_pipe = kNoPipe;
    if (streams.input < 0 && streams.in == Stream::kPipe) {
        MakePipe(in_pipe);
    }
    if (streams.out == Stream::kPipe) {
        MakePipe(out_pipe);
    }
    if (streams.error_pipe) {
        MakePipe(err_pipe);
    }
    std::vector<char*> block = EnvironmentBlock(environment);

    Started started;
    started.pid = fork();
    if (started.pid == 0) {
        if (streams.input >= 0) {
            dup2(streams.input, STDIN_FILENO);
        } else {
            Connect(STDIN_FILENO, streams.in, in_pipe, true);
        }
        if (streams.non_blocking_input) {
            fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        }
        Connect(STDOUT_FILENO, streams.out, out_pipe, false);
        if (streams.error_pipe) {
            dup2(err_pipe[1], STDERR_FILENO);
        }
        ExecListsort(block.data(), std::move(wrapper));
    }
    CloseFd(in_pipe[0]);
    CloseFd(out_pipe[1]);
    CloseFd(err_pipe[1]);
    started.in = in_pipe[1];
    started.out = out_pipe[0];
    started.err = err_pipe[0];
    return started;
}

}  // namespace

Exit RunListsort(Environment environment, Stream in, Stream out, std::chrono::milliseconds timeout,
                 std::vector<std::string> wrapper)
{
    Started started = StartListsort(environment, {in, out, true}, std::move(wrapper));
    // An input pipe with nothing in it and its write end closed: end of input.
    CloseFd(started.in);

    Exit result;
    const auto deadline = Clock::now() + timeout;
    bool out_open = started.out >= 0;
    bool err_open = true;
    while ((out_open || err_open) && Clock::now() < deadline) {
        if (out_open) {
            out_open = ReadSome(started.out, result.out, 5ms);
        }
        if (err_open) {
            err_open = ReadSome(started.err, result.err, 5ms);
        }
    }
    CloseFd(started.out);
    CloseFd(started.err);
    const std::optional<int> status = Reap(started.pid, Left(deadline));
    if (!status) {
        KillAndReap(started.pid);
        ADD_FAILURE() << "listsort still ran after " << timeout.count() << " ms";
        return result;
    }
    result.status = *status;
    return result;
}

PipedChild::PipedChild(Environment environment, Stream in, bool non_blocking_input)
    : PipedChild(std::move(environment), in, non_blocking_input, -1)
{
}

PipedChild::PipedChild(Environment environment, int input)
    : PipedChild(std::move(environment), Stream::kClosed, false, input)
{
}

PipedChild::PipedChild(Environment environment, Stream in, bool non_blocking_input, int input)
{
    const Started started =
        StartListsort(environment, {in, Stream::kPipe, false, input, non_blocking_input});
    pid_ = started.pid;
    in_ = started.in;
    out_ = started.out;
}

PipedChild::~PipedChild()
{
    CloseFd(in_);
    CloseFd(out_);
    if (!status_) {
        KillAndReap(pid_);
    }
}

std::string PipedChild::ReadOutput(std::size_t bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (output_.size() < bytes && Clock::now() < deadline &&
           ReadSome(out_, output_, Left(deadline))) {
    }
    return output_;
}

void PipedChild::WriteInput(const std::string& bytes) const
{
    ASSERT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::optional<int> PipedChild::WaitForExit(std::chrono::milliseconds timeout)
{
    if (!status_) {
        status_ = Reap(pid_, timeout);
    }
    return status_;
}
