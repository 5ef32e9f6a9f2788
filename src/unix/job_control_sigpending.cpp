#include "job_control.h"

// No descriptor shows a pending signal here (macOS, the BSDs): the wait looks
// with sigpending every kLookEvery.
int OpenPendingSignalsDescriptor(const sigset_t& /*held*/)
{
    return -1;
}
