#pragma once

// Job control during the wait for a key: stopped, the program puts the
// terminal back first; continued, it takes the terminal again. The build
// picks one of two ways:
//
// - job_control_signalfd.cpp, where the system has signalfd (Linux): SIGTSTP
//   and SIGCONT stay blocked and are watched through descriptors, which the
//   key reader polls beside the terminal, so that job control runs in the
//   wait's own loop. The stop is always the sender's own: the kernel stops
//   the program with it, or discards it, as it would for any program, and
//   no SIGCONT is ever lost.
// - job_control_handlers.cpp, everywhere else: signal handlers. The SIGTSTP
//   handler has to stop the program with a SIGTSTP of its own, and a
//   SIGCONT that comes during that very kill is lost (a stop signal, as it
//   is generated, discards every pending SIGCONT).

#include <csignal>

#include "key_reader.h"

// Starts handling stops and continues. `handler_mask` is what a signal
// handler of the wait blocks while it runs. False, with nothing changed, when
// it cannot be done.
bool StartJobControl(const sigset_t& handler_mask);

// What the wait for a key watches beside its input; nothing where signal
// handlers do the work.
Watches JobControlWatches();

// Ends it: SIGTSTP's and SIGCONT's actions as they were. The signal mask is
// the caller's to put back; a stop that is pending then takes effect.
void EndJobControl();

// What job control asks of the terminal code (terminal_modes.cpp). Both may
// run in a signal handler.

// Puts the terminal back in the modes it was found in.
void PutTerminalBack();
// Makes the terminal raw again, after someone else may have had it, keeping
// what they set meanwhile as the modes to put back.
void TakeTerminal();
