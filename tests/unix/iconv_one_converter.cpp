// Preloaded into a run of listsort (LD_PRELOAD), it takes the C library's
// place for iconv_open: iconv converts only between UTF-8, which it has
// built in, and the one character set LISTSORT_ONE_CONVERTER names, as on a
// system that ships the converter of its locale's character set and no
// other.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <strings.h>

namespace {

// A character set's name without the suffixes iconv takes ("//TRANSLIT").
bool Names(const char* name, const char* charset)
{
    const std::size_t length = std::strcspn(name, "/");
    return length == std::strlen(charset) && strncasecmp(name, charset, length) == 0;
}

bool Converts(const char* name)
{
    const char* one = std::getenv("LISTSORT_ONE_CONVERTER");
    return Names(name, "UTF-8") || Names(name, "UTF8") || (one != nullptr && Names(name, one));
}

}  // namespace

// iconv_t is a pointer on every C library; <iconv.h> is left out, whose
// declaration may carry attributes this definition need not repeat.
extern "C" void* iconv_open(const char* tocode, const char* fromcode)
{
    using Open = void* (*)(const char*, const char*);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
    if (next != nullptr && Converts(tocode) && Converts(fromcode)) {
        return next(tocode, fromcode);
    }
    errno = EINVAL;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return reinterpret_cast<void*>(-1);
}
