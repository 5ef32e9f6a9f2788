#include "descriptor_input.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "readiness.h"

DescriptorInput::DescriptorInput(int fd, JobControl* job_control)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFL takes no third argument
    : fd_(fd), non_blocking_((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0), job_control_(job_control)
{
}

// Sleeps until the descriptor is readable, at most until the deadline, and
// until a held signal is pending: shown by the job control's descriptor, or,
// where it has none or what it shows is a stop already held, looked for
// every kLookEvery.
Woken DescriptorInput::Sleep(Deadline by, bool stop_held)
{
    if (non_blocking_ && !nothing_there_) {
        return {true, false};
    }
    // With nothing but a byte to end the sleep, a blocking read is the sleep.
    if (!non_blocking_ && job_control_ == nullptr && !by) {
        return {true, false};
    }
    nothing_there_ = false;
    if (!non_blocking_ && !MayRead()) {
        return {true, false};  // the read says why
    }
    using std::chrono::milliseconds;
    int timeout_ms = -1;
    if (by) {
        const auto left = std::chrono::ceil<milliseconds>(*by - Now());
        timeout_ms = static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
    }
    std::array<pollfd, 2> polled{{{fd_, POLLIN, 0}, {-1, POLLIN, 0}}};
    std::size_t count = 1;
    const bool looks = job_control_ != nullptr && (job_control_->pending == -1 || stop_held);
    if (job_control_ != nullptr && !looks) {
        polled.back().fd = job_control_->pending;
        count = 2;
    } else if (looks) {
        const auto every = static_cast<int>(kLookEvery.count());
        timeout_ms = timeout_ms == -1 ? every : std::min(timeout_ms, every);
    }
    const int ready = WaitReadable(polled.data(), count, timeout_ms);
    if (ready == -1) {
        // A signal came (EINTR): wake to look; else the read says what failed.
        return {non_blocking_ || errno != EINTR, job_control_ != nullptr};
    }
    return {non_blocking_ || polled.front().revents != 0, looks || polled.back().revents != 0};
}

// What is there, and how much more: the count asked before the read holds
// only bytes that came before it. Where the descriptor cannot say, none more.
Got DescriptorInput::Read(unsigned char* into, std::size_t most)
{
    for (;;) {
        int there = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): FIONREAD takes an int*
        if (ioctl(fd_, FIONREAD, &there) == -1) {
            there = 0;
        }
        const ssize_t got = read(fd_, into, most);
        if (got > 0) {
            const auto count = static_cast<std::size_t>(got);
            const auto before = static_cast<std::size_t>(std::max(there, 0));
            return {count, false, before > count ? before - count : 0};
        }
        if (got == -1 && errno == EINTR) {
            continue;
        }
        if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            nothing_there_ = true;
            return {};
        }
        // Refused (EIO) while the wait holds the terminal's stops: we are in
        // the background now, where a held SIGTTIN makes a read fail instead
        // of stopping us. The hold goes, and the next read stops us as it
        // stops any program there; or is refused again, in an orphaned
        // process group.
        if (got == -1 && errno == EIO && job_control_ != nullptr &&
            ReleaseTerminalStops(*job_control_)) {
            return {};
        }
        return {0, true};
    }
}

// Before a blocking descriptor is waited on, a read of no bytes asks whether
// we may read it at all, and returns at once: a terminal from the background
// stops us (SIGTTIN) as the read of a key would, or fails where SIGTTIN is
// ignored; a pipe or a file just says so. Only a terminal that the wait could
// not open again comes here during the wait (its own descriptor does not
// block, and is read instead). On FreeBSD such a read returns before the
// terminal driver and asks nothing, which leaves the wait as it would be
// without it.
bool DescriptorInput::MayRead() const
{
    unsigned char none = 0;
    return read(fd_, &none, 0) != -1 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}
