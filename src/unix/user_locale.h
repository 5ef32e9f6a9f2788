#pragma once

// The user's locale as the terminal code needs it: a locale object of its
// own, so that the program's own locale, and with it the way the run writes
// its numbers, stays the C locale.

#include <clocale>  // with locale_t and newlocale, as POSIX adds them
#include <string>

// The user's LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG), or (locale_t)0 when
// it cannot be loaded. The caller frees it with freelocale.
locale_t NewUserCtype();

// Whether a codeset is plain ASCII, the C locale's, which no terminal of
// today expects: such terminals are written and read in UTF-8 instead.
bool IsPlainAscii(const std::string& codeset);
