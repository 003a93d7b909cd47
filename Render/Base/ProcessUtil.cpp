#include "Base/ProcessUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

int ProcessUtil::runProgram(const std::vector<std::string>& argv, std::string* output,
                            const std::string& logPath) {
    if (output) {
        output->clear();
    }
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    // Both ends close on exec, so programs started meanwhile by other
    // threads do not hold the write end open; the child's copy on its
    // standard output is made by dup2 and stays open.
    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) {
        DNLogError("cannot create a pipe for %s: %d", args[0], errno);
        return -1;
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        closeFd(pipeFds[0]);
        closeFd(pipeFds[1]);
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        if (!logPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    } else if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(pipeFds[1]);
    if (rc != 0) {
        closeFd(pipeFds[0]);
        DNLogError("cannot start %s: %d", args[0], rc);
        return -1;
    }

    if (output) {
        char buffer[8192];
        for (;;) {
            ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
            if (n > 0) {
                output->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        closeFd(pipeFds[0]);
    }

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace Core
}  // namespace Orvanta
