#pragma once

// listsort started in a new pseudo-terminal, as from a terminal emulator, or
// as a job of a small shell there (job_shell.h).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "child_process.h"
#include "proc_stat.h"
#include "signal_states.h"

// The terminal's modes, with a failure added to the test where they cannot
// be read.
struct termios ModesOf(int fd);

// Whether two sets of terminal modes are the same in every field a program
// can change.
bool SameModes(const struct termios& a, const struct termios& b);

// How listsort is started in its terminal.
enum class Job {
    // As the first program of a terminal window, leading a session of its
    // own. Its process group is orphaned, so the system discards the stop
    // signals sent to it.
    kSessionLeader,
    // By a shell with job control, as a job in the terminal's foreground.
    kForeground,
    // By such a shell in the background, as `listsort &` is.
    kBackground,
};

struct TerminalStart {
    Job job = Job::kSessionLeader;
    // Signals ignored when listsort starts, as nohup leaves SIGHUP.
    std::vector<int> ignored{};
    // Standard input left non-blocking (O_NONBLOCK), as some parents leave it.
    bool non_blocking = false;
    // Standard output /dev/full, where every write fails, instead of the
    // terminal; standard error stays on it.
    bool full_output = false;
    // Input flags set on the terminal before listsort starts, as `stty`
    // sets them: ISTRIP, say.
    tcflag_t input_flags = 0;
    // Signals blocked when listsort starts: the mask passes through exec.
    std::vector<int> blocked{};
    // A program that starts listsort, with its arguments (strace, say), run
    // in its place; listsort is its last argument.
    std::vector<std::string> wrapper{};
    // Started as a job: the shell leaves its line editor's modes on the
    // terminal (no echo, no line editing, no signals) while it starts the
    // job, as busybox ash does, and puts its own back before `fg`.
    bool line_editor_modes = false;
    // As a session leader: whether the terminal is its controlling
    // terminal. Without, it leads a session that has none, and reads a
    // terminal that is nobody's controlling terminal, as a daemon handed one.
    bool controlling_terminal = true;
    // As a session leader: every descriptor below FD_SETSIZE taken, as by a
    // parent that keeps many open, so that any the program opens is past
    // what select can wait on.
    bool low_descriptors_taken = false;
    // Standard output the terminal by its other name, /dev/tty, as
    // `listsort > /dev/tty` has it.
    bool output_to_dev_tty = false;
    // Standard output another terminal, as `listsort > /dev/pts/3` has it:
    // the screen the test reads is that one's; standard input and error
    // stay on this one.
    bool output_to_another_terminal = false;
};

// A listsort started in a new pseudo-terminal, as from a terminal emulator.
// Started as a job, it runs under a small shell that leads the terminal's
// session, puts it in a process group of its own and reports each change of
// its state, as waitpid gives it to a shell.
class TerminalChild {
public:
    explicit TerminalChild(Environment environment, const TerminalStart& start = {});
    ~TerminalChild();
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;
    TerminalChild(TerminalChild&&) = delete;
    TerminalChild& operator=(TerminalChild&&) = delete;

    // Reads what the program has put on screen until it ends with `suffix` or
    // the timeout passes; returns all read so far.
    std::string ReadScreenUntil(const std::string& suffix, std::chrono::milliseconds timeout);
    // Reads what arrives on screen within the timeout, and returns all read so far.
    std::string ReadScreenFor(std::chrono::milliseconds timeout);
    // Types the bytes on the keyboard.
    void Type(const std::string& bytes) const;
    // The terminal's modes as they were before the program started.
    [[nodiscard]] struct termios InitialModes() const { return initial_modes_; }
    // The terminal's current modes, and a way to change them from outside
    // the program, as a shell or stty does.
    [[nodiscard]] struct termios Modes() const { return ModesOf(slave_); }
    void SetModes(const struct termios& modes) const;
    // After the program has ended: what the next reader of the terminal (the
    // shell) gets when the user types a line end, which is just "\n" unless
    // the program left bytes of its key behind.
    [[nodiscard]] std::string NextLineForShell() const;
    // The descriptor flags of the terminal, as the program and the test share them.
    [[nodiscard]] int StatusFlags() const;

    void Signal(int signal_number) const;
    // The same, where the program may have ended already (a key sent just
    // before): whether it was still there to take the signal.
    [[nodiscard]] bool SignalUnlessEnded(int signal_number) const;
    // Sends the signal to the program's whole process group, as the
    // terminal sends Ctrl-C's: the wrapper too, which may block it.
    void SignalGroup(int signal_number) const;
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Started as a job: the signal that stopped it, once the shell reports
    // it stopped, or nothing if it has not within the timeout.
    std::optional<int> WaitForStop(std::chrono::milliseconds timeout);
    // Started as a job: whether the shell reports it continued within the timeout.
    bool WaitForContinue(std::chrono::milliseconds timeout);
    // Started as a job: how many times the shell has reported it stopped so
    // far, taking the reports that are there now.
    int StopsSoFar();

    // Started as a job, what the shell's commands do, each done when it
    // returns: `fg` gives the job the terminal and continues it (the shell
    // puts its own modes back first, where it left its line editor's);
    // `bg` continues it in the background, the shell keeping the terminal.
    void Foreground() const;
    void Background() const;
    // The shell reads a line at its prompt, in the terminal's foreground, and
    // returns it.
    [[nodiscard]] std::string ShellReadsALine() const;
    // Whether the program is stopped right now, whether it has a
    // controlling terminal, and the processor time it has used, as the
    // system reports them in /proc; a test that asks first makes sure
    // ProcessStatesVisible().
    [[nodiscard]] bool StoppedNow() const { return ::StoppedNow(job_); }
    [[nodiscard]] bool HasControllingTerminal() const { return ::HasControllingTerminal(job_); }
    [[nodiscard]] std::chrono::milliseconds CpuTime() const { return ::CpuTime(job_); }
    // The test's own descriptor of the terminal, to look at its modes.
    [[nodiscard]] int Terminal() const { return slave_; }
    // After the program has exited: its signal mask and dispositions are
    // those it started with, where they can be recorded (signal_states.h);
    // not under a wrapper, which would record its own.
    [[nodiscard]] testing::AssertionResult SignalsAsAtStart() const;

private:
    // The next wait status the shell reports, if one comes within the timeout.
    std::optional<int> NextReport(std::chrono::milliseconds timeout);
    void Record(int status);

    pid_t pid_ = -1;  // the program itself, or the shell that runs it as a job
    pid_t job_ = -1;  // the program
    int master_ = -1;
    int slave_ = -1;
    // Where the screen is read: the master side of the terminal of the
    // program's standard output, this one's unless it writes to another.
    int screen_master_ = -1;
    int other_slave_ = -1;
    // Sends the shell a command and waits until it is done; returns what the
    // shell answered.
    [[nodiscard]] std::string Command(char command) const;

    int reports_ = -1;   // the shell's reports: the job's pid, then wait statuses
    int commands_ = -1;  // to the shell and back: a command, then its answer
    int stops_ = 0;
    struct termios initial_modes_ {};
    std::string screen_;
    std::optional<int> status_;
    std::optional<SignalStatesRecord> signals_;
};

// Opens a new pseudo-terminal, both sides close-on-exec; false, with a
// failure added to the test, where none can be had.
bool OpenPseudoTerminal(int& master, int& slave);

// Whether a process may open descriptors past FD_SETSIZE once its soft
// limit on open files is raised to the hard one, as a start with
// `low_descriptors_taken` does.
bool DescriptorsPastSelect();
