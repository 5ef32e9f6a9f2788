#include "proc_stat.h"

#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "child_process.h"

bool ProcessStatesVisible()
{
    return access("/proc/self/stat", R_OK) == 0;
}

namespace {

// The fields of /proc/PID/stat that follow the command's name, which is in
// parentheses and may hold spaces of its own: the state first, then the
// parent, the process group, the session and the controlling terminal.
// Nothing where the process is gone.
std::vector<std::string> StatFieldsAfterName(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int stat = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return {};
    }
    std::string line;
    ReadSome(stat, line, 0ms);
    close(stat);
    const std::size_t after_name = line.rfind(") ");
    std::vector<std::string> fields;
    if (after_name == std::string::npos) {
        return fields;
    }
    std::istringstream rest(line.substr(after_name + 2));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

bool StoppedNow(pid_t pid)
{
    const std::vector<std::string> fields = StatFieldsAfterName(pid);
    return !fields.empty() && fields.front() == "T";
}

bool HasControllingTerminal(pid_t pid)
{
    constexpr std::size_t kTerminal = 4;
    const std::vector<std::string> fields = StatFieldsAfterName(pid);
    return fields.size() > kTerminal && fields.at(kTerminal) != "0";
}

std::chrono::milliseconds CpuTime(pid_t pid)
{
    // utime and stime, fields 14 and 15 of the line, in clock ticks.
    constexpr std::size_t kUserTime = 11;
    constexpr std::size_t kSystemTime = 12;
    const std::vector<std::string> fields = StatFieldsAfterName(pid);
    if (fields.size() <= kSystemTime) {
        return {};
    }
    const long long ticks = std::stoll(fields.at(kUserTime)) + std::stoll(fields.at(kSystemTime));
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}
