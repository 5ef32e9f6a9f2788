#include <cerrno>

#include <sys/signalfd.h>
#include <unistd.h>

#include "job_control.h"

namespace {

// The descriptors that show SIGTSTP and SIGCONT pending, -1 while none is
// open. Two, not one: reading a descriptor that shows both would take a
// SIGTSTP that came after the SIGCONT, and that stop would be lost.
struct Descriptors {
    int stops = -1;
    int continues = -1;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one wait at a time
Descriptors watched;

sigset_t Only(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

int OpenFor(int signal_number)
{
    const sigset_t set = Only(signal_number);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void Close(int& fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// Continued: a SIGCONT has done its work as it was sent, whatever the mask.
// Taking it from its descriptor tells us; then the terminal is ours again.
void OnContinue()
{
    signalfd_siginfo info{};
    while (read(watched.continues, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    TakeTerminal();
}

// Asked to stop: SIGTSTP is pending, and stays there, untaken. With the
// terminal back, it is let through by its default action for as long as it
// takes: the kernel stops us with the sender's own stop, or discards it, as
// for any program: a SIGCONT sent after it has removed it already, and an
// orphaned process group (started straight by a terminal window) is never
// stopped. Either way we go on here, continued, and take the terminal again.
void OnStopRequest()
{
    PutTerminalBack();
    const sigset_t stop = Only(SIGTSTP);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &stop, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &stop, nullptr));
    TakeTerminal();
}

}  // namespace

bool StartJobControl(const sigset_t& /*handler_mask*/)
{
    // A stop that was ignored (or held back) when we were started is left
    // as it was: it stops nothing, as with any program.
    struct sigaction stop_action {};
    sigset_t mask;
    if (sigaction(SIGTSTP, nullptr, &stop_action) == -1 ||
        sigprocmask(SIG_BLOCK, nullptr, &mask) == -1) {
        return false;
    }
    const bool stops_wanted = stop_action.sa_handler == SIG_DFL && sigismember(&mask, SIGTSTP) == 0;

    // Blocked before the descriptors open, so that none comes in between
    // and is taken by its action instead. A SIGCONT that the parent left
    // blocked shows in its descriptor all the same.
    sigset_t both = Only(SIGCONT);
    if (stops_wanted) {
        sigaddset(&both, SIGTSTP);
    }
    static_cast<void>(sigprocmask(SIG_BLOCK, &both, nullptr));
    watched.continues = OpenFor(SIGCONT);
    watched.stops = stops_wanted ? OpenFor(SIGTSTP) : -1;
    if (watched.continues == -1 || (stops_wanted && watched.stops == -1)) {
        EndJobControl();
        static_cast<void>(sigprocmask(SIG_SETMASK, &mask, nullptr));
        return false;
    }
    return true;
}

Watches JobControlWatches()
{
    // A SIGTSTP still pending came after the last SIGCONT, which would have
    // removed it: the continue is taken first, then the stop.
    if (watched.stops == -1) {
        return {{watched.continues, OnContinue}};
    }
    return {{watched.continues, OnContinue}, {watched.stops, OnStopRequest}};
}

void EndJobControl()
{
    Close(watched.stops);
    Close(watched.continues);
}
