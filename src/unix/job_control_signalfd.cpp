#include <sys/signalfd.h>

#include "job_control.h"

// A signalfd is readable while one of its signals is pending. The wait never
// reads it: that would take the signal, and a stop must stay pending to be
// let through as it was sent.
int OpenPendingSignalsDescriptor(const sigset_t& held)
{
    return signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
}
