#pragma once

// Console input on POSIX systems, standing in for the getch of the Windows C
// runtime, which these systems lack.

// Waits for one key press and returns its first byte, or -1 when standard
// input has ended or failed.
//
// Standard output is flushed first, so that everything written so far is on
// screen during the wait. On a terminal the key comes without echo and without
// Enter, and the whole of it is taken: the bytes of an escape sequence (arrow
// and function keys) or of a UTF-8 character are read too, so that none are
// left for the shell. Ctrl-C, Ctrl-Z, Ctrl-D and the like are keys like any
// other. The terminal is left as it was found, also when SIGTERM, SIGHUP,
// SIGINT or SIGQUIT ends the program during the wait. When standard input is
// not a terminal, one byte ends the wait. Leaves errno as it found it.
int getch();
