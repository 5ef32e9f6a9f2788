#include <cerrno>

#include <unistd.h>

#include "job_control.h"

namespace {

// What the handlers need, as globals because handlers can reach nothing
// else: each one's action from before the wait.
struct Handlers {
    struct sigaction previous_stop;
    struct sigaction previous_continue;
    bool stop_caught;
    bool continue_caught;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): see above
Handlers handlers{};

sigset_t Only(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

// static inside extern "C": handlers of C linkage, as sigaction takes them,
// and names of this file alone.
extern "C" {
// SIGCONT waits behind this handler's mask throughout, so that nothing makes
// the terminal raw again before we stop.
static void PutTerminalBackAndStop(int signal_number)
{
    const int saved_errno = errno;
    PutTerminalBack();
    // A SIGCONT pending already came after the stop request, and cancels
    // it, as a SIGCONT cancels any pending stop.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
        TakeTerminal();
        errno = saved_errno;
        return;
    }
    // Stop as the signal would have stopped us: by its default action. The
    // signal is held back while this handler runs, so it is sent first and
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
    // does, and a stop sent meanwhile is one with ours: stopped with the
    // terminal put back, or going on.
    const sigset_t just_this = Only(signal_number);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &just_this, nullptr));
    static_cast<void>(sigprocmask(SIG_BLOCK, &just_this, nullptr));
    static_cast<void>(sigaction(signal_number, &ours, nullptr));
    // Continued, or never stopped: in an orphaned process group (started
    // straight by a terminal window, or by `setsid`) the system discards
    // the stop, and no SIGCONT follows. Either way the wait goes on raw.
    TakeTerminal();
    errno = saved_errno;
}

static void TakeTerminalAgain(int /*signal_number*/)
{
    const int saved_errno = errno;
    TakeTerminal();
    errno = saved_errno;
}
}

// Installs the handler, blocking `mask` while it runs; false when the
// signal keeps its action.
bool Catch(int signal_number, void (*handler)(int), const sigset_t& mask,
           struct sigaction& previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    return sigaction(signal_number, &action, &previous) == 0;
}

}  // namespace

bool StartJobControl(const sigset_t& handler_mask)
{
    struct sigaction stop_action {};
    if (sigaction(SIGTSTP, nullptr, &stop_action) == -1) {
        return false;
    }
    // A stop that was ignored (as by nohup) stays ignored.
    handlers.stop_caught =
        stop_action.sa_handler != SIG_IGN &&
        Catch(SIGTSTP, PutTerminalBackAndStop, handler_mask, handlers.previous_stop);
    // Ignoring SIGCONT does not keep it from continuing us; and one that
    // the parent left blocked would never run its handler: let it through
    // until the caller puts the mask back.
    handlers.continue_caught =
        Catch(SIGCONT, TakeTerminalAgain, handler_mask, handlers.previous_continue);
    const sigset_t continue_signal = Only(SIGCONT);
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr));
    return true;
}

Watches JobControlWatches()
{
    return {};
}

void EndJobControl()
{
    if (handlers.stop_caught) {
        static_cast<void>(sigaction(SIGTSTP, &handlers.previous_stop, nullptr));
        handlers.stop_caught = false;
    }
    if (handlers.continue_caught) {
        static_cast<void>(sigaction(SIGCONT, &handlers.previous_continue, nullptr));
        handlers.continue_caught = false;
    }
}
