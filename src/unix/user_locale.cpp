#include "user_locale.h"

#include <string>

#include <langinfo.h>

namespace {

bool IsPlainAscii(const std::string& codeset)
{
    // glibc calls it ANSI_X3.4-1968; other C libraries use the shorter names.
    return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
           codeset == "US-ASCII" || codeset == "646";
}

}  // namespace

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
