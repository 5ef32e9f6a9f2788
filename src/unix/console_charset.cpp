#include "console_charset.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <iconv.h>
#include <langinfo.h>

#include "platform.h"
#include "user_locale.h"

namespace {

constexpr const char* kSourceEncoding = "CP1251";

}  // namespace

std::string TranslateForConsole(const char* text)
{
    // The run reports a failed write by the errno it left; loading a locale
    // and a converter must not overwrite it.
    const int saved_errno = errno;
    std::string result = RecodeToCharset(text, ConsoleCharset().c_str());
    errno = saved_errno;
    return result;
}

std::string RecodeToCharset(const char* text, const char* charset)
{
    // iconv takes its input as char**, so it gets a copy it may point into.
    std::string input(text);
    const iconv_t converter = iconv_open(charset, kSourceEncoding);
    // POSIX spells iconv_open's failure (iconv_t)-1.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return input;
    }

    std::string result;
    result.reserve(input.size() * 2);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::array<char, 256> chunk{};
    for (;;) {
        char* out = chunk.data();
        std::size_t out_left = chunk.size();
        // Once the input is used up, a call without it finishes the output
        // (a stateful character set returns to its initial shift state).
        const bool finishing = in_left == 0;
        const std::size_t converted = finishing
                                          ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                          : iconv(converter, &in, &in_left, &out, &out_left);
        result.append(chunk.data(), chunk.size() - out_left);
        if (converted != static_cast<std::size_t>(-1)) {
            if (finishing) {
                break;
            }
        } else if (errno != E2BIG) {
            if (finishing) {
                break;
            }
            // A character the target cannot show, or a byte that Windows-1251
            // leaves undefined. Each is one byte of the source: skip it.
            result += '?';
            in = std::next(in);
            --in_left;
        }
    }
    iconv_close(converter);
    return result;
}

std::string ConsoleCharset()
{
    const locale_t no_locale{};
    const locale_t user = NewUserCtype();
    if (user == no_locale) {
        return "UTF-8";
    }
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
}
