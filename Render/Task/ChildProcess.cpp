/*
 * Forks a child, runs a given function in it and turns the way it ended into 0 or 1.
 * runStatusChild leads: it forks under the lock, gives the child's side to runChild, and in the
 * parent waits with waitChild and calls the failure callback. The child's own setup is separate:
 * prepareEndOnSignal fills the file-level variables, installSignals then sets the handler, and
 * endOnSignal reads them. That order matters, since a signal can arrive as soon as the handler is
 * in place.
 */
#include "Task/ChildProcess.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Log/corelog.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {
namespace ChildProcess {

namespace {

constexpr size_t kMaxUnfinished = 3;
constexpr size_t kPathRoom = 4096;

// What endOnSignal reads; written before the handler is installed.
const char* gFamily = "";
volatile sig_atomic_t gPid = 0;
volatile sig_atomic_t gEndGroup = 0;
// Fixed storage, so the handler needs no allocation; a slot whose first byte is 0 is unused.
char gUnfinished[kMaxUnfinished][kPathRoom];

}  // namespace

void writeText(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void writeNumber(long long value) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negated as unsigned, so the smallest long long does not overflow. For -305 the magnitude is
    // 305, the digits are stored as 5, 0, 3 and then copied backwards after the sign.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && n < 22);
    char text[26];
    int k = 0;
    if (negative) {
        text[k++] = '-';
    }
    while (n > 0) {
        text[k++] = digits[--n];
    }
    text[k] = '\0';
    writeText(text);
}

void sleepSeconds(int seconds) {
    struct timespec rest = {seconds, 0};
    // nanosleep puts the time left into rest, so an interrupted sleep goes on with the remainder
    // instead of starting over.
    while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
    }
}

pid_t forkLocked(int* error) {
    // With the lock held by the forking thread, no other thread can hold it at the fork and leave
    // the child's copy locked for good. Parent and child each release their own copy on return.
    std::lock_guard<std::mutex> forkGuard(*RenderSettings::mForkLocker);
    const pid_t pid = fork();
    if (error) {
        *error = errno;
    }
    return pid;
}

void runChild(const std::function<int()>& body) {
    int status = 255;
    // An exception let through would unwind into the host's stack frames, which the fork copied
    // into the child.
    try {
        status = body();
    } catch (...) {
        status = 255;
    }
    _exit(status);
}

void installSignals(void (*handler)(int), std::initializer_list<int> signals, int deathSignal, pid_t parentPid) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signals) {
        sigaction(signal, &action, nullptr);
    }
    // Asked for after the handlers are set, so that a death signal listed in signals meets the
    // handler and not the default action.
    prctl(PR_SET_PDEATHSIG, deathSignal);
    // The parent may have gone before the request was made.
    if (getppid() != parentPid) {
        raise(deathSignal);
    }
}

void prepareEndOnSignal(const char* family, const std::vector<std::string>& unfinishedFiles, bool endGroup) {
    // The pointer is kept, not the text, so family must outlive the handler; a string literal
    // does.
    gFamily = family;
    gPid = getpid();
    gEndGroup = endGroup ? 1 : 0;
    for (size_t i = 0; i < kMaxUnfinished; ++i) {
        gUnfinished[i][0] = '\0';
        // The terminator needs a byte too: 4095 characters fit, 4096 do not. Entries past the
        // third are ignored.
        if (i < unfinishedFiles.size() && unfinishedFiles[i].size() < kPathRoom) {
            memcpy(gUnfinished[i], unfinishedFiles[i].c_str(), unfinishedFiles[i].size() + 1);
        }
    }
}

void endOnSignal(int signal) {
    writeText("[Orvanta-Core] ");
    writeText(gFamily);
    writeText(" Child receive signo  pid  ");
    writeNumber(gPid);
    writeText(", signo = ");
    writeNumber(signal);
    writeText("\n");
    for (size_t i = 0; i < kMaxUnfinished; ++i) {
        if (gUnfinished[i][0] != '\0') {
            unlink(gUnfinished[i]);
        }
    }
    // Last, because the kill takes this process too. Without the check for its own group, a child
    // whose setpgid failed would kill the group it shares with the host.
    if (gEndGroup && getpgrp() == gPid) {
        kill(0, SIGKILL);
    }
    _exit(1);
}

void endOnShutdownSignal(int signal) {
    if (signal == SIGHUP || signal == SIGABRT || signal == SIGKILL || signal == SIGTERM) {
        endOnSignal(signal);
    }
}

bool waitChild(pid_t pid, int& status) {
    status = 0;
    siginfo_t ended;
    memset(&ended, 0, sizeof(ended));
    int seen;
    do {
        // WNOWAIT leaves the ended child unreaped, so its id cannot be reused before the group
        // kill below.
        seen = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WSTOPPED | WNOWAIT);
    } while (seen == -1 && errno == EINTR);
    if (seen == 0) {
        kill(-pid, SIGKILL);
    }
    pid_t waited;
    do {
        waited = waitpid(pid, &status, WUNTRACED);
    } while (waited == -1 && errno == EINTR);
    if (waited == pid && WIFSTOPPED(status)) {
        DNLogError("Child process %d stopped by %d", pid, WSTOPSIG(status));
        kill(pid, SIGKILL);
        // Kept apart from status, which still says "stopped"; runStatusChild takes that as a
        // failure, being no exit with 0.
        int killedStatus = 0;
        while (waitpid(pid, &killedStatus, 0) == -1 && errno == EINTR) {
        }
    }
    if (waited != pid) {
        DNLogError("Waiting for child process %d failed: %s", pid, strerror(errno));
        return false;
    }
    return true;
}

int runStatusChild(const char* family, const char* killedFormat, const std::string& what,
                   const std::function<int(pid_t parentPid)>& child, const std::function<void(pid_t)>& onFailure) {
    // Read before the fork, so the child can compare it with getppid() and notice a parent that
    // has already gone.
    const pid_t parentPid = getpid();
    int forkError = 0;
    const pid_t pid = forkLocked(&forkError);
    if (pid == 0) {
        runChild([&child, parentPid] { return child(parentPid); });
    }
    if (pid == -1) {
        DNLogInfo("%s Fork process failed with pid : %d, err: %d ", family, static_cast<int>(parentPid), pid);
        return 1;
    }
    DNLogInfo("%s Child process created with pid : %d, %s", family, pid, what.c_str());
    int status = 0;
    const bool reaped = waitChild(pid, status);
    DNLogInfo("%s Child process exited, pid : %d, exitcode : %d, exitstatus : %d", family, pid,
              WIFEXITED(status) ? 1 : 0, WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    if (reaped && WIFSIGNALED(status)) {
        DNLogWarn(killedFormat, pid, WTERMSIG(status));
    }
    if (reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    // Runs after the wait, so the callback does not remove files while a reaped child could still
    // write them. A child whose end is unknown counts as failed.
    onFailure(pid);
    DNLogInfo("%s Child process exited, pid %d", family, pid);
    return 1;
}

}  // namespace ChildProcess
}  // namespace Core
}  // namespace Orvanta
