#include <sys/signalfd.h>
#include <unistd.h>

#include "job_control.h"

namespace {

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

}  // namespace

bool StartJobControl(JobControl& job_control, const sigset_t& /*handler_mask*/,
                     SignalHandler /*on_stop*/, SignalHandler /*on_continue*/)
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
    job_control.continues = OpenFor(SIGCONT);
    job_control.stops = stops_wanted ? OpenFor(SIGTSTP) : -1;
    if (job_control.continues == -1 || (stops_wanted && job_control.stops == -1)) {
        EndJobControl(job_control);
        static_cast<void>(sigprocmask(SIG_SETMASK, &mask, nullptr));
        return false;
    }
    return true;
}

void TakeContinues(JobControl& job_control)
{
    // A SIGCONT has done its work as it was sent, whatever the mask; taking
    // it from the descriptor only tells us.
    signalfd_siginfo info{};
    while (read(job_control.continues, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}

void WakeTheWait(JobControl& /*job_control*/)
{
    // The signals show in their descriptors themselves.
}

void LetTheStopThrough(JobControl& /*job_control*/, int /*signal_number*/)
{
    // SIGTSTP is pending, untaken: let through by its default action for as
    // long as it takes, the kernel stops us with the sender's own stop, or
    // discards it, as for any program: a SIGCONT sent after it has removed
    // it already, and an orphaned process group is never stopped.
    const sigset_t stop = Only(SIGTSTP);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &stop, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &stop, nullptr));
}

void EndJobControl(JobControl& job_control)
{
    Close(job_control.stops);
    Close(job_control.continues);
}
