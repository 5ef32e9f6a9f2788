#include "terminal_restore.h"

#include <csignal>

#include "terminal_modes.h"

namespace {

struct TerminalToPutBack {
    int fd;
    bool pty_master;
    struct termios modes;
    // Set from just before the modes first change, and from just before
    // pastes are asked to be bracketed until that is taken back.
    volatile std::sig_atomic_t modes_changed;
    volatile std::sig_atomic_t pastes_bracketed;
};

// A global, because a signal handler can reach nothing else.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
TerminalToPutBack terminal{};

}  // namespace

void KeepTerminalToPutBack(int fd, bool pty_master, const struct termios& modes)
{
    terminal.fd = fd;
    terminal.pty_master = pty_master;
    terminal.modes = modes;
    terminal.modes_changed = 0;
    terminal.pastes_bracketed = 0;
}

void KeepModesToPutBack(const struct termios& modes)
{
    // No handler runs while they are copied.
    sigset_t every;
    sigfillset(&every);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &every, &before);
    terminal.modes = modes;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void MarkModesChanged(bool changed)
{
    terminal.modes_changed = changed ? 1 : 0;
}

void BracketPastes()
{
    if (terminal.pastes_bracketed == 0) {
        terminal.pastes_bracketed = 1;
        AskToBracketPastes();
    }
}

void PutTerminalBack()
{
    if (terminal.modes_changed != 0 && !ShellHasTheTerminal(terminal.fd, terminal.pty_master)) {
        if (terminal.pastes_bracketed != 0) {
            StopBracketingPastes();
            terminal.pastes_bracketed = 0;
        }
        static_cast<void>(SetModes(terminal.fd, terminal.modes));
    }
}
