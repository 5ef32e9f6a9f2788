#include "console_input.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of a key may take after its first byte. A terminal sends
// a key's bytes together; a pause this long means the key is complete (a
// lone Esc, say).
constexpr int kRestOfKeyMs = 100;
constexpr int kForever = -1;
constexpr int kEndOfInput = -1;

// A signal that may end the program during the wait, and what it did before.
struct FatalSignal {
    int number;
    struct sigaction previous;
    bool caught;
};

// What the signal handler needs to put things back: the terminal's modes as
// the wait found them, and the fatal signals. A handler can reach only
// globals.
struct WaitState {
    struct termios original_modes;
    std::array<FatalSignal, 4> signals;
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): see above
WaitState wait_state = {
    {}, {{{SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGINT, {}, false}, {SIGQUIT, {}, false}}}};

extern "C" void RestoreTerminalAndDie(int signal_number)
{
    static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &wait_state.original_modes));
    // Die as the signal would have made us die without the wait: with its
    // previous action back, the signal is raised again, and it is delivered
    // as soon as this handler returns.
    for (const FatalSignal& fatal : wait_state.signals) {
        if (fatal.number == signal_number) {
            static_cast<void>(sigaction(signal_number, &fatal.previous, nullptr));
        }
    }
    static_cast<void>(raise(signal_number));
}

void CatchFatalSignals()
{
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (FatalSignal& fatal : wait_state.signals) {
        sigaction(fatal.number, nullptr, &fatal.previous);
        // A signal that was ignored (nohup ignores SIGHUP) stays ignored.
        fatal.caught = fatal.previous.sa_handler != SIG_IGN;
        if (fatal.caught) {
            sigaction(fatal.number, &action, nullptr);
        }
    }
}

void ReleaseFatalSignals()
{
    for (const FatalSignal& fatal : wait_state.signals) {
        if (fatal.caught) {
            sigaction(fatal.number, &fatal.previous, nullptr);
        }
    }
}

// Raw mode: every byte reaches read() as it is typed, with no echo, no line
// editing and no signals from the keyboard. Output settings stay as they are.
bool EnableRawMode(int fd)
{
    if (tcgetattr(fd, &wait_state.original_modes) == -1) {
        return false;
    }
    struct termios raw = wait_state.original_modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // Ctrl-S and Ctrl-Q are keys too, and Enter arrives as the CR it sends.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    CatchFatalSignals();
    // TCSANOW keeps what was typed ahead: a key pressed early ends the wait.
    if (tcsetattr(fd, TCSANOW, &raw) == -1) {
        ReleaseFatalSignals();
        return false;
    }
    return true;
}

void DisableRawMode(int fd)
{
    tcsetattr(fd, TCSANOW, &wait_state.original_modes);
    ReleaseFatalSignals();
}

// Reads one byte, waiting at most timeout_ms (kForever: as long as it takes).
// Returns the byte, or kEndOfInput on end of input, error or timeout.
int ReadByte(int fd, int timeout_ms)
{
    for (;;) {
        if (timeout_ms != kForever) {
            pollfd ready{fd, POLLIN, 0};
            const int count = poll(&ready, 1, timeout_ms);
            if (count == -1 && errno == EINTR) {
                continue;
            }
            if (count != 1) {
                return kEndOfInput;
            }
        }
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == -1 && errno == EINTR) {
            continue;
        }
        return kEndOfInput;
    }
}

bool IsUtf8Continuation(int byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The bytes that follow a UTF-8 lead byte.
int Utf8ContinuationCount(int lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

// Takes the rest of a character whose lead byte was read. In a single-byte
// locale no continuation follows, and the wait for it is short.
void TakeRestOfCharacter(int fd, int lead)
{
    for (int left = Utf8ContinuationCount(lead); left > 0; --left) {
        if (!IsUtf8Continuation(ReadByte(fd, kRestOfKeyMs))) {
            return;
        }
    }
}

// Takes the rest of a key that began with Esc: a CSI sequence (ESC [ ...
// final byte), an SS3 sequence (ESC O x), Alt with a character (ESC x), or
// nothing for Esc itself.
void TakeRestOfEscape(int fd)
{
    const int second = ReadByte(fd, kRestOfKeyMs);
    if (second == '[') {
        int byte = ReadByte(fd, kRestOfKeyMs);
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
        if (byte == '[') {
            ReadByte(fd, kRestOfKeyMs);
            return;
        }
        // Parameter and intermediate bytes (0x20 to 0x3F) until the final byte.
        while (byte >= 0x20 && byte <= 0x3F) {
            byte = ReadByte(fd, kRestOfKeyMs);
        }
    } else if (second == 'O') {
        ReadByte(fd, kRestOfKeyMs);
    } else if (second != kEndOfInput) {
        TakeRestOfCharacter(fd, second);
    }
}

int ReadKey(int fd)
{
    const int first = ReadByte(fd, kForever);
    if (first == 0x1B) {
        TakeRestOfEscape(fd);
    } else if (first != kEndOfInput) {
        TakeRestOfCharacter(fd, first);
    }
    return first;
}

int WaitForKey(int fd)
{
    if (isatty(fd) == 1 && EnableRawMode(fd)) {
        const int key = ReadKey(fd);
        DisableRawMode(fd);
        return key;
    }
    // A pipe, a file, /dev/null or a closed descriptor: one byte, or the end
    // of input, ends the wait.
    return ReadByte(fd, kForever);
}

}  // namespace

int getch()
{
    // The stream is otherwise flushed only by the line ends after the first
    // listing; what followed them must be on screen while we wait. Flush
    // before the terminal's modes change.
    std::cout.flush();

    // The run reports a failed write by the errno it left.
    const int saved_errno = errno;
    const int key = WaitForKey(STDIN_FILENO);
    errno = saved_errno;
    return key;
}
