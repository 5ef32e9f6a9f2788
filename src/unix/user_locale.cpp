#include "user_locale.h"

locale_t NewUserCtype()
{
    const locale_t no_locale{};
    return newlocale(LC_CTYPE_MASK, "", no_locale);
}

bool IsPlainAscii(const std::string& codeset)
{
    // glibc calls it ANSI_X3.4-1968; other C libraries use the shorter names.
    return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
           codeset == "646";
}
