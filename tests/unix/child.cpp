#include "child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// A pipe's two ends: [0] to read, [1] to write; -1 when not open.
using Pipe = std::array<int, 2>;
constexpr Pipe kNoPipe = {-1, -1};

// The environment as execve takes it: pointers into `entries`, which must
// outlive it.
std::vector<char*> EnvironmentBlock(Environment& entries)
{
    std::vector<char*> block(entries.size() + 1, nullptr);
    std::transform(entries.begin(), entries.end(), block.begin(),
                   [](std::string& entry) { return entry.data(); });
    return block;
}

// In the child after fork: runs listsort or dies trying. Only
// async-signal-safe calls from here on.
[[noreturn]] void ExecListsort(char** environment)
{
    // SIGQUIT would otherwise leave a core file behind.
    const struct rlimit no_core {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    std::string name = "listsort";
    std::array<char*, 2> argv = {name.data(), nullptr};
    execve(ListsortPath(), argv.data(), environment);
    _exit(127);
}

// In the child after fork: connects descriptor `fd` as `how` says, using the
// child's end of `pipe_ends` for a pipe.
void Connect(int fd, Stream how, const Pipe& pipe_ends, bool child_reads)
{
    switch (how) {
        case Stream::kPipe:
            dup2(pipe_ends[child_reads ? 0 : 1], fd);
            break;
        case Stream::kDevNull:
        case Stream::kDevFull: {
            const int opened = open(how == Stream::kDevNull ? "/dev/null" : "/dev/full", O_RDWR);
            dup2(opened, fd);
            close(opened);
            break;
        }
        case Stream::kClosed:
            close(fd);
            break;
    }
}

void MakePipe(Pipe& ends)
{
    ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0) << std::strerror(errno);
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Reads what is ready on `fd` into `into`, waiting at most `timeout`.
// Returns false at end of file or error.
bool ReadSome(int fd, std::string& into, std::chrono::milliseconds timeout)
{
    pollfd ready{fd, POLLIN, 0};
    const int count = poll(&ready, 1, static_cast<int>(timeout.count()));
    if (count <= 0) {
        return count == 0;
    }
    std::array<char, 4096> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
        return false;
    }
    into.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

std::chrono::milliseconds Left(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

const char* ListsortPath()
{
    return LISTSORT_PATH;
}

bool LocaleInstalled(const char* name)
{
    const locale_t no_locale{};
    const locale_t loaded = newlocale(LC_ALL_MASK, name, no_locale);
    if (loaded == no_locale) {
        return false;
    }
    freelocale(loaded);
    return true;
}

testing::AssertionResult ExitedWith(int status, int code)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == code) {
        return testing::AssertionSuccess();
    }
    if (WIFSIGNALED(status)) {
        return testing::AssertionFailure() << "killed by signal " << WTERMSIG(status);
    }
    return testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
}

bool SameModes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

Exit RunListsort(Environment environment, Stream in, Stream out, std::chrono::milliseconds timeout)
{
    Pipe in_pipe = kNoPipe;
    Pipe out_pipe = kNoPipe;
    Pipe err_pipe = kNoPipe;
    if (in == Stream::kPipe) {
        MakePipe(in_pipe);
    }
    if (out == Stream::kPipe) {
        MakePipe(out_pipe);
    }
    MakePipe(err_pipe);
    std::vector<char*> block = EnvironmentBlock(environment);

    const pid_t pid = fork();
    if (pid == 0) {
        Connect(STDIN_FILENO, in, in_pipe, true);
        Connect(STDOUT_FILENO, out, out_pipe, false);
        dup2(err_pipe[1], STDERR_FILENO);
        ExecListsort(block.data());
    }
    CloseFd(in_pipe[0]);
    CloseFd(out_pipe[1]);
    CloseFd(err_pipe[1]);
    // An input pipe with nothing in it and its write end closed: end of input.
    CloseFd(in_pipe[1]);

    Exit result;
    const auto deadline = Clock::now() + timeout;
    bool out_open = out_pipe[0] >= 0;
    bool err_open = true;
    while ((out_open || err_open) && Clock::now() < deadline) {
        if (out_open) {
            out_open = ReadSome(out_pipe[0], result.out, 5ms);
        }
        if (err_open) {
            err_open = ReadSome(err_pipe[0], result.err, 5ms);
        }
    }
    CloseFd(out_pipe[0]);
    CloseFd(err_pipe[0]);
    const std::optional<int> status = Reap(pid, Left(deadline));
    if (!status) {
        KillAndReap(pid);
        ADD_FAILURE() << "listsort still ran after " << timeout.count() << " ms";
        return result;
    }
    result.status = *status;
    return result;
}

PipedChild::PipedChild(Environment environment, Stream in)
{
    Pipe in_pipe = kNoPipe;
    Pipe out_pipe = kNoPipe;
    if (in == Stream::kPipe) {
        MakePipe(in_pipe);
    }
    MakePipe(out_pipe);
    std::vector<char*> block = EnvironmentBlock(environment);

    pid_ = fork();
    if (pid_ == 0) {
        Connect(STDIN_FILENO, in, in_pipe, true);
        Connect(STDOUT_FILENO, Stream::kPipe, out_pipe, false);
        ExecListsort(block.data());
    }
    CloseFd(in_pipe[0]);
    CloseFd(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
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

TerminalChild::TerminalChild(Environment environment, int ignored)
{
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    initial_modes_ = Modes();
    std::vector<char*> block = EnvironmentBlock(environment);

    pid_ = fork();
    if (pid_ == 0) {
        // A session of its own with the terminal as its controlling terminal
        // and as its standard streams, as a shell in a terminal window has.
        const int slave = dup(slave_);
        close(slave_);
        login_tty(slave);
        if (ignored != 0) {
            static_cast<void>(signal(ignored, SIG_IGN));
        }
        ExecListsort(block.data());
    }
    // The test keeps its own descriptor of the terminal to look at its modes.
}

TerminalChild::~TerminalChild()
{
    if (pid_ > 0 && !status_) {
        KillAndReap(pid_);
    }
    CloseFd(master_);
    CloseFd(slave_);
}

std::string TerminalChild::ReadScreenUntil(const std::string& suffix,
                                           std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    auto done = [&] {
        return screen_.size() >= suffix.size() &&
               screen_.compare(screen_.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    while (!done() && Clock::now() < deadline && ReadSome(master_, screen_, Left(deadline))) {
    }
    return screen_;
}

std::string TerminalChild::ReadScreenFor(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && ReadSome(master_, screen_, Left(deadline))) {
    }
    return screen_;
}

void TerminalChild::Type(const std::string& bytes) const
{
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct termios TerminalChild::Modes() const
{
    struct termios modes {};
    EXPECT_EQ(tcgetattr(slave_, &modes), 0) << std::strerror(errno);
    return modes;
}

std::string TerminalChild::NextLineForShell() const
{
    Type("\n");
    // In canonical mode a read returns one whole line.
    std::string line;
    ReadSome(slave_, line, 2s);
    return line;
}

void TerminalChild::Signal(int signal_number) const
{
    ASSERT_EQ(kill(pid_, signal_number), 0) << std::strerror(errno);
}

std::optional<int> TerminalChild::WaitForExit(std::chrono::milliseconds timeout)
{
    if (!status_) {
        status_ = Reap(pid_, timeout);
    }
    return status_;
}
