#pragma once

// Runs the built listsort as a separate process, the way a user's shell would,
// and watches what it does.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// How one of the child's standard streams is connected.
enum class Stream {
    kPipe,     // to the test, which reads or writes it
    kDevNull,  // /dev/null
    kDevFull,  // /dev/full: every write fails with ENOSPC
    kClosed,   // no descriptor at all
};

// The child's environment: exactly these "NAME=value" entries, so that no
// locale setting of the test's own leaks into it, and the sanitizers'
// settings of the test's own (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS).
// Each start takes a copy, which execve's pointers point into.
using Environment = std::vector<std::string>;

// The environment with a module of the tests' own preloaded (LD_PRELOAD) in
// place of some of the C library's functions; a sanitizer's runtime, which
// would insist on being loaded first, is told to let it be.
Environment WithPreloaded(Environment environment, const char* module);

struct Exit {
    std::string out;  // standard output, when it was a pipe
    std::string err;  // standard error
    int status = 0;   // as waitpid reports it
};

// Runs listsort to its end with the given streams; standard error is always a
// pipe. Fails the test if it has not ended within the timeout.
Exit RunListsort(Environment environment, Stream in, Stream out,
                 std::chrono::milliseconds timeout = 10s);

// A listsort started with standard input and output on pipes of the test's.
// Its input may be left non-blocking (O_NONBLOCK), as some parents leave it.
class PipedChild {
public:
    PipedChild(Environment environment, Stream in, bool non_blocking_input = false);
    // With standard input a descriptor of the test's own: the master side of
    // a pseudo-terminal, say.
    PipedChild(Environment environment, int input);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    PipedChild(PipedChild&&) = delete;
    PipedChild& operator=(PipedChild&&) = delete;

    // Reads standard output until it holds at least `bytes` bytes or the
    // timeout passes; returns all read so far.
    std::string ReadOutput(std::size_t bytes, std::chrono::milliseconds timeout);
    // Writes to the child's standard input (which must be a pipe).
    void WriteInput(const std::string& bytes) const;
    // The wait status once the child has ended, or nothing if it still runs
    // after the timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    // Standard input `input` where it is a descriptor, else as `in` says.
    PipedChild(Environment environment, Stream in, bool non_blocking_input, int input);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};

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
    [[nodiscard]] struct termios Modes() const;
    void SetModes(const struct termios& modes) const;
    // After the program has ended: what the next reader of the terminal (the
    // shell) gets when the user types a line end, which is just "\n" unless
    // the program left bytes of its key behind.
    [[nodiscard]] std::string NextLineForShell() const;
    // The descriptor flags of the terminal, as the program and the test share them.
    [[nodiscard]] int StatusFlags() const;

    void Signal(int signal_number) const;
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
    // Whether the program is stopped right now, as the system reports it in
    // /proc; a test that asks first makes sure ProcessStatesVisible().
    [[nodiscard]] bool StoppedNow() const;
    // Whether the program has a controlling terminal right now, as /proc
    // reports it; the same precondition.
    [[nodiscard]] bool HasControllingTerminal() const;

private:
    // The next wait status the shell reports, if one comes within the timeout.
    std::optional<int> NextReport(std::chrono::milliseconds timeout);
    void Record(int status);

    pid_t pid_ = -1;  // the program itself, or the shell that runs it as a job
    pid_t job_ = -1;  // the program
    int master_ = -1;
    int slave_ = -1;
    // Sends the shell a command and waits until it is done; returns what the
    // shell answered.
    [[nodiscard]] std::string Command(char command) const;

    int reports_ = -1;   // the shell's reports: the job's pid, then wait statuses
    int commands_ = -1;  // to the shell and back: a command, then its answer
    int stops_ = 0;
    struct termios initial_modes_ {};
    std::string screen_;
    std::optional<int> status_;
};

// Opens a new pseudo-terminal, both sides close-on-exec; false, with a
// failure added to the test, where none can be had.
bool OpenPseudoTerminal(int& master, int& slave);

// Whether the system shows a process's state in /proc (Linux does; macOS
// and the BSDs do not): the tests that ask whether a process is stopped
// right now skip where it does not.
bool ProcessStatesVisible();

// Whether the system has /dev/full, on which every write fails (Linux and
// FreeBSD do, macOS does not): the tests of a disk that is full skip where
// it does not.
bool DiskFullDeviceExists();

// The path of the listsort under test: the one this build made, or the one
// LISTSORT_UNDER_TEST names.
const char* ListsortPath();

// Whether listsort runs under valgrind, as the memcheck build says through
// LISTSORT_UNDER_VALGRIND. Valgrind never stops a process by the default
// action of SIGTSTP, SIGTTIN or SIGTTOU: under it, no program can be stopped
// that way, so the tests of those stops skip.
bool UnderValgrind();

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
// but UTF-8 and Windows-1251).
std::optional<std::string> NoConverterFor(const char* locale);
std::optional<std::string> NoConverterInto(const char* locale);

// Whether a wait status says the process exited with the code.
testing::AssertionResult ExitedWith(int status, int code);

// Whether two sets of terminal modes are the same in every field a program
// can change.
bool SameModes(const struct termios& a, const struct termios& b);
