#pragma once

// The two ways of the key wait that differ from system to system, chosen
// here once, by what the system has, as each system gets them:
//
// - how the wait learns, while it sleeps, that a held job-control signal is
//   pending (job_control.h): from a signalfd where <sys/signalfd.h> exists
//   (Linux), else by a look with sigpending every kLookEvery (macOS, the
//   BSDs);
// - how it waits for a descriptor (readiness.h): with select on macOS,
//   whose poll fails on terminals, with poll everywhere else.
//
// The build's LISTSORT_BUILD_AS (CMakeLists.txt) builds on Linux what macOS
// or the BSDs get: LISTSORT_BUILD_AS_MACOS (sigpending and select) or
// LISTSORT_BUILD_AS_BSD (sigpending and poll).

#if defined(LISTSORT_BUILD_AS_MACOS) && defined(LISTSORT_BUILD_AS_BSD)
#error "built as one system only"
#endif

// Macros, not constants: the code tests them with #if, to leave out the
// calls a system does not have.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#if defined(LISTSORT_BUILD_AS_MACOS) || defined(LISTSORT_BUILD_AS_BSD)
#define LISTSORT_PENDING_BY_SIGNALFD 0
#elif __has_include(<sys/signalfd.h>)
#define LISTSORT_PENDING_BY_SIGNALFD 1
#else
#define LISTSORT_PENDING_BY_SIGNALFD 0
#endif

#if defined(LISTSORT_BUILD_AS_MACOS) || (defined(__APPLE__) && !defined(LISTSORT_BUILD_AS_BSD))
#define LISTSORT_WAIT_BY_SELECT 1
#else
#define LISTSORT_WAIT_BY_SELECT 0
#endif
// NOLINTEND(cppcoreguidelines-macro-usage)
