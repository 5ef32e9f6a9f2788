#include "descriptor_input.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "readiness.h"

DescriptorInput::DescriptorInput(int fd, const Look& look)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): F_GETFL takes no third argument
    : fd_(fd), non_blocking_((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0), look_(look)
{
}

KeyInput DescriptorInput::ForKeys()
{
    return {this, [](void* source, unsigned char* into, std::size_t most, Deadline deadline) {
                return static_cast<DescriptorInput*>(source)->Read(into, most, deadline);
            }};
}

std::size_t DescriptorInput::Read(unsigned char* into, std::size_t most, Deadline deadline)
{
    const bool key_begun = deadline.has_value();
    const bool only_a_byte_ends_it = !key_begun && look_.pending == -1 && look_.every.count() == 0;
    bool readable = non_blocking_ || only_a_byte_ends_it;
    for (;;) {
        if (readable) {
            const Got got = ReadNow(into, most);
            if (got.count != 0 || !got.nothing_yet) {
                return got.count;
            }
        }
        const Looked looked = look_.look(look_.context, key_begun);
        if (looked == Looked::kHandled) {
            readable = non_blocking_;
            continue;
        }
        if (!non_blocking_ && !MayRead()) {
            return 0;
        }
        const Woken woken = Sleep(deadline, looked == Looked::kHolding);
        if (woken == Woken::kTimeUp || woken == Woken::kFailed) {
            return 0;
        }
        readable = non_blocking_ || woken == Woken::kReadable;
    }
}

DescriptorInput::Got DescriptorInput::ReadNow(unsigned char* into, std::size_t most) const
{
    ssize_t got = 0;
    do {
        got = read(fd_, into, most);
    } while (got == -1 && errno == EINTR);
    if (got > 0) {
        return {static_cast<std::size_t>(got), false};
    }
    return {0, got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)};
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

// Sleeps until the descriptor is readable, at most until the deadline, and
// until there is something to look at: shown by the pending descriptor, or,
// where nothing shows it or what it shows is held, looked for every
// `every`.
DescriptorInput::Woken DescriptorInput::Sleep(Deadline deadline, bool holding) const
{
    using std::chrono::milliseconds;
    int timeout_ms = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<milliseconds>(*deadline - KeyClock::now());
        timeout_ms = static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
    }
    std::array<pollfd, 2> polled{{{fd_, POLLIN, 0}, {-1, POLLIN, 0}}};
    std::size_t count = 1;
    if (look_.pending != -1 && !holding) {
        polled.back().fd = look_.pending;
        count = 2;
    } else if (look_.every.count() != 0) {
        const auto every = static_cast<int>(look_.every.count());
        timeout_ms = timeout_ms == -1 ? every : std::min(timeout_ms, every);
    }
    const int ready = WaitReadable(polled.data(), count, timeout_ms);
    if (ready == -1) {
        return errno == EINTR ? Woken::kToLookAgain : Woken::kFailed;
    }
    if (polled.front().revents != 0) {
        return Woken::kReadable;
    }
    return deadline && KeyClock::now() >= *deadline ? Woken::kTimeUp : Woken::kToLookAgain;
}

int ReadByteFrom(int fd)
{
    DescriptorInput input(fd, kNothingToLookAt);
    unsigned char byte = 0;
    return input.Read(&byte, 1, std::nullopt) == 1 ? byte : kEndOfInput;
}
