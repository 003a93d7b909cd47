/*
 * Gives tests temporary folders, child processes with captured output, and helpers for files,
 * patterns and log text. Both ways of running a child fork through runForked, and collect then
 * reads the two pipes and reaps the child. TempDir keeps a process-wide list of live folders under
 * a lock, which lets a child running a test function delete the ones it made before it ends. The
 * ffmpeg and jq helpers build on the command runner and report trouble as test failures.
 */
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace TestUtil {

namespace {

// The folders alive in this process, with the process that made each.
std::mutex& foldersLock() {
    // Never freed, like the list below, so a TempDir with static lifetime can still use both while
    // the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Maps each path to the process id of its maker. Hold foldersLock while using it.
std::map<std::string, int>& folders() {
    static auto* live = new std::map<std::string, int>;
    return *live;
}

// Removes the folders this process made; a child ends with _exit, which
// runs no destructor. A lock held across the fork by another thread leaves
// them rather than hang the child.
void removeOwnFolders() {
    std::unique_lock<std::mutex> lock(foldersLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    const int self = static_cast<int>(getpid());
    for (const auto& [path, owner] : folders()) {
        // A forked child inherits the parent's entries too; the process id tells them apart, so
        // the parent's folders stay.
        if (owner == self) {
            // With an error code remove_all reports failure without throwing, so one folder that
            // cannot be removed does not stop the rest.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    mPath = buffer.data();
    mOwner = static_cast<int>(getpid());
    std::lock_guard<std::mutex> lock(foldersLock());
    folders()[mPath] = mOwner;
}

TempDir::~TempDir() {
    // A forked child ending with exit leaves its parent's folders and list
    // alone (the list's lock may have been held at the fork).
    if (mOwner != static_cast<int>(getpid())) {
        return;
    }
    {
        // The inner scope frees the lock before the folder is deleted, which may take a while.
        std::lock_guard<std::mutex> lock(foldersLock());
        folders().erase(mPath);
    }
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

namespace {

// Collects the child's two pipes until it ends or the deadline passes.
ChildResult collect(pid_t pid, int outFd, int errFd, double timeoutSeconds) {
    ChildResult result;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    bool outOpen = true, errOpen = true;
    char buffer[4096];
    // Both pipes are read in one loop, since a child blocked on a full pipe would never finish.
    // The loop ends at end of file on both, so a grandchild that still holds a write end keeps it
    // going.
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        // Output read before the deadline is kept, and the killed child is still reaped below.
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd fds[2];
        int n = 0;
        // A pipe that has ended is left out, as poll would report it at once every time and the
        // loop would spin.
        if (outOpen) fds[n++] = {outFd, POLLIN, 0};
        if (errOpen) fds[n++] = {errFd, POLLIN, 0};
        // Waits 200 ms at most, or less near the deadline: with 50 ms left it waits 50.
        int rc = poll(fds, n, static_cast<int>(left < 200 ? left : 200));
        if (rc < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // A hang-up counts as readable, because the last bytes and the end of file still have
            // to be read.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            bool isOut = fds[i].fd == outFd;
            if (got <= 0) {
                (isOut ? outOpen : errOpen) = false;
            } else {
                (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    close(outFd);
    close(errFd);
    int status = 0;
    // The pipes are closed; the child ends soon. Still bound the wait.
    for (int i = 0; i < 3000; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (i == 2999) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
        }
        usleep(10000);
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Forks with the child's standard output and error on two pipes; the child
// runs child, which must not return. pipeFailure is the text thrown when
// the pipes cannot be made.
ChildResult runForked(const std::function<void()>& child, const char* pipeFailure, double timeoutSeconds) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error(pipeFailure);
    }
    // Text still buffered here would be copied into the child and written a second time, into the
    // pipe.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // After dup2 the child needs none of the four original descriptors; a spare write end
        // would hold off the end of file that collect waits for.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        child();
        _exit(127);
    }
    // The parent's copies of the write ends must go as well, or collect would never see end of
    // file and would run to the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    return collect(pid, outPipe[0], errPipe[0], timeoutSeconds);
}

}  // namespace

ChildResult runInChild(const std::function<int()>& fn, double timeoutSeconds) {
    return runForked(
        [&fn] {
            int code = 1;
            try {
                // Only the low eight bits of the result reach exitCode, so fn should return 0 to
                // 255; 256 would arrive as 0.
                code = fn();
            } catch (...) {
                // An exception must not leave the child's code, where it would unwind into a copy
                // of the test runner. It shows up as exit code 99.
                code = 99;
            }
            // _exit flushes nothing, so the C++ and C streams are emptied by hand or the captured
            // output would lack its end.
            std::cout.flush();
            std::cerr.flush();
            fflush(stdout);
            fflush(stderr);
            removeOwnFolders();
            _exit(code);
        },
        "pipe failed", timeoutSeconds);
}

ChildResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds) {
    const char* failure = "runCommand: bad arguments or pipe failed";
    if (argv.empty()) {
        throw std::runtime_error(failure);
    }
    // Built before the fork, so the child allocates nothing between fork and exec, where another
    // thread's heap lock could block it. The pointers refer to argv's strings, which outlive the
    // call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return runForked(
        [&args] {
            int devnull = open("/dev/null", O_RDONLY);
            // A command that reads its input gets end of file at once instead of waiting on the
            // terminal.
            if (devnull >= 0) dup2(devnull, STDIN_FILENO);
            // Returns only on failure, so exit code 127 usually means the program was not found or
            // could not be started.
            execvp(args[0], args.data());
            _exit(127);
        },
        failure, timeoutSeconds);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty one.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> filesBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // The added dot leaves out the file itself: for "out/a.mp4" the names in "out" starting with
    // "a.mp4." match, such as "a.mp4.tmp".
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    std::vector<std::string> names;
    for (const std::string& name : filesIn(folder)) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& data) {
    // Replaces an existing file. A missing folder is not created and makes the result false.
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool matchesRegex(const std::string& text, const std::string& pattern) {
    regex_t re;
    // The group keeps alternatives inside the anchors: "a|b" becomes "^(a|b)$", while "^a|b$"
    // would also accept "axx".
    std::string anchored = "^(" + pattern + ")$";
    if (regcomp(&re, anchored.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        // A pattern that does not compile counts as no match, so a typing error in it looks like a
        // mismatch.
        return false;
    }
    bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return ok;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool loggedError(const std::string& out, const std::string& text) {
    for (const std::string& line : splitLines(out)) {
        if (line.find("[ERROR]") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> logMessages(const std::string& out) {
    std::vector<std::string> messages;
    for (const std::string& line : splitLines(out)) {
        // The level is the text in the first brackets and the message follows the first "] : ".
        // For example "[ERROR][x] : bad " gives "ERROR bad". Searching from npos is allowed and
        // finds nothing, so a line without brackets is skipped below.
        const size_t open = line.find('[');
        const size_t close = line.find(']', open);
        const size_t text = line.find("] : ");
        if (open == std::string::npos || close == std::string::npos || text == std::string::npos ||
            line.find("Logger init") != std::string::npos) {
            continue;
        }
        std::string message = line.substr(text + 4);
        // Just one trailing space is dropped; further ones belong to the message.
        if (!message.empty() && message.back() == ' ') {
            message.pop_back();
        }
        messages.push_back(line.substr(open + 1, close - open - 1) + " " + message);
    }
    return messages;
}

void ffmpeg(const std::vector<std::string>& args, double timeoutSeconds) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult result = runCommand(argv, timeoutSeconds);
    std::string text;
    // The whole command goes into the failure text, so it can be run again by hand.
    for (const std::string& arg : argv) text += arg + " ";
    EXPECT_FALSE(result.timedOut) << text;
    EXPECT_TRUE(result.exited && result.exitCode == 0) << text << "\n" << result.err;
}

std::vector<std::string> jqCompact(const std::vector<std::string>& texts) {
    // One jq process handles all the texts. It prints a line for each JSON value in argument
    // order, so line i belongs to text i as long as each text holds exactly one value; the count
    // is checked below.
    TempDir dir("orvanta-jq");
    std::vector<std::string> argv = {"jq", "-c", "."};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = dir.file(std::to_string(i) + ".json");
        EXPECT_TRUE(writeFile(path, texts[i])) << path;
        argv.push_back(path);
    }
    ChildResult result = runCommand(argv, 60);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    std::vector<std::string> lines = splitLines(result.out);
    EXPECT_EQ(lines.size(), texts.size()) << result.out;
    return lines;
}

const std::string& madeOnce(const TempDir& dir, const std::string& name,
                            const std::function<void(const std::string& name, const std::string& path)>& make) {
    // Lives as long as the process and is shared by all callers without a lock. Map entries do not
    // move, so the returned reference stays valid as others are added.
    static std::map<std::string, std::string> made;
    const std::string path = dir.file(name);
    auto found = made.find(path);
    if (found != made.end()) {
        return found->second;
    }
    // The file may exist without an entry here, for example when a forked child made it: the
    // child's map is a copy, but the disk is shared.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        make(name, path);
    }
    // Recorded only after make returns, so a make that throws is tried again at the next call.
    return made[path] = path;
}

std::vector<std::string> errorsIn(const std::function<void()>& body) {
    // Empties what was printed earlier, so that it does not land in the capture; the flushes after
    // body push its own output in.
    std::cout.flush();
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::cout.flush();
    fflush(stdout);
    std::vector<std::string> errors;
    for (const std::string& message : logMessages(testing::internal::GetCapturedStdout())) {
        // logMessages puts the level first, so a message that merely mentions ERROR further on is
        // not counted.
        if (message.rfind("ERROR", 0) == 0) {
            errors.push_back(message);
        }
    }
    return errors;
}

bool limitAddressSpace(unsigned long long bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    // AddressSanitizer reserves terabytes of address space for its shadow memory, which a useful
    // limit would forbid, so nothing is limited and success is reported.
    return true;
#else
    // The hard limit drops too, and an unprivileged process cannot raise it again, so this belongs
    // in a child such as runInChild starts.
    struct rlimit limit = {bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

unsigned long long renderAddressLimit(unsigned long long measuredOnEight) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Counts the CPUs this process may run on, which can be fewer than the machine has. If that
    // fails, 8 is assumed and adds nothing.
    const int cpus = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 8;
    // Measured: about 140 MiB a CPU (two threads, 8 MiB of stack and a
    // 64 MiB arena each).
    constexpr unsigned long long kPerCpu = 192ull * 1024 * 1024;
    // 12 CPUs add 4 * 192 = 768 MiB. Fewer than 8 do not lower the limit, as the difference is
    // held at 0.
    return measuredOnEight + static_cast<unsigned long long>(std::max(0, cpus - 8)) * kPerCpu;
}

}  // namespace TestUtil
