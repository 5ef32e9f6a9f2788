#include "job_control.h"

#include <unistd.h>

#include "readiness.h"
#include "system_ways.h"

#if LISTSORT_PENDING_BY_SIGNALFD
#include <sys/signalfd.h>
#endif

namespace {

bool Pending(int signal_number)
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, signal_number) == 1;
}

// A descriptor, not blocking and closed on exec, that is readable while any
// of `held` is pending, or -1 where the system has none. The wait never
// reads it: that would take the signal, and a stop must stay pending to be
// let through as it was sent.
#if LISTSORT_PENDING_BY_SIGNALFD
int OpenPendingSignalsDescriptor(const sigset_t& held)
{
    return signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
}
#else
int OpenPendingSignalsDescriptor(const sigset_t& /*held*/)
{
    return -1;
}
#endif

}  // namespace

bool HoldJobSignals(JobControl& job_control)
{
    // A stop that was ignored (nohup, a shell without job control) or held
    // back when we were started is left as it was.
    struct sigaction stop_action {};
    sigset_t mask;
    if (sigaction(SIGTSTP, nullptr, &stop_action) == -1 ||
        sigaction(SIGCONT, nullptr, &job_control.continue_action) == -1 ||
        sigprocmask(SIG_BLOCK, nullptr, &mask) == -1) {
        return false;
    }
    job_control.holds_stops = stop_action.sa_handler == SIG_DFL && sigismember(&mask, SIGTSTP) == 0;

    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCONT);
    if (job_control.holds_stops) {
        sigaddset(&held, SIGTSTP);
    }
    if (sigprocmask(SIG_BLOCK, &held, nullptr) == -1) {
        return false;
    }
    // Opened once the signals are blocked, so that it shows any that came
    // in between. One the wait cannot wait on (select's FD_SETSIZE) is no
    // use: the wait looks instead.
    job_control.pending = OpenPendingSignalsDescriptor(held);
    if (job_control.pending != -1 && !CanWaitOn(job_control.pending)) {
        ReleaseJobSignals(job_control);
    }
    return true;
}

bool TakeContinue(const JobControl& job_control)
{
    if (!Pending(SIGCONT)) {
        return false;
    }
    // Ignoring a signal discards it where it is pending, blocked or not; its
    // action goes back at once. Never sigwait: a stop sent since the look
    // would have discarded the SIGCONT, and sigwait would wait for the next.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    static_cast<void>(sigaction(SIGCONT, &ignore, nullptr));
    static_cast<void>(sigaction(SIGCONT, &job_control.continue_action, nullptr));
    return true;
}

bool StopPending(const JobControl& job_control)
{
    return job_control.holds_stops && Pending(SIGTSTP);
}

void LetTheStopThrough()
{
    // Unblocked, the pending SIGTSTP is taken by its default action before
    // sigprocmask returns: the kernel stops us with the sender's own stop,
    // or discards it, as for any program.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &stop, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &stop, nullptr));
}

void ReleaseJobSignals(JobControl& job_control)
{
    if (job_control.pending != -1) {
        close(job_control.pending);
        job_control.pending = -1;
    }
}

bool StoppedBySigttou()
{
    struct sigaction action {};
    sigset_t mask;
    return sigaction(SIGTTOU, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
           sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGTTOU) == 0;
}
