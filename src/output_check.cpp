#include "output_check.h"

#include <cerrno>
#include <cstring>
#include <iostream>

int CheckStandardOutput()
{
    std::cout.flush();
    if (std::cout) {
        return 0;
    }

    // A failed stream skips every later write, so errno still holds the cause.
    const int cause = errno;
    std::cerr << "listsort: write error";
    if (cause != 0) {
        std::cerr << ": " << std::strerror(cause);
    }
    std::cerr << '\n';
    return 1;
}
