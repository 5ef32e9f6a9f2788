#pragma once

// The signals that end the program, caught during the wait for a key so that
// the terminal goes back before the program dies of one: every catchable
// signal whose default action ends the process, but one that was ignored at
// start, which stays ignored. The handler puts the terminal back
// (terminal_restore.h), then dies of the signal as the program would have
// without the wait: it catches, releases and raises again, and no more.

// Catches the fatal signals: from now until ReleaseFatalSignals, one of them
// puts the terminal back before it ends the program.
void CatchFatalSignals();

// Blocks the fatal signals, as the wait does while it ends: a signal that
// comes then is taken by its previous action once the mask is put back.
void BlockFatalSignals();

// Gives each fatal signal its action from before CatchFatalSignals.
void ReleaseFatalSignals();
