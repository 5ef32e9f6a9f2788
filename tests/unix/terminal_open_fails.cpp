// Preloaded into a run of listsort (LD_PRELOAD), it takes the C library's
// place for open: a terminal cannot be opened again by its name, as in a
// chroot without /dev/pts or for a user after su. Every other path opens as
// usual.

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool IsDevice(const char* path)
{
    return path != nullptr && std::strncmp(path, "/dev/", 5) == 0;
}

using Open = int (*)(const char*, int, ...);

// Refuses a device; opens anything else by the C library's own function of
// that name.
int OpenUnlessDevice(const char* name, const char* path, int flags, mode_t mode)
{
    if (IsDevice(path)) {
        errno = ENOENT;
        return -1;
    }
    const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(path, flags, mode);
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay,cert-dcl50-cpp):
// open's own signature

// Open with the mode that follows the flags where they create a file.
int OpenWithRest(const char* name, const char* path, int flags, va_list rest)
{
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
    return OpenUnlessDevice(name, path, flags, mode);
}

}  // namespace

// The C library's names for open: LFS and fortified builds call the others.
extern "C" {
int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenWithRest("open", path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenWithRest("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

int __open_2(const char* path, int flags)
{
    return OpenUnlessDevice("__open_2", path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return OpenUnlessDevice("__open64_2", path, flags, 0);
}
}
