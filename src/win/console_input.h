#pragma once

// Console input on Windows.

// Waits for one key press with the C runtime's getch, which reads one key
// from the console, without echo and without waiting for Enter, and returns
// its result. Standard output is flushed first: the runtime's getch flushes no
// C++ stream, and everything written so far must be on the console, or on
// the pipe a reader waits at, before the wait.
int getch();
