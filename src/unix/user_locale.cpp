#include "user_locale.h"

#include <string_view>

#include <langinfo.h>
// macOS declares nl_langinfo_l in <xlocale.h> alone; glibc has no such
// header any more, and needs none.
#if __has_include(<xlocale.h>)
#include <xlocale.h>
#endif

namespace {

bool IsPlainAscii(std::string_view codeset)
{
    // glibc calls it ANSI_X3.4-1968; other C libraries use the shorter names.
    return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
           codeset == "US-ASCII" || codeset == "646";
}

// The user's LC_CTYPE, or (locale_t)0 where it cannot be loaded or is plain
// ASCII.
locale_t NewUserCtype()
{
    const locale_t no_locale{};
    const locale_t user = newlocale(LC_CTYPE_MASK, "", no_locale);
    if (user != no_locale && IsPlainAscii(nl_langinfo_l(CODESET, user))) {
        freelocale(user);
        return no_locale;
    }
    return user;
}

locale_t NewUtf8Ctype()
{
    const locale_t no_locale{};
    for (const char* utf8 : {"C.UTF-8", "en_US.UTF-8", "UTF-8"}) {
        const locale_t loaded = newlocale(LC_CTYPE_MASK, utf8, no_locale);
        if (loaded != no_locale) {
            return loaded;
        }
    }
    return no_locale;
}

}  // namespace

locale_t NewTerminalCtype()
{
    const locale_t user = NewUserCtype();
    return user != locale_t{} ? user : NewUtf8Ctype();
}

locale_t TerminalCtype()
{
    // Loaded on the first call (the program has one thread) and never
    // freed: a pointer kept until the process ends, so that nothing runs
    // after main.
    static locale_t terminal{};
    static bool loaded = false;
    if (!loaded) {
        terminal = NewTerminalCtype();
        loaded = true;
    }
    return terminal;
}

std::string CharsetOf(locale_t ctype)
{
    return ctype == locale_t{} ? "UTF-8" : nl_langinfo_l(CODESET, ctype);
}
