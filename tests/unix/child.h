#pragma once

// What the tests use to run the built listsort as a separate process, the
// way a user's shell would, and watch what it does: on pipes and files
// (piped_child.h), in a pseudo-terminal, as a shell's job too
// (terminal_child.h); and what the system lets them try (system_checks.h).

#include "piped_child.h"
#include "system_checks.h"
#include "terminal_child.h"
