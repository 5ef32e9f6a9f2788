#pragma once

// What the system lets the tests try, and why a test skips where it cannot.

#include <optional>
#include <string>

// Whether the system has /dev/full, on which every write fails (Linux and
// FreeBSD do, macOS does not): the tests of a disk that is full skip where
// it does not.
bool DiskFullDeviceExists();

// Whether listsort runs under valgrind, as the memcheck build says through
// LISTSORT_UNDER_VALGRIND. Valgrind never stops a process by the default
// action of SIGTSTP, SIGTTIN or SIGTTOU: under it, no program can be stopped
// that way, so the tests of those stops skip.
bool UnderValgrind();

// strace, which the tests run listsort under to see what it does, and why it
// cannot, where it cannot: missing, unable to trace (no ptrace in a
// container), or under valgrind, which would run it under itself.
inline constexpr const char* kStrace = "/usr/bin/strace";
std::optional<std::string> NoStrace();

// True when the C library can load the named locale.
bool LocaleInstalled(const char* name);

// Why iconv cannot convert from one character set into the other here, or
// nothing where it can. A C library may ship its converters apart (Fedora's
// glibc-gconv-extra) or not at all (a porter's target root): the tests that
// need one skip, naming it; under LISTSORT_EXPECT_CONVERTERS they fail.
std::optional<std::string> NoConverter(const char* from, const char* to);

// The same for the character set of the named locale: into UTF-8, which the
// C library needs to read its multibyte characters (all but UTF-8 itself);
// and from UTF-8, through which the program writes its headings there (all
// but UTF-8, Windows-1251 and those of its own tables).
std::optional<std::string> NoConverterFor(const char* locale);
std::optional<std::string> NoConverterInto(const char* locale);

// Why a test cannot run in the named locale here: it is not installed, or
// the converter it needs is missing (NoConverterInto for one that writes the
// headings there, NoConverterFor for one that reads keys in it); nothing
// where it can.
enum class Converts { kNothing, kHeadings, kKeys };
std::optional<std::string> WhyNotIn(const char* locale, Converts needs);
