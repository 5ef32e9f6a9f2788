#pragma once

// Job control during the wait for a key, the same on every system: SIGTSTP
// and SIGCONT are held (blocked, with no handler) for the whole wait, and
// the wait looks at what is pending each time it wakes (key_wait.cpp). A
// stop request is let through as it was sent: the kernel stops the program
// with the sender's own stop, or discards it (an orphaned process group), as
// for any program, and the program never sends itself one. So no SIGCONT is
// ever lost: generating a stop would discard every pending SIGCONT.
//
// What differs from system to system is only how the wait learns that one
// of them is pending while it sleeps (system_ways.h): where the system has
// signalfd, from a descriptor it polls beside the terminal; elsewhere, it
// wakes every kLookEvery and looks.

#include <chrono>
#include <csignal>

// How often the wait looks at the held signals when nothing tells it that one
// is pending: a continue is seen this soon after `fg`.
constexpr std::chrono::milliseconds kLookEvery{50};

struct JobControl {
    // Whether SIGTSTP is held: not where it was ignored or blocked when the
    // wait began, as by a shell without job control; then a stop request
    // stops nothing, as with any program.
    bool holds_stops = false;
    // Readable while a held signal is pending; -1 where there is none, and
    // the wait looks every kLookEvery instead.
    int pending = -1;
    // SIGCONT's action from before the wait, left as it is: a pending
    // SIGCONT is taken by ignoring it for a moment.
    struct sigaction continue_action {};
};

// Holds SIGTSTP (unless it stops nothing) and SIGCONT, and opens the
// descriptor that shows them pending where the system has one. False, with
// nothing changed, when the signals cannot be held.
bool HoldJobSignals(JobControl& job_control);

// Takes a pending SIGCONT, if there is one, and says whether there was. It
// has done its work (continued us) as it was sent; taking it only tells us.
bool TakeContinue(const JobControl& job_control);

// Whether a stop request (SIGTSTP) is pending and held.
bool StopPending(const JobControl& job_control);

// Lets the pending stop request take effect, with the terminal already put
// back: the program stops here until continued, or goes on at once where the
// kernel discards the stop (an orphaned process group, or a SIGCONT that came
// after it).
void LetTheStopThrough();

// Closes the descriptor. The signal mask is the caller's to put back; a stop
// that is pending then takes effect.
void ReleaseJobSignals(JobControl& job_control);

// Whether a tcsetattr from the background stops us, as it does unless
// SIGTTOU is ignored or blocked; then it would change the modes instead.
bool StoppedBySigttou();
