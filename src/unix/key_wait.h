#pragma once

// The wait for a key on a terminal, as one unit: the terminal held raw and
// always given back (terminal_modes.h, terminal_restore.h, fatal_signals.h),
// the stops and continues meanwhile (job_control.h), and the key read whole
// (key_decoder.h) from the terminal in the terminal's locale, by the wait's
// loop (key_wait_loop.h).

#include <optional>

// Waits for one key on the terminal `fd`, in raw mode: every byte reaches the
// wait as it is typed, with no echo, no line editing and no signals from the
// keyboard; output settings stay as they are. Returns the key's first byte,
// or kEndOfInput; nothing, with nothing changed, when `fd` is no terminal or
// its modes cannot be set.
//
// Throughout, the program keeps the terminal as the user expects:
// - a signal that ends the program puts the terminal back first (every
//   catchable one whose default action ends it; one that was ignored at
//   start stays ignored);
// - stopped by a stop signal sent to it (SIGTSTP, SIGTTIN or SIGTTOU, as
//   `kill -TTIN %1` sends one), the program first puts the terminal back;
//   continued, or not stopped at all (an orphaned process group), it makes
//   it raw again, and the modes it then found are those it leaves at the
//   end. A
//   stop asked for while a key is being taken (a paste, a terminal's reply,
//   a click) takes effect once that key is whole, so that none of it is
//   left for the shell; stopped then, the wait waits for a key again after
//   it is continued;
// - outside the terminal's foreground process group it never changes the
//   terminal's modes: a background job stops on the terminal as usual, or,
//   when SIGTTOU cannot stop it, leaves the terminal to the shell until it
//   is brought to the foreground. The modes it puts back are those the
//   terminal had when the program got it in the foreground, never a line
//   editor's left on it while the job was started in the background.
std::optional<int> WaitForKeyOnTerminal(int fd);

// Waits as long as it takes for one byte on `fd` and returns it, or
// kEndOfInput: standard input that is no terminal, by the same loop, with no
// signals to watch.
int WaitForByte(int fd);
