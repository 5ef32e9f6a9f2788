#include "readiness.h"

#include "system_ways.h"

#if LISTSORT_WAIT_BY_SELECT

#include <algorithm>
#include <cerrno>

#include <sys/select.h>

int WaitReadable(pollfd* fds, std::size_t count, int timeout_ms)
{
    pollfd* const end = fds + count;
    fd_set readable;
    FD_ZERO(&readable);
    int highest = -1;
    for (pollfd* polled_at = fds; polled_at != end; ++polled_at) {
        pollfd& polled = *polled_at;
        polled.revents = 0;
        if (!CanWaitOn(polled.fd)) {
            errno = EBADF;
            return -1;
        }
        FD_SET(polled.fd, &readable);
        highest = std::max(highest, polled.fd);
    }
    timeval timeout{timeout_ms / 1000,
                    static_cast<decltype(timeval::tv_usec)>(timeout_ms % 1000) * 1000};
    const int selected =
        select(highest + 1, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &timeout);
    if (selected <= 0) {
        return selected;
    }
    // A descriptor that has ended is readable too: the read says so.
    return static_cast<int>(std::count_if(fds, end, [&readable](pollfd& polled) {
        polled.revents = FD_ISSET(polled.fd, &readable) ? POLLIN : 0;
        return polled.revents != 0;
    }));
}

bool CanWaitOn(int fd)
{
    return fd >= 0 && fd < FD_SETSIZE;
}

#else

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

#endif
