#pragma once

// The terminal held raw for the wait for a key, and always given back.

#include "key_reader.h"

// Makes the terminal `fd` raw: every byte reaches read() as it is typed, with
// no echo, no line editing and no signals from the keyboard; output settings
// stay as they are. False, with nothing changed, when `fd` is no terminal or
// its modes cannot be set.
//
// Until DisableRawMode, the program keeps the terminal as the user expects:
// a signal that ends the program puts the terminal back first (every
// catchable one whose default action ends it; one that was ignored at start
// stays ignored). Stopped (SIGTSTP), the program first puts the terminal
// back; continued, or not stopped at all (an orphaned process group), it
// makes it raw again, and the modes it then found are those it leaves at the
// end. Outside the terminal's foreground process group it never changes the
// terminal's modes: a background job stops on the terminal as usual, or,
// when SIGTTOU cannot stop it, leaves the terminal to the shell until it is
// brought to the foreground. job_control.h says how.
bool EnableRawMode(int fd);

// What the key reader watches beside the terminal while it is held raw.
Watches RawModeWatches();

// Puts the terminal back in the modes it was found in (or those set while the
// program was stopped), and the signals' actions as they were.
void DisableRawMode();
