#pragma once

// Waiting for descriptors to become readable, in the way that works on the
// system: poll where it works on terminals (readiness_poll.cpp), select on
// macOS, whose poll does not (readiness_select.cpp). The build picks one.

#include <vector>

// Waits until at least one of `fds` is readable, or has ended or failed, at
// most `timeout_ms` milliseconds (-1: as long as it takes). Returns how many
// are, 0 when the time ran out, or -1 with errno set (EINTR: a signal came);
// `ready` then says which, one entry for each descriptor.
int WaitReadable(const std::vector<int>& fds, int timeout_ms, std::vector<char>& ready);
