#include "process_stats.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pulsa::bench {

namespace {

// A "Name:   1234 kB" field of /proc/<process>/status, in KB.
long statusFieldKb(const std::string& process, const char* name)
{
    std::ifstream status("/proc/" + process + "/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

}  // namespace

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long residentKb()
{
    return statusFieldKb("self", "VmRSS");
}

long peakResidentKb()
{
    return statusFieldKb("self", "VmHWM");
}

double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The command name may hold blanks; the fields after it start behind the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    // utime and stime are fields 14 and 15 of the line: 12th and 13th after the name and state.
    if (fields.size() < 13)
        return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long residentKb(pid_t pid)
{
    return statusFieldKb(std::to_string(pid), "VmRSS");
}

long peakResidentKb(pid_t pid)
{
    return statusFieldKb(std::to_string(pid), "VmHWM");
}

MachineCpu machineCpu()
{
    // "cpu  user nice system idle iowait irq softirq steal ..." in clock ticks, summed over cores.
    std::ifstream f("/proc/stat");
    std::string label;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    f >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (!f || label != "cpu")
        return {};
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {(user + nice + system + irq + softirq) / tick, steal / tick};
}

}  // namespace pulsa::bench
