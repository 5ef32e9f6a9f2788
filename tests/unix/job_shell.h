#pragma once

// The small shell that runs listsort as a job in its terminal
// (terminal_child.h): it leads the terminal's session, puts the job in a
// process group of its own, reports each change of its state as waitpid
// gives it to a shell, and carries out the test's commands.

#include "terminal_child.h"

// The shell's commands, and its answer to each: `fg`, `bg`, and a line read
// at its prompt, which it answers with the line.
constexpr char kForeground = 'f';
constexpr char kBackground = 'b';
constexpr char kReadALine = 'r';
constexpr char kDone = '.';

// In the child after fork, as the shell of a new session on the terminal:
// starts listsort as a job in a process group of its own, in the foreground
// or the background, writes its pid to `reports`, then each change of its
// state as waitpid reports it, until it ends, carrying out the commands that
// come meanwhile on `commands`; then takes the terminal back.
[[noreturn]] void RunAsJob(char** environment, const TerminalStart& start, int reports,
                           int commands);
