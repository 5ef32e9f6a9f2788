#pragma once

// Waiting for descriptors to become readable, in the way that works on the
// system: poll where it works on terminals, select on macOS, whose poll does
// not (system_ways.h chooses).

#include <cstddef>

#include <poll.h>

// Waits until at least one of the descriptors (each asking for POLLIN) is
// readable, or has ended or failed, at most `timeout_ms` milliseconds (-1:
// as long as it takes), and sets the revents of each as poll does. Returns
// how many are, 0 when the time ran out, or -1 with errno set (EINTR: a
// signal came).
int WaitReadable(pollfd* fds, std::size_t count, int timeout_ms);

// Whether WaitReadable can wait on the descriptor: any with poll; with
// select, one below FD_SETSIZE. A wait given another fails with EBADF.
bool CanWaitOn(int fd);
