#pragma once

// Flushes standard output and returns the run's exit status: 0 when every
// write reached it; 1 when one failed (disk full, closed descriptor), after a
// line on standard error that names the cause:
//   listsort: write error: No space left on device
// The cause is the errno that the failed write left, so nothing between that
// write and this call may change errno.
int CheckStandardOutput();
