#include "Base/ProcessUtil.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "Log/corelog.h"

extern char** environ;

namespace Orvanta {
namespace Core {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One read of the program's output; false at its end (or on an error).
bool readSome(int fd, char* buffer, size_t size, std::string& output) {
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// waitpid with the given options, again after an interruption; true once
// the program was reaped.
bool reap(pid_t pid, int& status, int options) {
    pid_t waited;
    do {
        waited = waitpid(pid, &status, options);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        return true;
    }
    if (waited < 0) {
        // Nothing left to wait for: its end is unknown.
        status = -1;
        return true;
    }
    return false;
}

// Reads the output (fd, when open) and waits for the program, calling tick
// about once a second; past limitMs (when above 0) the program is killed
// and false returned.
bool watch(pid_t pid, int fd, std::string* output, long limitMs, const std::function<void()>& tick,
           int& status) {
    const long start = nowMs();
    const long deadline = limitMs > 0 ? start + limitMs : 0;
    long nextTick = start;
    // A descriptor that becomes readable when the program ends; without it,
    // the end is polled.
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    char buffer[8192];
    bool exited = false;
    while (!exited || fd >= 0) {
        long now = nowMs();
        if (tick && now >= nextTick) {
            tick();
            nextTick = now + 1000;
            now = nowMs();
        }
        if (deadline > 0 && now >= deadline) {
            break;
        }
        long wait = tick ? nextTick - now : 1000;
        if (deadline > 0) {
            wait = std::min(wait, deadline - now);
        }
        if (pidFd < 0 && !exited) {
            wait = std::min(wait, 20L);
        }
        struct pollfd fds[2];
        nfds_t count = 0;
        if (fd >= 0) {
            fds[count++] = {fd, POLLIN, 0};
        }
        if (pidFd >= 0 && !exited) {
            fds[count++] = {pidFd, POLLIN, 0};
        }
        if (poll(fds, count, static_cast<int>(std::max(wait, 0L))) < 0 && errno != EINTR) {
            break;
        }
        if (fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            !readSome(fd, buffer, sizeof(buffer), *output)) {
            closeFd(fd);
        }
        if (!exited) {
            exited = reap(pid, status, WNOHANG);
        }
    }
    closeFd(pidFd);
    if (!exited) {
        kill(pid, SIGKILL);
        reap(pid, status, 0);
    }
    return exited;
}

// Spawns args with standard input from /dev/null; standard output goes to
// outputFd when it is open, and to logPath (with standard error) when given.
pid_t spawn(std::vector<char*>& args, int outputFd, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        if (!logPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    } else if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        DNLogError("cannot start %s: %d", args[0], rc);
        return -1;
    }
    return pid;
}

std::vector<char*> argumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// The program's result from how it ended.
int exitResult(bool exited, int status, const char* name, long limitMs) {
    if (!exited) {
        DNLogError("%s did not end within %ld ms and was killed", name, limitMs);
        return -1;
    }
    if (!WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

int ProcessUtil::runProgram(const std::vector<std::string>& argv, std::string* output,
                            const std::string& logPath, long limitMs, const std::function<void()>& tick) {
    if (output) {
        output->clear();
    }
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    if (!output) {
        const pid_t pid = startProgram(argv, logPath);
        return pid < 0 ? -1 : waitProgram(pid, argv[0].c_str(), limitMs, tick);
    }
    std::vector<char*> args = argumentVector(argv);

    // Both ends close on exec, so programs started meanwhile by other
    // threads do not hold the write end open; the child's copy on its
    // standard output is made by dup2 and stays open.
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        DNLogError("cannot create a pipe for %s: %d", args[0], errno);
        return -1;
    }
    const pid_t pid = spawn(args, pipeFds[1], logPath);
    closeFd(pipeFds[1]);
    if (pid < 0) {
        closeFd(pipeFds[0]);
        return -1;
    }

    int status = 0;
    bool exited = false;
    if (limitMs > 0 || tick) {
        exited = watch(pid, pipeFds[0], output, limitMs, tick, status);
    } else {
        char buffer[8192];
        while (readSome(pipeFds[0], buffer, sizeof(buffer), *output)) {
        }
        exited = reap(pid, status, 0);
    }
    closeFd(pipeFds[0]);
    return exitResult(exited, status, args[0], limitMs);
}

pid_t ProcessUtil::startProgram(const std::vector<std::string>& argv, const std::string& logPath) {
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    std::vector<char*> args = argumentVector(argv);
    return spawn(args, -1, logPath);
}

int ProcessUtil::waitProgram(pid_t pid, const char* name, long limitMs, const std::function<void()>& tick) {
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    const bool exited = limitMs > 0 || tick ? watch(pid, -1, nullptr, limitMs, tick, status) : reap(pid, status, 0);
    return exitResult(exited, status, name ? name : "program", limitMs);
}

int ProcessUtil::allowedCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace Core
}  // namespace Orvanta
