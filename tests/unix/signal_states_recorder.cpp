// Preloaded into a run of listsort (LD_PRELOAD), it records the program's
// signal mask and dispositions as the system shows them (the SigBlk, SigIgn
// and SigCgt lines of /proc/self/status) once as the program starts and
// once as it exits, each line after the word "start" or "exit", in the file
// that LISTSORT_SIGNAL_STATES names. Only the C library's calls.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Record(std::string_view when)
{
    const char* path = std::getenv("LISTSORT_SIGNAL_STATES");
    if (path == nullptr) {
        return;
    }
    // The file is a few hundred bytes; a read gives it whole.
    std::array<char, 8192> status{};
    const int in = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t got = in != -1 ? read(in, status.data(), status.size()) : -1;
    if (in != -1) {
        close(in);
    }
    const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open's own signature
    const int out = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out == -1) {
        return;
    }
    std::string_view text(status.data(), size);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1);
        const std::string_view line = text.substr(0, end + 1);
        text.remove_prefix(end + 1);
        for (const std::string_view name : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
            if (line.substr(0, name.size()) == name) {
                WriteAll(out, when);
                WriteAll(out, " ");
                WriteAll(out, line);
            }
        }
    }
    close(out);
}

__attribute__((constructor)) void RecordAtStart()
{
    Record("start");
}

__attribute__((destructor)) void RecordAtExit()
{
    Record("exit");
}

}  // namespace
