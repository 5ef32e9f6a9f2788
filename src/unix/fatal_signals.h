#pragma once

// The signals that end the program, caught during the wait for a key so that
// the terminal goes back before the program dies of one: every catchable
// signal whose default action ends the process, but one that was ignored at
// start, which stays ignored. The handler puts back what it has been told of
// the terminal here, and no more: its own small state, which nothing else
// reads.

#include <csignal>

#include <termios.h>

// Catches the fatal signals. From now until ReleaseFatalSignals the handler
// puts the terminal `fd` back in `modes`, once the wait has marked them
// changed; `handed_between_jobs` as terminal_modes.h says.
void CatchFatalSignals(int fd, bool handed_between_jobs, const struct termios& modes);

// The modes the handler puts back from now on: those the terminal was found
// in after someone else had it. The handler never sees them half copied.
void KeepModesToPutBack(const struct termios& modes);

// Marked before the wait first changes the modes, so that a signal that
// comes as the change returns finds the terminal to put back; unmarked if the
// change failed.
void MarkModesChanged(bool changed);

// Asks the terminal to bracket pastes, once; marked first, so that the
// handler takes it back even if a signal comes as the request is written.
void BracketPastes();

// What the handler does before the program dies, for the wait to do when it
// stops or ends: takes back the request about pastes, and puts the modes
// back, where they were changed and the terminal is ours (not the shell's:
// a job in the background never touches it).
void PutTerminalBack();

// Blocks the fatal signals, as the wait does while it ends: a signal that
// comes then is taken by its previous action once the mask is put back.
void BlockFatalSignals();

// Gives each fatal signal its action from before CatchFatalSignals.
void ReleaseFatalSignals();
