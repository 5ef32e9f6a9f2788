#pragma once

// The wait for a key on a terminal, as one unit: the terminal held raw and
// always given back, the signals that end or stop the program meanwhile
// (job_control.h), and the key read whole (key_reader.h) in the terminal's
// locale, by the rules of its descriptor.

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
// - stopped (SIGTSTP), the program first puts the terminal back; continued,
//   or not stopped at all (an orphaned process group), it makes it raw
//   again, and the modes it then found are those it leaves at the end;
// - outside the terminal's foreground process group it never changes the
//   terminal's modes: a background job stops on the terminal as usual, or,
//   when SIGTTOU cannot stop it, leaves the terminal to the shell until it
//   is brought to the foreground. The modes it puts back are those the
//   terminal had when the program got it in the foreground, never a line
//   editor's left on it while the job was started in the background.
std::optional<int> WaitForKeyOnTerminal(int fd);

// Reads one key whole (key_reader.h) from `fd` as it is, in the current
// locale, with its modes and the signals left alone: a pipe, say, as the
// tests send keys.
int ReadKeyFrom(int fd);

// Waits as long as it takes for one byte on `fd` and returns it, or
// kEndOfInput: standard input that is no terminal.
int ReadByteFrom(int fd);
