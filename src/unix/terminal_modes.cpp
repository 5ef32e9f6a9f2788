#include "terminal_modes.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What raw mode turns off. Left as they are: INPCK and PARMRK (parity is the
// line's, checked as its owner set it), the character size and parity in
// c_cflag (a serial line's hardware settings), IXOFF (flow control the other
// way) and the output flags (the headings are written before the wait).
constexpr tcflag_t kRawOffLocal = ECHO | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRawOffInput =
    IXON | ICRNL | INLCR | IGNCR  // Ctrl-S and Ctrl-Q are keys too, Enter is the CR it sends
    | ISTRIP                      // a byte stripped of its eighth bit is no key the user typed
    | BRKINT;                     // a break reads as a key, as Ctrl-C does, not as SIGINT

// Writes to the terminal, where the program's output goes. Only what a
// signal handler may call.
void WriteToTerminal(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written == -1 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Whether `fd` is this process's controlling terminal, whatever name it was
// opened by: /dev/tty is the same terminal, with a device number of its own.
// Only there does tcgetpgrp answer.
bool IsOurControllingTerminal(int fd)
{
    return tcgetpgrp(fd) != -1;
}

}  // namespace

struct termios RawFrom(const struct termios& modes)
{
    struct termios raw = modes;
    raw.c_lflag &= ~kRawOffLocal;
    raw.c_iflag &= ~kRawOffInput;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool StillRaw(const struct termios& modes)
{
    return (modes.c_lflag & kRawOffLocal) == 0 && (modes.c_iflag & kRawOffInput) == 0;
}

bool GetModes(int fd, struct termios& modes)
{
    int result = 0;
    do {
        result = tcgetattr(fd, &modes);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}

bool SetModes(int fd, const struct termios& modes)
{
    int result = 0;
    do {
        result = tcsetattr(fd, TCSANOW, &modes);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}

bool IsPseudoTerminalMaster(int fd)
{
    // Only the master side of a pseudo-terminal has a name for the other.
    return ptsname(fd) != nullptr;
}

bool ShellHasTheTerminal(int fd, bool pty_master)
{
    if (pty_master) {
        return false;
    }
    const pid_t foreground = tcgetpgrp(fd);
    return foreground != -1 && foreground != getpgrp();
}

bool MayBracketPastes(int fd)
{
    const char* term = std::getenv("TERM");
    if (IsPseudoTerminalMaster(fd) || term == nullptr || *term == '\0' ||
        std::string_view(term) == "dumb" || isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    struct stat read_from {};
    struct stat written_to {};
    return (fstat(fd, &read_from) == 0 && fstat(STDOUT_FILENO, &written_to) == 0 &&
            read_from.st_rdev == written_to.st_rdev) ||
           (IsOurControllingTerminal(fd) && IsOurControllingTerminal(STDOUT_FILENO));
}

void AskToBracketPastes()
{
    WriteToTerminal("\x1B[?2004h");
}

void StopBracketingPastes()
{
    WriteToTerminal("\x1B[?2004l");
}
