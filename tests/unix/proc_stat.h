#pragma once

// A process's state as the system shows it in /proc (Linux does; macOS and
// the BSDs do not).

#include <chrono>

#include <sys/types.h>

// Whether the system shows it: the tests that ask whether a process is
// stopped right now skip where it does not.
bool ProcessStatesVisible();

// Whether the process is stopped right now.
bool StoppedNow(pid_t pid);

// Whether the process has a controlling terminal right now.
bool HasControllingTerminal(pid_t pid);

// The processor time the process has used so far, in the system's and its
// own code together, to the system's clock tick.
std::chrono::milliseconds CpuTime(pid_t pid);
