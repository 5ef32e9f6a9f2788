#pragma once

// Job control during the wait for a key, in one of two ways the build picks;
// what a stop and a continue do is the wait's own (key_wait.cpp), and these
// are only the ways they reach it:
//
// - job_control_signalfd.cpp, where the system has signalfd (Linux): SIGTSTP
//   and SIGCONT stay blocked and show in descriptors, which the wait polls
//   beside the terminal, so that they are handled in the wait's own loop.
//   The stop is always the sender's own: the kernel stops the program with
//   it, or discards it, as it would for any program, and no SIGCONT is ever
//   lost.
// - job_control_handlers.cpp, everywhere else: signal handlers. A stop has
//   to be a SIGTSTP the program sends itself, and a SIGCONT that comes during
//   that very kill is lost (a stop signal, as it is generated, discards every
//   pending SIGCONT).

#include <csignal>

// What job control holds during the wait.
struct JobControl {
    // signalfd: the descriptors that show SIGTSTP and SIGCONT pending; -1
    // where not watched. Two, not one: reading a descriptor that shows both
    // would take a SIGTSTP that came after the SIGCONT, and that stop would
    // be lost. Handlers: `continues` is the read end of a pipe to which
    // each handler writes once it has run (WakeTheWait), so that the wait
    // looks at the terminal again even when the signal came just before it
    // began to wait, and `wake` its write end.
    int stops = -1;
    int continues = -1;
    int wake = -1;
    // Handlers: each one's action from before the wait.
    struct sigaction previous_stop {};
    struct sigaction previous_continue {};
    bool stop_caught = false;
    bool continue_caught = false;
};

using SignalHandler = void (*)(int);

// Starts handling stops and continues: `on_stop` and `on_continue` run as
// signal handlers that block `handler_mask`, or nothing runs and the
// descriptors are there to poll. A stop that was ignored or blocked at start
// stays so. False, with nothing changed, when it cannot be done.
bool StartJobControl(JobControl& job_control, const sigset_t& handler_mask, SignalHandler on_stop,
                     SignalHandler on_continue);

// Takes the continues that its descriptor shows, so that it shows none.
void TakeContinues(JobControl& job_control);

// Run by a handler once it has done its work: tells the wait to look at the
// terminal again. Nothing where there are no handlers.
void WakeTheWait(JobControl& job_control);

// Lets the stop asked for by `signal_number` take effect, with the terminal
// already put back: the program stops here until continued, or goes on at
// once where the system discards the stop (an orphaned process group) or a
// SIGCONT came after it.
void LetTheStopThrough(JobControl& job_control, int signal_number);

// Ends it: SIGTSTP's and SIGCONT's actions as they were. The signal mask is
// the caller's to put back; a stop that is pending then takes effect.
void EndJobControl(JobControl& job_control);
