#include "child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "user_locale.h"

// The environment of the tests' own process, which POSIX leaves each
// program to declare.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-redundant-declaration)
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A pipe's two ends: [0] to read, [1] to write; -1 when not open.
using Pipe = std::array<int, 2>;
constexpr Pipe kNoPipe = {-1, -1};

// The environment as execve takes it: pointers into `entries`, which must
// outlive it.
std::vector<char*> EnvironmentBlock(Environment& entries)
{
    // A sanitizer build's program reads its settings, leak suppressions
    // among them, from these.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    // Under an emulator, its settings (qemu-user's QEMU_LD_PREFIX, the
    // target's root, say) reach the emulator that runs the program. The
    // environment is a C array that ends at a null pointer.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).substr(0, 5) == "QEMU_") {
            entries.emplace_back(*entry);
        }
    }
    std::vector<char*> block(entries.size() + 1, nullptr);
    std::transform(entries.begin(), entries.end(), block.begin(),
                   [](std::string& entry) { return entry.data(); });
    return block;
}

// In the child after fork: runs listsort, under the wrapper if there is
// one, or dies trying.
[[noreturn]] void ExecListsort(char** environment, std::vector<std::string> wrapper = {})
{
    // SIGQUIT would otherwise leave a core file behind.
    const struct rlimit no_core {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &no_core);
    const bool wrapped = !wrapper.empty();
    std::vector<std::string> arguments = std::move(wrapper);
    arguments.emplace_back(wrapped ? ListsortPath() : "listsort");
    std::vector<char*> argv(arguments.size() + 1, nullptr);
    std::transform(arguments.begin(), arguments.end(), argv.begin(),
                   [](std::string& argument) { return argument.data(); });
    execve(wrapped ? argv.front() : ListsortPath(), argv.data(), environment);
    _exit(127);
}

// In the child after fork: blocks the signals, as a parent may leave them.
void Block(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : signals) {
        sigaddset(&set, signal_number);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

// In the child, just before exec: fills every descriptor below FD_SETSIZE
// that the program would not inherit (free, or closed on exec) with
// /dev/null.
void TakeLowDescriptors()
{
    const int null = open("/dev/null", O_RDONLY);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFD takes no third argument
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1 || (flags & FD_CLOEXEC) != 0) {
            dup2(null, fd);
        }
    }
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
    // Not pipe2, which macOS lacks; the tests start no thread that could
    // fork in between.
    ASSERT_EQ(pipe(ends.data()), 0) << std::strerror(errno);
    for (const int end : ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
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

bool OpenPseudoTerminal(int& master, int& slave)
{
    // POSIX's own calls: openpty is in a different header on each system.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        CloseFd(master);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

bool ProcessStatesVisible()
{
    return access("/proc/self/stat", R_OK) == 0;
}

bool DiskFullDeviceExists()
{
    return access("/dev/full", W_OK) == 0;
}

const char* ListsortPath()
{
    // The same tests try an installed or unpacked listsort.
    const char* chosen = std::getenv("LISTSORT_UNDER_TEST");
    return chosen != nullptr && *chosen != '\0' ? chosen : LISTSORT_PATH;
}

bool UnderValgrind()
{
    return std::getenv("LISTSORT_UNDER_VALGRIND") != nullptr;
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

std::optional<std::string> NoConverter(const char* from, const char* to)
{
    const iconv_t converter = iconv_open(to, from);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::string why =
            std::string("iconv has no converter from ") + from + " to " + to + " here";
        // Where the run has them all, as a target root given its C
        // library's converters, a test that would skip fails instead.
        if (const char* expect = std::getenv("LISTSORT_EXPECT_CONVERTERS");
            expect != nullptr && *expect != '\0') {
            ADD_FAILURE() << why << ", where LISTSORT_EXPECT_CONVERTERS says it has";
        }
        return why;
    }
    iconv_close(converter);
    return std::nullopt;
}

namespace {

// The character set of the named locale, or nothing where it cannot be
// loaded.
std::optional<std::string> CharsetOfLocale(const char* locale)
{
    const locale_t loaded = newlocale(LC_CTYPE_MASK, locale, locale_t{});
    if (loaded == locale_t{}) {
        return std::nullopt;
    }
    std::string charset = CharsetOf(loaded);
    freelocale(loaded);
    return charset;
}

}  // namespace

std::optional<std::string> NoConverterFor(const char* locale)
{
    const std::optional<std::string> charset = CharsetOfLocale(locale);
    // glibc reads UTF-8 and ASCII by code of its own, with no converter.
    if (!charset || *charset == "UTF-8" || *charset == "ANSI_X3.4-1968") {
        return std::nullopt;
    }
    return NoConverter(charset->c_str(), "UTF-8");
}

std::optional<std::string> NoConverterInto(const char* locale)
{
    const std::optional<std::string> charset = CharsetOfLocale(locale);
    // The program writes UTF-8 from its own table, Windows-1251 as it is,
    // and every other from that UTF-8.
    if (!charset || *charset == "UTF-8" || *charset == "CP1251") {
        return std::nullopt;
    }
    return NoConverter("UTF-8", charset->c_str());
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

Started StartListsort(Environment& environment, const Streams& streams)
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
        ExecListsort(block.data());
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

Environment WithPreloaded(Environment environment, const char* module)
{
    std::string asan_options = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* own = std::getenv("ASAN_OPTIONS"); own != nullptr) {
        asan_options += std::string(":") + own;
    }
    // Under qemu-user, the module is the target's: the emulator hands it to
    // the program, and the build machine's programs that start it (the
    // script, the emulator) never see it.
    const char* preload = LISTSORT_EMULATED ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=";
    environment.push_back(preload + std::string(module));
    environment.push_back(asan_options);
    return environment;
}

Exit RunListsort(Environment environment, Stream in, Stream out, std::chrono::milliseconds timeout)
{
    Started started = StartListsort(environment, {in, out, true});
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

namespace {

// The shell's commands, and its answer to each: `fg`, `bg`, and a line read
// at its prompt, which it answers with the line.
constexpr char kForeground = 'f';
constexpr char kBackground = 'b';
constexpr char kReadALine = 'r';
constexpr char kDone = '.';

// In the shell: carries out the command for the job, and answers it. `fg`
// first sets the modes `own_modes` points to, where the shell has them to put
// back. Both continue the job only where it is stopped, as bash does: a job
// that runs in the background gets the terminal with no signal at all.
void Carry(char command, pid_t job, bool stopped, const struct termios* own_modes, int commands)
{
    std::string answer(1, kDone);
    if (command == kForeground) {
        if (own_modes != nullptr) {
            tcsetattr(STDIN_FILENO, TCSANOW, own_modes);
        }
        tcsetpgrp(STDIN_FILENO, job);
        if (stopped) {
            kill(-job, SIGCONT);
        }
    } else if (command == kBackground) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        if (stopped) {
            kill(-job, SIGCONT);
        }
    } else if (command == kReadALine) {
        answer.clear();
        char byte = 0;
        while (answer.empty() || answer.back() != '\n') {
            const ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got == 1) {
                answer += byte;
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        answer += kDone;
    }
    if (write(commands, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        _exit(1);
    }
}

// In the shell: starts listsort as a job in a process group of its own, in
// the foreground or the background.
pid_t StartJob(char** environment, const TerminalStart& start)
{
    const bool foreground = start.job == Job::kForeground;
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(STDIN_FILENO, getpid());
        }
        for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
            static_cast<void>(signal(stop, SIG_DFL));
        }
        for (const int ignored : start.ignored) {
            static_cast<void>(signal(ignored, SIG_IGN));
        }
        Block(start.blocked);
        ExecListsort(environment, start.wrapper);
    }
    // Both sides set the group, so that it is set whichever runs first.
    setpgid(job, job);
    if (foreground) {
        tcsetpgrp(STDIN_FILENO, job);
    }
    return job;
}

// In the shell: writes each change of the job's state since the last call
// to `reports`, as waitpid gives it, and keeps whether it is stopped; true
// once the job has ended.
bool ReportChanges(pid_t job, int reports, bool& stopped)
{
    int status = 0;
    pid_t changed = 0;
    while ((changed = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
        if (write(reports, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {
            _exit(1);
        }
        stopped = WIFSTOPPED(status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return true;
        }
    }
    if (changed == -1 && errno != EINTR) {
        _exit(1);
    }
    return false;
}

// In the child after fork, as the shell of a new session on the terminal:
// starts listsort as a job in a process group of its own, in the foreground
// or the background, writes its pid to `reports`, then each change of its
// state as waitpid reports it, until it ends, carrying out the commands that
// come meanwhile on `commands`; then takes the terminal back.
[[noreturn]] void RunAsJob(char** environment, const TerminalStart& start, int reports,
                           int commands)
{
    // An interactive shell is not stopped by its own terminal.
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        static_cast<void>(signal(stop, SIG_IGN));
    }
    struct termios shell_modes {};
    tcgetattr(STDIN_FILENO, &shell_modes);
    if (start.line_editor_modes) {
        struct termios editor = shell_modes;
        editor.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &editor);
    }
    const pid_t job = StartJob(environment, start);
    if (write(reports, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
        _exit(1);
    }
    bool stopped = false;
    for (bool ended = false; !ended;) {
        // Every change of the job's state so far, then a command, or a few
        // milliseconds.
        ended = ReportChanges(job, reports, stopped);
        pollfd command{commands, POLLIN, 0};
        char what = 0;
        if (!ended && poll(&command, 1, 2) == 1 && read(commands, &what, 1) == 1) {
            Carry(what, job, stopped, start.line_editor_modes ? &shell_modes : nullptr, commands);
        }
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    _exit(0);
}

// Reads exactly `size` bytes into `into` within the timeout.
bool ReadExactly(int fd, void* into, std::size_t size, std::chrono::milliseconds timeout)
{
    std::string got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < size && Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(Left(deadline).count())) <= 0) {
            continue;
        }
        std::array<char, sizeof(int)> buffer{};
        const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), size - got.size()));
        if (n <= 0) {
            return false;
        }
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (got.size() != size) {
        return false;
    }
    std::memcpy(into, got.data(), size);
    return true;
}

// In the child after fork: a session of its own on the terminal `slave`,
// then listsort, as a job of a small shell where it is started as one.
[[noreturn]] void StartInTerminal(char** environment, const TerminalStart& start, int slave,
                                  int reports, int commands)
{
    // A session of its own with the terminal as its controlling terminal
    // (unless started without one) and as its standard streams, as a shell
    // in a terminal window has.
    // The streams share their open file with the test's descriptor, so
    // the test sees their flags too.
    setsid();
    if (start.controlling_terminal) {
        ioctl(slave, TIOCSCTTY, 0);
    }
    if (start.non_blocking) {
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    }
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        dup2(slave, stream);
    }
    close(slave);
    if (start.full_output) {
        Connect(STDOUT_FILENO, Stream::kDevFull, kNoPipe, false);
    }
    if (start.job != Job::kSessionLeader) {
        RunAsJob(environment, start, reports, commands);
    }
    for (const int ignored : start.ignored) {
        static_cast<void>(signal(ignored, SIG_IGN));
    }
    if (start.low_descriptors_taken) {
        TakeLowDescriptors();
    }
    Block(start.blocked);
    ExecListsort(environment, start.wrapper);
}

}  // namespace

TerminalChild::TerminalChild(Environment environment, const TerminalStart& start)
{
    if (!OpenPseudoTerminal(master_, slave_)) {
        return;
    }
    if (start.input_flags != 0) {
        struct termios modes = Modes();
        modes.c_iflag |= start.input_flags;
        SetModes(modes);
    }
    initial_modes_ = Modes();
    std::vector<char*> block = EnvironmentBlock(environment);
    Pipe reports = kNoPipe;
    std::array<int, 2> commands = {-1, -1};
    if (start.job != Job::kSessionLeader) {
        MakePipe(reports);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands.data()), 0)
            << std::strerror(errno);
    }

    pid_ = fork();
    if (pid_ == 0) {
        StartInTerminal(block.data(), start, slave_, reports[1], commands[1]);
    }
    // The test keeps its own descriptor of the terminal to look at its modes.
    job_ = pid_;
    if (start.job != Job::kSessionLeader) {
        CloseFd(reports[1]);
        CloseFd(commands[1]);
        reports_ = reports[0];
        commands_ = commands[0];
        if (!ReadExactly(reports_, &job_, sizeof job_, 5s)) {
            ADD_FAILURE() << "the shell did not start the job";
            job_ = -1;
        }
    }
}

TerminalChild::~TerminalChild()
{
    if (pid_ > 0 && !status_) {
        if (job_ > 0 && job_ != pid_) {
            kill(job_, SIGKILL);
        }
        KillAndReap(pid_);
    }
    CloseFd(reports_);
    CloseFd(commands_);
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

void TerminalChild::SetModes(const struct termios& modes) const
{
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0) << std::strerror(errno);
}

int TerminalChild::StatusFlags() const
{
    return fcntl(slave_, F_GETFL);
}

std::string TerminalChild::NextLineForShell() const
{
    Type("\n");
    // In canonical mode a read returns at most one line. Bytes that came in
    // raw mode before it are a read of their own.
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while ((line.empty() || line.back() != '\n') && Clock::now() < deadline &&
           ReadSome(slave_, line, Left(deadline))) {
    }
    return line;
}

void TerminalChild::Signal(int signal_number) const
{
    ASSERT_EQ(kill(job_, signal_number), 0) << std::strerror(errno);
}

void TerminalChild::SignalGroup(int signal_number) const
{
    ASSERT_EQ(kill(-getpgid(job_), signal_number), 0) << std::strerror(errno);
}

void TerminalChild::Record(int status)
{
    if (WIFSTOPPED(status)) {
        ++stops_;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        status_ = status;
        // The shell ends right after it has reported the job's end.
        if (!Reap(pid_, 5s)) {
            KillAndReap(pid_);
        }
    }
}

std::optional<int> TerminalChild::NextReport(std::chrono::milliseconds timeout)
{
    int status = 0;
    if (status_ || reports_ < 0 || !ReadExactly(reports_, &status, sizeof status, timeout)) {
        return std::nullopt;
    }
    Record(status);
    return status;
}

std::optional<int> TerminalChild::WaitForExit(std::chrono::milliseconds timeout)
{
    if (reports_ < 0) {
        if (!status_) {
            status_ = Reap(pid_, timeout);
        }
        return status_;
    }
    const auto deadline = Clock::now() + timeout;
    while (!status_ && NextReport(Left(deadline))) {
    }
    return status_;
}

std::optional<int> TerminalChild::WaitForStop(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<int> status = NextReport(Left(deadline))) {
        if (WIFSTOPPED(*status)) {
            return WSTOPSIG(*status);
        }
    }
    return std::nullopt;
}

bool TerminalChild::WaitForContinue(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (const std::optional<int> status = NextReport(Left(deadline))) {
        if (WIFCONTINUED(*status)) {
            return true;
        }
    }
    return false;
}

int TerminalChild::StopsSoFar()
{
    while (NextReport(1ms)) {
    }
    return stops_;
}

std::string TerminalChild::Command(char command) const
{
    std::string answer;
    if (commands_ < 0) {
        ADD_FAILURE() << "no shell to command";
        return answer;
    }
    EXPECT_EQ(write(commands_, &command, 1), 1) << std::strerror(errno);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((answer.empty() || answer.back() != kDone) && Clock::now() < deadline &&
           ReadSome(commands_, answer, Left(deadline))) {
    }
    EXPECT_TRUE(!answer.empty() && answer.back() == kDone) << "the shell did not do it in time";
    if (!answer.empty() && answer.back() == kDone) {
        answer.pop_back();
    }
    return answer;
}

void TerminalChild::Foreground() const
{
    static_cast<void>(Command(kForeground));
}

void TerminalChild::Background() const
{
    static_cast<void>(Command(kBackground));
}

std::string TerminalChild::ShellReadsALine() const
{
    return Command(kReadALine);
}

namespace {

// The fields of /proc/PID/stat that follow the command's name, which is in
// parentheses and may hold spaces of its own: the state first, then the
// parent, the process group, the session and the controlling terminal.
// Nothing where the process is gone.
std::vector<std::string> StatFieldsAfterName(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int stat = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return {};
    }
    std::string line;
    ReadSome(stat, line, 0ms);
    close(stat);
    const std::size_t after_name = line.rfind(") ");
    std::vector<std::string> fields;
    if (after_name == std::string::npos) {
        return fields;
    }
    std::istringstream rest(line.substr(after_name + 2));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

bool TerminalChild::StoppedNow() const
{
    const std::vector<std::string> fields = StatFieldsAfterName(job_);
    return !fields.empty() && fields.front() == "T";
}

bool TerminalChild::HasControllingTerminal() const
{
    constexpr std::size_t kTerminal = 4;
    const std::vector<std::string> fields = StatFieldsAfterName(job_);
    return fields.size() > kTerminal && fields.at(kTerminal) != "0";
}
