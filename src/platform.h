#pragma once

// What the program takes from the system it runs on. Windows has both in its
// C runtime and USER32; every other system gets them from the code in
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
// job control as with any terminal program (src/unix/terminal_modes.h,
// job_control.h, key_reader.h); without a terminal, one byte or the end of
// input.
int getch();

// The Windows-1251 text, read up to its first NUL, in the form the console
// shows: the OEM code page of a Windows console's pipe or file, or the text
// as it is where the console stream writes it as Unicode (src/win/); the
// character set of the user's locale on a POSIX terminal (src/unix/). ASCII
// comes back unchanged. Leaves errno as it found it: it runs between the
// run's writes, whose failure is reported by errno.
std::string TranslateForConsole(const char* text);
