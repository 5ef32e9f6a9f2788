#pragma once

// The user's locale as the terminal code needs it: a locale object of its
// own, so that the program's own locale, and with it the way the run writes
// its numbers, stays the C locale. Its character set is the one the terminal
// is written and read in.

#include <clocale>  // with locale_t and newlocale, as POSIX adds them

// The user's LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG), or (locale_t)0
// where it cannot be loaded or its character set is plain ASCII, the C
// locale's, which no terminal of today expects: such a terminal is written
// and read in UTF-8 instead. The caller frees it with freelocale.
locale_t NewUserCtype();

// A locale whose character set is UTF-8, or (locale_t)0 where there is none.
// The caller frees it with freelocale.
locale_t NewUtf8Ctype();
