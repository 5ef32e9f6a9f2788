#pragma once

// The terminal's modes as the key wait sets them, and the requests about
// pastes it writes: functions of a descriptor and a termios alone, which the
// wait (key_wait.cpp) and the putting back (terminal_restore.cpp), in the
// fatal signals' handler too, share. What the handler calls (SetModes,
// ShellHasTheTerminal, StopBracketingPastes) calls only what a signal
// handler may.

#include <termios.h>

// Raw mode made from `modes`: every byte reaches read() as it is typed, with
// no echo, no line editing and no signals from the keyboard. Output settings
// stay as they are.
struct termios RawFrom(const struct termios& modes);

// Whether the modes are still the wait's own: nobody has put the terminal
// back to cooked mode since.
bool StillRaw(const struct termios& modes);

// The terminal's modes, read and set, each call made again when a signal
// interrupts it.
bool GetModes(int fd, struct termios& modes);
bool SetModes(int fd, const struct termios& modes);

// Whether `fd` is the master side of a pseudo-terminal (`listsort
// <&MASTER`), whose modes are the other side's, and so is its foreground
// process group: a terminal no job control hands from job to job.
bool IsPseudoTerminalMaster(int fd);

// Whether another process group has the terminal: the shell, while we are a
// job in the background. Setting the modes then would stop us (SIGTTOU), or,
// with SIGTTOU ignored or blocked, change them under the shell. A terminal
// that is not our controlling terminal has no foreground group for us
// (tcgetpgrp fails), and a pseudo-terminal's master side is no job's: those
// are always ours to set and to put back.
bool ShellHasTheTerminal(int fd, bool pty_master);

// Whether pastes may be bracketed while the terminal `fd` is raw: the
// program writes to the very terminal it reads (not to a file or a pipe, nor
// to a pseudo-terminal's other side), by its own name or as /dev/tty, and
// TERM names one that understands escape sequences (Emacs' shell says
// "dumb", and shows them as text).
bool MayBracketPastes(int fd);

// Ask the terminal to mark the start and the end of each paste (ESC [ 200 ~
// and ESC [ 201 ~), and take that back, written to standard output as line
// editors write them while they read.
void AskToBracketPastes();
void StopBracketingPastes();
