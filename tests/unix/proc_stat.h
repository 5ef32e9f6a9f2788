#pragma once

// A process's state as the system shows it in /proc (Linux does; macOS and
// the BSDs do not).

#include <sys/types.h>

// Whether the system shows it: the tests that ask whether a process is
// stopped right now skip where it does not.
bool ProcessStatesVisible();

// Whether the process is stopped right now.
bool StoppedNow(pid_t pid);

// Whether the process has a controlling terminal right now.
bool HasControllingTerminal(pid_t pid);
