/*
 * Sleeps in select until a descriptor is readable or the time runs out, and marks the readable
 * ones in `ready`, index for index with `fds`.
 */
#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <sys/select.h>

#include "readiness.h"

int WaitReadable(const std::vector<int>& fds, int timeout_ms, std::vector<char>& ready)
{
    ready.assign(fds.size(), 0);
    fd_set readable;
    FD_ZERO(&readable);
    int highest = -1;
    for (const int fd : fds) {
        // FD_SET with a number outside the fixed-size set would write past it.
        if (fd < 0 || fd >= FD_SETSIZE) {
            errno = EBADF;
            return -1;
        }
        FD_SET(fd, &readable);
        highest = std::max(highest, fd);
    }
    // 1500 ms becomes 1 s and 500000 us.
    timeval timeout{timeout_ms / 1000,
                    static_cast<decltype(timeval::tv_usec)>(timeout_ms % 1000) * 1000};
    const int count =
        select(highest + 1, &readable, nullptr, nullptr, timeout_ms < 0 ? nullptr : &timeout);
    if (count <= 0) {
        return count;
    }
    // A descriptor that has ended is readable too: the read says so.
    int marked = 0;
    // A descriptor listed twice counts twice here, but once in select's own count.
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (FD_ISSET(fds[i], &readable)) {
            ready[i] = 1;
            ++marked;
        }
    }
    return marked;
}
