#pragma once

// What the wait puts back on the terminal, and the one function that puts it
// back: as a stop takes effect, as the wait ends (key_wait.cpp), and in the
// fatal signals' handler before the program dies of one (fatal_signals.h).
// Its own small state, zero until the wait begins, so that the program's
// file carries none of it; the handler reads nothing else.

#include <termios.h>

// From now on the terminal `fd` is put back in `modes`, once the wait has
// marked them changed; `pty_master` as terminal_modes.h says.
void KeepTerminalToPutBack(int fd, bool pty_master, const struct termios& modes);

// The modes put back from now on: those the terminal was found in after
// someone else had it. The handler never sees them half copied.
void KeepModesToPutBack(const struct termios& modes);

// Marked before the wait first changes the modes, so that a signal that
// comes as the change returns finds the terminal to put back; unmarked if the
// change failed.
void MarkModesChanged(bool changed);

// Asks the terminal to bracket pastes, once; marked first, so that it is
// taken back even if a signal comes as the request is written.
void BracketPastes();

// Takes back the request about pastes, and puts the modes back, where they
// were changed and the terminal is ours (not the shell's: a job in the
// background never touches it). Only what a signal handler may call.
void PutTerminalBack();
