#include "terminal_restore.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>

#include "terminal_modes.h"

namespace {

struct TerminalToPutBack {
    int fd;
    bool pty_master;
    // The modes to put back, in two slots: a new copy goes into the slot not
    // in use, which then is, so that a handler that comes meanwhile finds
    // the last whole copy.
    std::array<struct termios, 2> modes;
    volatile std::sig_atomic_t in_use;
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
    terminal.modes.front() = modes;
    terminal.in_use = 0;
    terminal.modes_changed = 0;
    terminal.pastes_bracketed = 0;
}

void KeepModesToPutBack(const struct termios& modes)
{
    const std::sig_atomic_t next = 1 - terminal.in_use;
    terminal.modes.at(static_cast<std::size_t>(next)) = modes;
    std::atomic_signal_fence(std::memory_order_release);
    terminal.in_use = next;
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
        std::atomic_signal_fence(std::memory_order_acquire);
        const auto in_use = static_cast<std::size_t>(terminal.in_use);
        static_cast<void>(SetModes(terminal.fd, terminal.modes.at(in_use)));
    }
}
