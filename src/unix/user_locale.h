#pragma once

// The locale the terminal is written and read in, as a locale object of its
// own, so that the program's own locale, and with it the way the run writes
// its numbers, stays the C locale.

#include <clocale>  // with locale_t and newlocale, as POSIX adds them
#include <string>

// The user's LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG); where it cannot be
// loaded or its character set is plain ASCII, the C locale's, which no
// terminal of today expects, a UTF-8 one instead. (locale_t)0 where neither
// can be had. Loaded anew by each call; the caller frees it with freelocale.
locale_t NewTerminalCtype();

// That locale as the run has it: loaded on the first call, and the same for
// the rest of the run, so that the headings and the key are in one locale.
locale_t TerminalCtype();

// The character set of such a locale, in which the headings are written and
// the key is read: UTF-8 where there is none.
std::string CharsetOf(locale_t ctype);
