#pragma once

// Job control during the wait for a key, the same on every system: the stop
// signals (SIGTSTP, SIGTTIN, SIGTTOU) and SIGCONT are held (blocked, with no
// handler) during the wait, and the wait looks at what is pending each time
// it wakes (key_wait.cpp). A stop request is let through as it was sent: the
// kernel stops the program with the sender's own stop, or discards it (an
// orphaned process group), as for any program, and the program never sends
// itself one. So no SIGCONT is ever lost: generating a stop would discard
// every pending SIGCONT.
//
// SIGTTIN and SIGTTOU are the terminal's own too: the kernel sends them to a
// job in the background that reads its terminal or sets its modes, and while
// they are blocked it lets such a read fail and such a change through. So
// they are held only while the terminal is ours (raw, in the foreground),
// and released while the shell has it, where a read or a change of modes
// stops us where we stand, as any program.
//
// What differs from system to system is only how the wait learns that one
// of them is pending while it sleeps (system_ways.h): where the system has
// signalfd, from a descriptor it polls beside the terminal; elsewhere, it
// wakes every kLookEvery (key_wait_rules.h) and looks.

#include <csignal>

#include "key_wait_rules.h"

struct JobControl {
    // The stop signals the wait holds: each that stops us, not where it was
    // ignored or blocked when the wait began, as by a shell without job
    // control; then it stops nothing, as with any program.
    sigset_t stops{};
    // SIGTTIN and SIGTTOU of those, and whether they are held now.
    sigset_t terminal_stops{};
    bool terminal_stops_held = false;
    // Readable while a held signal is pending; -1 where there is none, and
    // the wait looks every kLookEvery instead.
    int pending = -1;
    // SIGCONT's action from before the wait, left as it is: a pending
    // SIGCONT is taken by ignoring it for a moment.
    struct sigaction continue_action {};
};

// Holds SIGTSTP and SIGCONT (the terminal's stops are held apart), and opens
// the descriptor that shows them pending where the system has one. False,
// with nothing changed, when the signals cannot be held.
bool HoldJobSignals(JobControl& job_control);

// Holds the terminal's stops, as the terminal turns raw in the foreground.
void HoldTerminalStops(JobControl& job_control);

// Releases them while the shell has the terminal; says whether they were
// held.
bool ReleaseTerminalStops(JobControl& job_control);

// Takes a pending SIGCONT, if there is one, and says whether there was. It
// has done its work (continued us) as it was sent; taking it only tells us.
bool TakeContinue(const JobControl& job_control);

// Whether a held stop request is pending.
bool StopPending(const JobControl& job_control);

// Lets the pending stop request take effect, with the terminal already put
// back: the program stops here until continued, or goes on at once where the
// kernel discards the stop (an orphaned process group, or a SIGCONT that came
// after it).
void LetTheStopThrough(const JobControl& job_control);

// Closes the descriptor. The signal mask is the caller's to put back; a stop
// that is pending then takes effect.
void ReleaseJobSignals(JobControl& job_control);

// Whether SIGTTOU would stop us: a tcsetattr from the background does unless
// SIGTTOU is ignored or blocked, and then changes the modes instead.
bool SigttouWouldStopUs();
