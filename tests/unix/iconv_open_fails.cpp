// Preloaded into a run of listsort (LD_PRELOAD), it takes the C library's
// place for iconv_open: no converter can be had, as on a system that ships
// none of the less used ones.

#include <cerrno>

// iconv_t is a pointer on every C library; <iconv.h> is left out, whose
// declaration may carry attributes this definition need not repeat.
extern "C" void* iconv_open(const char* /*tocode*/, const char* /*fromcode*/)
{
    errno = EINVAL;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return reinterpret_cast<void*>(-1);
}
