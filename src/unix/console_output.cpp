#include "console_output.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

constexpr const char* kSourceEncoding = "CP1251";

bool IsPlainAscii(const std::string& codeset)
{
    // glibc calls it ANSI_X3.4-1968; other C libraries use the shorter names.
    return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
           codeset == "646";
}

}  // namespace

std::string TranslateForConsole(const char* text)
{
    // The run reports a failed write by the errno it left; loading a locale
    // and a converter must not overwrite it.
    const int saved_errno = errno;
    std::string result = RecodeText(text, ConsoleEncoding().c_str());
    errno = saved_errno;
    return result;
}

std::string RecodeText(const char* text, const char* target)
{
    const std::size_t length = std::strlen(text);
    iconv_t converter = iconv_open(target, kSourceEncoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::string(text, length);
    }

    std::string result;
    result.reserve(length * 2);
    // iconv's prototype takes char**, though it only reads the input.
    char* in = const_cast<char*>(text);
    std::size_t in_left = length;
    char chunk[256];
    for (;;) {
        char* out = chunk;
        std::size_t out_left = sizeof chunk;
        // Once the input is used up, a call without it finishes the output
        // (a stateful character set returns to its initial shift state).
        const bool finishing = in_left == 0;
        const std::size_t converted = finishing
            ? iconv(converter, nullptr, nullptr, &out, &out_left)
            : iconv(converter, &in, &in_left, &out, &out_left);
        result.append(chunk, sizeof chunk - out_left);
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
            ++in;
            --in_left;
        }
    }
    iconv_close(converter);
    return result;
}

std::string ConsoleEncoding()
{
    // A locale object of our own: setlocale would also change how the run
    // writes its numbers.
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) {
        return "UTF-8";
    }
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    if (codeset.empty() || IsPlainAscii(codeset)) {
        return "UTF-8";
    }
    return codeset;
}
