/*
 * Checks that a run ends with the signal mask and dispositions it began with. The constructor
 * makes an empty temporary file, Recording puts its path and the recorder module into the run's
 * environment, and SameAtExitAsAtStart reads back what the module appended there and compares the
 * two moments. An empty path_ means nothing is recorded: the environment then passes through
 * unchanged and the comparison succeeds. The file goes with the object, so the comparison belongs
 * after the run's exit and before destruction.
 */
#include "signal_states.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "proc_stat.h"
#include "system_checks.h"

namespace {

// What the module records, by the name of its line in /proc/PID/status.
struct StateName {
    const char* field;
    const char* what;
};
constexpr std::array<StateName, 3> kStates = {
    {{"SigBlk", "blocked"}, {"SigIgn", "ignored"}, {"SigCgt", "caught"}}};

// The masks recorded at `when` ("start" or "exit"), by their field's name.
std::map<std::string, std::string> StatesAt(const std::string& record, const std::string& when)
{
    std::map<std::string, std::string> states;
    std::istringstream lines(record);
    // A record line is three words, such as "start SigBlk: 0000000000000000"; the loop ends at the
    // first incomplete three.
    for (std::string moment, field, mask; lines >> moment >> field >> mask;) {
        if (moment == when && !field.empty() && field.back() == ':') {
            field.pop_back();
            states[field] = mask;
        }
    }
    return states;
}

// The signals whose bits differ between two of the system's masks, which
// hold signal N in bit N - 1.
std::string SignalsThatDiffer(const std::string& a, const std::string& b)
{
    // Masks 4002 and 2 differ in 4000, which is bit 14, so signal 15 is named. stoull throws on
    // text that is not hexadecimal.
    const unsigned long long differ = std::stoull(a, nullptr, 16) ^ std::stoull(b, nullptr, 16);
    std::string named;
    for (int bit = 0; bit < 64; ++bit) {
        if (((differ >> bit) & 1U) != 0) {
            named += " " + std::to_string(bit + 1) + " (" + strsignal(bit + 1) + ")";
        }
    }
    return named;
}

std::string ReadWhole(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd != -1) {
        while (ReadSome(fd, text, 0ms)) {
        }
        close(fd);
    }
    return text;
}

}  // namespace

SignalStatesRecord::SignalStatesRecord()
{
    if (!ProcessStatesVisible() || UnderValgrind() || LISTSORT_EMULATED) {
        return;
    }
    std::string path = testing::TempDir() + "listsort-signals-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd == -1) {
        ADD_FAILURE() << "no file to record the run's signals in: " << std::strerror(errno);
        return;
    }
    close(fd);
    // Set only once the file exists, so the destructor unlinks nothing but a file made here.
    path_ = std::move(path);
}

SignalStatesRecord::~SignalStatesRecord()
{
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

Environment SignalStatesRecord::Recording(Environment environment) const
{
    if (path_.empty()) {
        return environment;
    }
    environment.push_back("LISTSORT_SIGNAL_STATES=" + path_);
    return WithPreloaded(std::move(environment), LISTSORT_SIGNAL_STATES_RECORDER);
}

testing::AssertionResult SignalStatesRecord::SameAtExitAsAtStart() const
{
    if (path_.empty()) {
        return testing::AssertionSuccess();
    }
    const std::string record = ReadWhole(path_);
    const std::map<std::string, std::string> start = StatesAt(record, "start");
    const std::map<std::string, std::string> exit = StatesAt(record, "exit");
    testing::AssertionResult result = testing::AssertionSuccess();
    for (const StateName& state : kStates) {
        const auto at_start = start.find(state.field);
        const auto at_exit = exit.find(state.field);
        // A run killed by a signal never reaches the module's destructor and leaves no "exit"
        // lines, so a missing state is a failure, not a match.
        if (at_start == start.end() || at_exit == exit.end()) {
            return testing::AssertionFailure()
                   << "the run's signals were not recorded at its start and its exit: \"" << record
                   << "\"";
        }
        if (at_start->second != at_exit->second) {
            // Still a success only at the first difference; later ones append to the same failure,
            // so one message names them all.
            if (result) {
                result = testing::AssertionFailure() << "the signals at exit are not as at start:";
            }
            result << " " << state.what << " differ in"
                   << SignalsThatDiffer(at_start->second, at_exit->second) << ";";
        }
    }
    return result;
}
