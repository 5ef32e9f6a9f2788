#pragma once

// What the program takes from the system it runs on. Windows has it in its
// C runtime and USER32; every other system gets it from the code in
// src/unix/. The build compiles one folder, src/win/ or src/unix/, each
// implementing what is declared here, with headers of its own for the rest.

#include <string>

// Waits for one key press, without echo and without Enter, and returns what
// the key sent first; the result is the platform's and means nothing to the
// run. Standard output is flushed first, so that everything written so far
// is there to see during the wait.
//
// Windows: the C runtime's getch, on the console's keyboard. POSIX: on a
// terminal, in raw mode, the whole of the key (an escape sequence, or a
// character of the user's character set), the terminal always put back, and
// job control as with any terminal program (src/unix/key_wait.h); without a
// terminal, one byte or the end of input.
int getch();

// How standard output takes the program's text, as each platform defines it.
struct ConsoleOutput;

// Readies standard output for the console's text on the first call of a
// run, and returns what it found, the same on every later call. Windows:
// where standard output is a console, std::cout writes through the console
// stream from then on, which shows Windows-1251 as Unicode (src/win/).
// POSIX: the character set of the terminal is found (src/unix/). Leaves
// errno as it found it.
const ConsoleOutput& OpenConsoleOutput();

// The Windows-1251 text, read up to its first NUL, in the form `output`
// shows: on Windows the text as it is where the console stream writes it,
// else the OEM code page of a pipe or file; on POSIX the terminal's
// character set. ASCII comes back unchanged. Leaves errno as it found it: it
// runs between the run's writes, whose failure is reported by errno.
std::string ConsoleTextFrom1251(const char* text, const ConsoleOutput& output);
