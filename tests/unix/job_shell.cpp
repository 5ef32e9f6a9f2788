#include "job_shell.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "child_process.h"

namespace {

// In the shell: carries out the command for the job, and answers it. `fg`
// first sets the modes `own_modes` points to, where the shell has them to put
// back. Both continue the job only where it is stopped, as bash does: a job
// that runs in the background gets the terminal with no signal at all.
void Carry(char command, pid_t job, bool stopped, const struct termios* own_modes, int commands)
{
    std::string answer(1, kDone);
    if (command == kForeground) {
        if (own_modes != nullptr) {
            tcsetattr(STDIN_FILENO, TCSANOW, own_modes);
        }
        tcsetpgrp(STDIN_FILENO, job);
        if (stopped) {
            kill(-job, SIGCONT);
        }
    } else if (command == kBackground) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        if (stopped) {
            kill(-job, SIGCONT);
        }
    } else if (command == kReadALine) {
        answer.clear();
        char byte = 0;
        while (answer.empty() || answer.back() != '\n') {
            const ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got == 1) {
                answer += byte;
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        answer += kDone;
    }
    if (write(commands, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        _exit(1);
    }
}

// In the shell: starts listsort as a job in a process group of its own, in
// the foreground or the background.
pid_t StartJob(char** environment, const TerminalStart& start)
{
    const bool foreground = start.job == Job::kForeground;
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(STDIN_FILENO, getpid());
        }
        for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
            static_cast<void>(signal(stop, SIG_DFL));
        }
        for (const int ignored : start.ignored) {
            static_cast<void>(signal(ignored, SIG_IGN));
        }
        Block(start.blocked);
        ExecListsort(environment, start.wrapper);
    }
    // Both sides set the group, so that it is set whichever runs first.
    setpgid(job, job);
    if (foreground) {
        tcsetpgrp(STDIN_FILENO, job);
    }
    return job;
}

// In the shell: writes each change of the job's state since the last call
// to `reports`, as waitpid gives it, and keeps whether it is stopped; true
// once the job has ended.
bool ReportChanges(pid_t job, int reports, bool& stopped)
{
    int status = 0;
    pid_t changed = 0;
    while ((changed = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
        if (write(reports, &status, sizeof status) != static_cast<ssize_t>(sizeof status)) {
            _exit(1);
        }
        stopped = WIFSTOPPED(status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return true;
        }
    }
    if (changed == -1 && errno != EINTR) {
        _exit(1);
    }
    return false;
}

}  // namespace

[[noreturn]] void RunAsJob(char** environment, const TerminalStart& start, int reports,
                           int commands)
{
    // An interactive shell is not stopped by its own terminal.
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        static_cast<void>(signal(stop, SIG_IGN));
    }
    struct termios shell_modes {};
    tcgetattr(STDIN_FILENO, &shell_modes);
    if (start.line_editor_modes) {
        struct termios editor = shell_modes;
        editor.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &editor);
    }
    const pid_t job = StartJob(environment, start);
    if (write(reports, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
        _exit(1);
    }
    bool stopped = false;
    for (bool ended = false; !ended;) {
        // Every change of the job's state so far, then a command, or a few
        // milliseconds.
        ended = ReportChanges(job, reports, stopped);
        pollfd command{commands, POLLIN, 0};
        char what = 0;
        if (!ended && poll(&command, 1, 2) == 1 && read(commands, &what, 1) == 1) {
            Carry(what, job, stopped, start.line_editor_modes ? &shell_modes : nullptr, commands);
        }
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    _exit(0);
}
