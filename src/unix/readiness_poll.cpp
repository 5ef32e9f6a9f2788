#include <algorithm>
#include <cstddef>

#include <poll.h>

#include "readiness.h"

int WaitReadable(const std::vector<int>& fds, int timeout_ms, std::vector<char>& ready)
{
    std::vector<pollfd> polled(fds.size());
    std::transform(fds.begin(), fds.end(), polled.begin(), [](int fd) {
        return pollfd{fd, POLLIN, 0};
    });
    const int count = poll(polled.data(), polled.size(), timeout_ms);
    ready.assign(fds.size(), 0);
    for (std::size_t i = 0; count > 0 && i < polled.size(); ++i) {
        // Ended or failed counts too: the read that follows says which.
        ready[i] = polled[i].revents != 0 ? 1 : 0;
    }
    return count;
}
