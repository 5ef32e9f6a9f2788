#include <fcntl.h>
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

// Installs the handler, blocking `mask` while it runs; false when the
// signal keeps its action.
bool Catch(int signal_number, SignalHandler handler, const sigset_t& mask,
           struct sigaction& previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    return sigaction(signal_number, &action, &previous) == 0;
}

void Close(int& fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// A pipe whose ends do not block and are closed on exec; false where none
// can be had.
bool OpenWakePipe(JobControl& job_control)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) == -1) {
        return false;
    }
    job_control.continues = ends[0];
    job_control.wake = ends[1];
    for (const int end : ends) {
        // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): fcntl's flags, as it takes them
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
        // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    }
    return true;
}

}  // namespace

bool StartJobControl(JobControl& job_control, const sigset_t& handler_mask, SignalHandler on_stop,
                     SignalHandler on_continue)
{
    struct sigaction stop_action {};
    if (sigaction(SIGTSTP, nullptr, &stop_action) == -1 || !OpenWakePipe(job_control)) {
        return false;
    }
    // A stop that was ignored (as by nohup) stays ignored.
    job_control.stop_caught = stop_action.sa_handler != SIG_IGN &&
                              Catch(SIGTSTP, on_stop, handler_mask, job_control.previous_stop);
    // Ignoring SIGCONT does not keep it from continuing us; and one that
    // the parent left blocked would never run its handler: let it through
    // until the caller puts the mask back.
    job_control.continue_caught =
        Catch(SIGCONT, on_continue, handler_mask, job_control.previous_continue);
    const sigset_t continue_signal = Only(SIGCONT);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr));
    return true;
}

void TakeContinues(JobControl& job_control)
{
    // The handlers took the signals; what is left is their word that they
    // ran.
    char woken = 0;
    while (read(job_control.continues, &woken, 1) == 1) {
    }
}

void WakeTheWait(JobControl& job_control)
{
    // A full pipe wakes the wait as well as one more byte would.
    const char woken = 1;
    static_cast<void>(write(job_control.wake, &woken, 1));
}

// Runs in the stop handler, where SIGCONT waits behind the handler's mask
// throughout, so that nothing makes the terminal raw again before we stop.
void LetTheStopThrough(JobControl& /*job_control*/, int signal_number)
{
    // A SIGCONT pending already came after the stop request, and cancels
    // it, as a SIGCONT cancels any pending stop.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
        return;
    }
    // Stop as the signal would have stopped us: by its default action. The
    // signal is held back while the handler runs, so it is sent first and
    // let through after; the process stops there until SIGCONT. Not
    // raise(): it blocks every signal around the sending. A SIGCONT sent
    // while this very kill runs is lost: the stop it generates discards it.
    // No handler can close that window.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    static_cast<void>(sigaction(signal_number, &stop, &ours));
    static_cast<void>(kill(getpid(), signal_number));
    // A SIGCONT from here on takes the pending stop away, as any SIGCONT
    // does, and a stop sent meanwhile is one with ours.
    const sigset_t just_this = Only(signal_number);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &just_this, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &just_this, nullptr));
    static_cast<void>(sigaction(signal_number, &ours, nullptr));
}

void EndJobControl(JobControl& job_control)
{
    Close(job_control.continues);
    Close(job_control.wake);
    if (job_control.stop_caught) {
        static_cast<void>(sigaction(SIGTSTP, &job_control.previous_stop, nullptr));
        job_control.stop_caught = false;
    }
    if (job_control.continue_caught) {
        static_cast<void>(sigaction(SIGCONT, &job_control.previous_continue, nullptr));
        job_control.continue_caught = false;
    }
}
