#include "job_control.h"

#include <initializer_list>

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

// Whether the signal has its default action and is not blocked: one that
// stops us, where it is a stop.
bool WouldStopUs(int signal_number, const sigset_t& mask)
{
    struct sigaction action {};
    return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
           sigismember(&mask, signal_number) == 0;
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

// The stops the wait blocks now: SIGTSTP, and the terminal's while they are
// held.
sigset_t BlockedStops(const JobControl& job_control)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        const bool held = stop == SIGTSTP || job_control.terminal_stops_held;
        if (held && sigismember(&job_control.stops, stop) == 1) {
            sigaddset(&blocked, stop);
        }
    }
    return blocked;
}

}  // namespace

bool HoldJobSignals(JobControl& job_control)
{
    sigset_t mask;
    if (sigaction(SIGCONT, nullptr, &job_control.continue_action) == -1 ||
        sigprocmask(SIG_BLOCK, nullptr, &mask) == -1) {
        return false;
    }
    sigemptyset(&job_control.stops);
    sigemptyset(&job_control.terminal_stops);
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        if (WouldStopUs(stop, mask)) {
            sigaddset(&job_control.stops, stop);
            if (stop != SIGTSTP) {
                sigaddset(&job_control.terminal_stops, stop);
            }
        }
    }
    job_control.terminal_stops_held = false;

    sigset_t held = BlockedStops(job_control);
    sigaddset(&held, SIGCONT);
    if (sigprocmask(SIG_BLOCK, &held, nullptr) == -1) {
        return false;
    }
    // Opened once the signals are blocked, so that it shows any that came
    // in between; it watches the terminal's stops too, which show only
    // while they are held. One the wait cannot wait on (select's
    // FD_SETSIZE) is no use: the wait looks instead.
    sigset_t watched = job_control.stops;
    sigaddset(&watched, SIGCONT);
    job_control.pending = OpenPendingSignalsDescriptor(watched);
    if (job_control.pending != -1 && !CanWaitOn(job_control.pending)) {
        ReleaseJobSignals(job_control);
    }
    return true;
}

void HoldTerminalStops(JobControl& job_control)
{
    if (!job_control.terminal_stops_held) {
        static_cast<void>(sigprocmask(SIG_BLOCK, &job_control.terminal_stops, nullptr));
        job_control.terminal_stops_held = true;
    }
}

bool ReleaseTerminalStops(JobControl& job_control)
{
    if (!job_control.terminal_stops_held) {
        return false;
    }
    job_control.terminal_stops_held = false;
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &job_control.terminal_stops, nullptr));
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
    const sigset_t blocked = BlockedStops(job_control);
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        if (sigismember(&blocked, stop) == 1 && Pending(stop)) {
            return true;
        }
    }
    return false;
}

void LetTheStopThrough(const JobControl& job_control)
{
    // Unblocked, a pending stop is taken by its default action before
    // sigprocmask returns: the kernel stops us with the sender's own stop,
    // or discards it, as for any program.
    const sigset_t blocked = BlockedStops(job_control);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &blocked, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &blocked, nullptr));
}

void ReleaseJobSignals(JobControl& job_control)
{
    if (job_control.pending != -1) {
        close(job_control.pending);
        job_control.pending = -1;
    }
}

bool SigttouWouldStopUs()
{
    sigset_t mask;
    return sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 && WouldStopUs(SIGTTOU, mask);
}
