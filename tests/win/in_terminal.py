#!/usr/bin/env python3
"""Runs a command in a new pseudo-terminal, as a terminal emulator would, and
exits with its exit status. Wine gives a Windows program a console only
there. What the command puts on the terminal is copied to standard output.

    in_terminal.py SECONDS COMMAND [ARG...]
"""

import os
import pty
import select
import signal
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    deadline = time.monotonic() + float(sys.argv[1])
    command = sys.argv[2:]

    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)

    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.1)
        if ready:
            try:
                data = os.read(terminal, 4096)
            except OSError:  # the last holder of the terminal's other side closed it
                data = b""
            if not data:
                break
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            os.close(terminal)
            return os.waitstatus_to_exitcode(status)
    else:
        os.kill(pid, signal.SIGKILL)
        print(f"\nin_terminal.py: {command[0]} still ran after {sys.argv[1]} s", file=sys.stderr)

    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    code = os.waitstatus_to_exitcode(status)
    return code if code != 0 or time.monotonic() < deadline else 1


if __name__ == "__main__":
    sys.exit(main())
