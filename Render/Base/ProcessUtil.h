// Starting external programs with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class ProcessUtil {
public:
    // Runs argv (argv[0] looked up in PATH) with standard input from
    // /dev/null and waits for it to end. With output, the program's standard
    // output is captured into it (emptied first). With a log path,
    // standard error, and standard output when it is not captured, go to that
    // file; otherwise they are inherited. With limitMs above 0 a program
    // still running after that many milliseconds is killed. While it runs,
    // tick (when given) is called at its start and about once a second after,
    // on the calling thread.
    // Returns the exit status, or -1 when the program did not start, ended by
    // a signal or was killed at its limit.
    static int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                          const std::string& logPath = std::string(), long limitMs = 0,
                          const std::function<void()>& tick = nullptr);

    // Starts argv as runProgram does, without capturing its output and
    // without waiting for it: its pid, or -1 when it did not start.
    static pid_t startProgram(const std::vector<std::string>& argv, const std::string& logPath = std::string());
    // Waits for a program that startProgram started, with runProgram's limit
    // and tick (name is the program's, for the log). Returns as runProgram.
    static int waitProgram(pid_t pid, const char* name, long limitMs = 0,
                           const std::function<void()>& tick = nullptr);

    // The CPUs this process may run on (its affinity, so taskset counts), at
    // least one.
    static int allowedCpus();
};

}  // namespace Core
}  // namespace Orvanta
