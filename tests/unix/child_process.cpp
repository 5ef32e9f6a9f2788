#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment of the tests' own process, which POSIX leaves each
// program to declare.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-redundant-declaration)
extern char** environ;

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

void ExecListsort(char** environment, std::vector<std::string> wrapper)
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

void Block(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : signals) {
        sigaddset(&set, signal_number);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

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

const char* ListsortPath()
{
    // The same tests try an installed or unpacked listsort.
    const char* chosen = std::getenv("LISTSORT_UNDER_TEST");
    return chosen != nullptr && *chosen != '\0' ? chosen : LISTSORT_PATH;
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

namespace {

// The environment's entry that begins with `name` ("NAME="), or nothing.
std::string* EntryNamed(Environment& environment, const std::string& name)
{
    const auto entry =
        std::find_if(environment.begin(), environment.end(),
                     [&name](const std::string& each) { return each.rfind(name, 0) == 0; });
    return entry != environment.end() ? &*entry : nullptr;
}

// Adds the item to the list, separated by colons, of the entry `name`, made
// where there is none.
void AddToList(Environment& environment, const std::string& name, const std::string& item)
{
    if (std::string* entry = EntryNamed(environment, name)) {
        *entry += ":" + item;
    } else {
        environment.push_back(name + item);
    }
}

}  // namespace

Environment WithSanitizerOptions(Environment environment, const std::string& options)
{
    // The first entry of a name is the one that counts, and the test's own
    // come after (EnvironmentBlock): these go on a copy of the test's own.
    const std::string name = "ASAN_OPTIONS=";
    const char* own = std::getenv("ASAN_OPTIONS");
    if (own != nullptr && EntryNamed(environment, name) == nullptr) {
        AddToList(environment, name, own);
    }
    AddToList(environment, name, options);
    return environment;
}

Environment WithPreloaded(Environment environment, const char* module)
{
    // Under qemu-user, the module is the target's: the emulator hands it to
    // the program, and the build machine's programs that start it (the
    // script, the emulator) never see it.
    AddToList(environment, LISTSORT_EMULATED ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=", module);
    return WithSanitizerOptions(std::move(environment), "verify_asan_link_order=0");
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
