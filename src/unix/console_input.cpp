#include <iostream>

#include <unistd.h>

#include "key_reader.h"
#include "platform.h"
#include "terminal_modes.h"
#include "user_locale.h"

namespace {

// Reads one key on the terminal, in raw mode and under the keyboard's
// locale, for this thread alone: the program's own locale stays as it is.
int ReadKeyOnTerminal(int fd)
{
    const locale_t no_locale{};
    // Its multibyte rules say where a typed character ends.
    const locale_t keyboard = NewTerminalCtype();
    const locale_t before = keyboard != no_locale ? uselocale(keyboard) : no_locale;
    const int key = ReadKey(fd, RawModeWatches());
    if (keyboard != no_locale) {
        uselocale(before);
        freelocale(keyboard);
    }
    return key;
}

int WaitForKey(int fd)
{
    if (isatty(fd) == 1 && EnableRawMode(fd)) {
        const int key = ReadKeyOnTerminal(fd);
        DisableRawMode();
        return key;
    }
    // A pipe, a file, /dev/null or a closed descriptor: one byte, or the end
    // of input, ends the wait.
    return ReadByte(fd);
}

}  // namespace

int getch()
{
    // The stream is otherwise flushed only by the line ends after the first
    // listing; what followed them must be on screen while we wait. Flush
    // before the terminal's modes change.
    std::cout.flush();
    return WaitForKey(STDIN_FILENO);
}
