#pragma once

// Console input on POSIX systems, standing in for the getch of the Windows C
// runtime, which these systems lack.

// Waits for one key press and returns its first byte, or -1 when standard
// input has ended or failed.
//
// Standard output is flushed first, so that everything written so far is on
// screen during the wait. On a terminal the key comes without echo and without
// Enter, and the whole of it is taken: the bytes of an escape sequence (arrow
// and function keys, with Alt too) or of a character of the user's character
// set, as the C library's multibyte rules for the user's locale delimit it,
// are read too, so that none are left for the shell. Ctrl-C, Ctrl-Z, Ctrl-D
// and the like are keys like any other.
//
// The terminal is left as it was found, also when a signal ends the program
// during the wait (every catchable signal whose default action ends it; one
// that was ignored at start stays ignored). Stopped (SIGTSTP), the program
// first puts the terminal back; continued, or not stopped at all because its
// process group is orphaned, it makes it raw again, and the modes it then
// found are those it leaves at the end. Outside the terminal's foreground
// process group it never changes the terminal's modes, whatever SIGTTOU's
// disposition: a background job stops on the terminal and can still be
// killed, and one that cannot read it (SIGTTIN ignored) ends the wait as at
// the end of input. A non-blocking descriptor is waited on and keeps its
// flags. When standard input is not a terminal, one byte ends the wait.
// Leaves errno as it found it.
//
// terminal_modes.h holds the terminal raw and gives it back; key_reader.h
// says where a key ends.
int getch();
