#pragma once

// What every child the tests start shares: its environment, how it runs
// listsort, and how the test reads from it, waits for it and ends it. The
// children themselves: piped_child.h and terminal_child.h.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// The child's environment: exactly these "NAME=value" entries, so that no
// locale setting of the test's own leaks into it, and the sanitizers'
// settings of the test's own (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS).
// Each start takes a copy, which execve's pointers point into.
using Environment = std::vector<std::string>;

// The environment with a module of the tests' own preloaded (LD_PRELOAD) in
// place of some of the C library's functions; a sanitizer's runtime, which
// would insist on being loaded first, is told to let it be.
Environment WithPreloaded(Environment environment, const char* module);

// The environment with AddressSanitizer's options for the run: these, then
// the test's own.
Environment WithSanitizerOptions(Environment environment, const std::string& options);

// The path of the listsort under test: the one this build made, or the one
// LISTSORT_UNDER_TEST names.
const char* ListsortPath();

// Whether a wait status says the process exited with the code.
testing::AssertionResult ExitedWith(int status, int code);

bool EndsWith(std::string_view text, std::string_view suffix);

// How one of the child's standard streams is connected.
enum class Stream {
    kPipe,     // to the test, which reads or writes it
    kDevNull,  // /dev/null
    kDevFull,  // /dev/full: every write fails with ENOSPC
    kClosed,   // no descriptor at all
};

// A pipe's two ends: [0] to read, [1] to write; -1 when not open.
using Pipe = std::array<int, 2>;
constexpr Pipe kNoPipe = {-1, -1};

// The environment as execve takes it: pointers into `entries`, which must
// outlive it.
std::vector<char*> EnvironmentBlock(Environment& entries);

// In the child after fork: runs listsort, under the wrapper if there is
// one, or dies trying.
[[noreturn]] void ExecListsort(char** environment, std::vector<std::string> wrapper = {});

// In the child after fork: blocks the signals, as a parent may leave them.
void Block(const std::vector<int>& signals);

// In the child after fork: connects descriptor `fd` as `how` says, using the
// child's end of `pipe_ends` for a pipe.
void Connect(int fd, Stream how, const Pipe& pipe_ends, bool child_reads);

// Both ends close-on-exec.
void MakePipe(Pipe& ends);
void CloseFd(int& fd);

// Reads what is ready on `fd` into `into`, waiting at most `timeout`.
// Returns false at end of file or error.
bool ReadSome(int fd, std::string& into, std::chrono::milliseconds timeout);

// Reads exactly `size` bytes into `into` within the timeout.
bool ReadExactly(int fd, void* into, std::size_t size, std::chrono::milliseconds timeout);

// What is left of the time until the deadline, never less than nothing.
std::chrono::milliseconds Left(Clock::time_point deadline);

// The wait status of the child once it has ended, or nothing if it still
// runs after the timeout.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout);
void KillAndReap(pid_t pid);
