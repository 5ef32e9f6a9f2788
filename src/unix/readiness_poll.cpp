#include "readiness.h"

int WaitReadable(pollfd* fds, std::size_t count, int timeout_ms)
{
    return poll(fds, count, timeout_ms);
}
