#include "readiness.h"

int WaitReadable(pollfd* fds, std::size_t count, int timeout_ms)
{
    // nfds_t is unsigned long on Linux, unsigned int on FreeBSD and macOS;
    // the wait never polls more than a handful.
    return poll(fds, static_cast<nfds_t>(count), timeout_ms);
}

bool CanWaitOn(int fd)
{
    return fd >= 0;
}
