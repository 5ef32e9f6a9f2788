#include "terminal_child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "job_shell.h"

namespace {

// Every descriptor below FD_SETSIZE taken, and room past it for the
// loader's libraries and the program's own.
constexpr rlim_t kDescriptorsNeeded = FD_SETSIZE + 64;

// In the child, just before exec: fills every descriptor below FD_SETSIZE
// that the program would not inherit (free, or closed on exec) with
// /dev/null.
void TakeLowDescriptors()
{
    // A user's usual soft limit is FD_SETSIZE itself, which would leave the
    // program no descriptor to load its libraries with: raised, within the
    // hard limit.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kDescriptorsNeeded) {
        limit.rlim_cur = std::min(kDescriptorsNeeded, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int null = open("/dev/null", O_RDONLY);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFD takes no third argument
        const int flags = fcntl(fd, F_GETFD);
        if (flags == -1 || (flags & FD_CLOEXEC) != 0) {
            dup2(null, fd);
        }
    }
}

// In the child after fork: a session of its own on the terminal `slave`,
// then listsort, as a job of a small shell where it is started as one.
// Standard output is `output`: `slave`, or another terminal's.
[[noreturn]] void StartInTerminal(char** environment, const TerminalStart& start, int slave,
                                  int output, int reports, int commands)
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
        dup2(stream == STDOUT_FILENO ? output : slave, stream);
    }
    close(slave);
    if (start.full_output) {
        Connect(STDOUT_FILENO, Stream::kDevFull, kNoPipe, false);
    }
    if (start.output_to_dev_tty) {
        const int tty = open("/dev/tty", O_WRONLY);
        dup2(tty, STDOUT_FILENO);
        close(tty);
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

bool DescriptorsPastSelect()
{
    struct rlimit limit {};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max >= kDescriptorsNeeded;
}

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

struct termios ModesOf(int fd)
{
    struct termios modes {};
    EXPECT_EQ(tcgetattr(fd, &modes), 0) << std::strerror(errno);
    return modes;
}

bool SameModes(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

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
    screen_master_ = master_;
    if (start.output_to_another_terminal && !OpenPseudoTerminal(screen_master_, other_slave_)) {
        return;
    }
    if (start.wrapper.empty()) {
        signals_.emplace();
        environment = signals_->Recording(std::move(environment));
    }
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
        StartInTerminal(block.data(), start, slave_, other_slave_ != -1 ? other_slave_ : slave_,
                        reports[1], commands[1]);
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
    // Whatever the test did, all the child started ends with it: the job in
    // its process group, and the session leader's own group, which holds
    // the wrapper's listsort too.
    if (pid_ > 0 && !status_) {
        if (job_ > 0 && job_ != pid_) {
            kill(-job_, SIGKILL);
            kill(job_, SIGKILL);
        }
        kill(-pid_, SIGKILL);
        KillAndReap(pid_);
    }
    CloseFd(reports_);
    CloseFd(commands_);
    if (screen_master_ != master_) {
        CloseFd(screen_master_);
    }
    CloseFd(other_slave_);
    CloseFd(master_);
    CloseFd(slave_);
}

std::string TerminalChild::ReadScreenUntil(const std::string& suffix,
                                           std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!EndsWith(screen_, suffix) && Clock::now() < deadline &&
           ReadSome(screen_master_, screen_, Left(deadline))) {
    }
    return screen_;
}

std::string TerminalChild::ReadScreenFor(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && ReadSome(screen_master_, screen_, Left(deadline))) {
    }
    return screen_;
}

void TerminalChild::Type(const std::string& bytes) const
{
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void TerminalChild::SetModes(const struct termios& modes) const
{
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0) << std::strerror(errno);
}

testing::AssertionResult TerminalChild::SignalsAsAtStart() const
{
    return signals_ ? signals_->SameAtExitAsAtStart() : testing::AssertionSuccess();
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

bool TerminalChild::SignalUnlessEnded(int signal_number) const
{
    if (kill(job_, signal_number) == 0) {
        return true;
    }
    EXPECT_EQ(errno, ESRCH) << std::strerror(errno);
    return false;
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
