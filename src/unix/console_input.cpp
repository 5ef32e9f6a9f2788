#include <iostream>
#include <optional>

#include <unistd.h>

#include "key_wait.h"
#include "platform.h"

int getch()
{
    // The stream is otherwise flushed only by the line ends after the first
    // listing; what followed them must be on screen while we wait. Flush
    // before the terminal's modes change.
    std::cout.flush();
    if (const std::optional<int> key = WaitForKeyOnTerminal(STDIN_FILENO)) {
        return *key;
    }
    // A pipe, a file, /dev/null or a closed descriptor: one byte, or the end
    // of input, ends the wait.
    return WaitForByte(STDIN_FILENO);
}
