#include "system_checks.h"

#include <clocale>
#include <cstdlib>

#include <iconv.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console_charset.h"
#include "user_locale.h"

bool DiskFullDeviceExists()
{
    return access("/dev/full", W_OK) == 0;
}

std::optional<std::string> NoStrace()
{
    if (UnderValgrind()) {
        return "valgrind would run strace under itself";
    }
    // NOLINTNEXTLINE(cert-env33-c): a fixed command, to learn whether strace can trace here
    if (access(kStrace, X_OK) != 0 || std::system("/usr/bin/strace -qq -o /dev/null true") != 0) {
        return "no strace that can trace here";
    }
    return std::nullopt;
}

bool UnderValgrind()
{
    return std::getenv("LISTSORT_UNDER_VALGRIND") != nullptr;
}

bool LocaleInstalled(const char* name)
{
    const locale_t no_locale{};
    const locale_t loaded = newlocale(LC_ALL_MASK, name, no_locale);
    if (loaded == no_locale) {
        return false;
    }
    freelocale(loaded);
    return true;
}

std::optional<std::string> NoConverter(const char* from, const char* to)
{
    const iconv_t converter = iconv_open(to, from);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::string why =
            std::string("iconv has no converter from ") + from + " to " + to + " here";
        // Where the run has them all, as a target root given its C
        // library's converters, a test that would skip fails instead.
        if (const char* expect = std::getenv("LISTSORT_EXPECT_CONVERTERS");
            expect != nullptr && *expect != '\0') {
            ADD_FAILURE() << why << ", where LISTSORT_EXPECT_CONVERTERS says it has";
        }
        return why;
    }
    iconv_close(converter);
    return std::nullopt;
}

namespace {

// The character set of the named locale, or nothing where it cannot be
// loaded.
std::optional<std::string> CharsetOfLocale(const char* locale)
{
    const locale_t loaded = newlocale(LC_CTYPE_MASK, locale, locale_t{});
    if (loaded == locale_t{}) {
        return std::nullopt;
    }
    std::string charset = CharsetOf(loaded);
    freelocale(loaded);
    return charset;
}

}  // namespace

std::optional<std::string> NoConverterFor(const char* locale)
{
    const std::optional<std::string> charset = CharsetOfLocale(locale);
    // glibc reads UTF-8 and ASCII by code of its own, with no converter.
    if (!charset || *charset == "UTF-8" || *charset == "ANSI_X3.4-1968") {
        return std::nullopt;
    }
    return NoConverter(charset->c_str(), "UTF-8");
}

std::optional<std::string> NoConverterInto(const char* locale)
{
    const std::optional<std::string> charset = CharsetOfLocale(locale);
    // The program writes UTF-8 and the Cyrillic character sets from its own
    // tables, Windows-1251 as it is, and every other from that UTF-8.
    if (!charset || *charset == "UTF-8" || *charset == "CP1251" || OwnTableOf(*charset)) {
        return std::nullopt;
    }
    return NoConverter("UTF-8", charset->c_str());
}

std::optional<std::string> WhyNotIn(const char* locale, Converts needs)
{
    if (!LocaleInstalled(locale)) {
        return std::string("locale ") + locale + " is not installed";
    }
    switch (needs) {
        case Converts::kNothing:
            return std::nullopt;
        case Converts::kHeadings:
            return NoConverterInto(locale);
        case Converts::kKeys:
            return NoConverterFor(locale);
    }
    return std::nullopt;
}
