/*
 * Lets the host tests see what a render leaves in the system and wait for it within a time limit.
 * Queue ids are parsed from ipcs listings, and children are found by the parent pid in the stat
 * files under /proc. QueueCheck compares the ids from its construction with those at its
 * destruction, polling through waitFor and leaving out queues that foreign processes use.
 * startBounded runs a call on its own thread, polls it through waitFor and kills the children when
 * the time is up.
 */
#include "HostSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TestUtil.h"

namespace HostSupport {

// Reads the directory with the raw system call into a stack buffer, because opendir would allocate
// its stream on the heap.
bool holdsFileEndingWith(const char* folder, const char* suffix, long minSize) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    // linux_dirent64: inode, offset, record length, type, name.
    alignas(8) char buffer[8192];
    const size_t suffixLength = strlen(suffix);
    bool found = false;
    long got = 0;
    // Zero means the end of the directory and a negative value an error; both end the search with
    // nothing found.
    while (!found && (got = syscall(SYS_getdents64, dir, buffer, sizeof(buffer))) > 0) {
        for (long at = 0; at < got && !found;) {
            // The length follows the 8-byte inode and 8-byte offset, at byte 16; the name starts
            // after the length and the type byte, at 19.
            unsigned short length = 0;
            memcpy(&length, buffer + at + 16, sizeof(length));
            const char* name = buffer + at + 19;
            const size_t nameLength = strlen(name);
            struct stat info;
            // The length test must come first, or a name shorter than the suffix would be read
            // from before its start. For "a.mp4" and ".mp4" the comparison begins at index 1.
            found = nameLength >= suffixLength && strcmp(name + nameLength - suffixLength, suffix) == 0 &&
                    fstatat(dir, name, &info, 0) == 0 && info.st_size > minSize;
            at += length;
        }
    }
    close(dir);
    return found;
}

std::set<std::string> queueIds() {
    std::set<std::string> ids;
    TestUtil::ChildResult listed = TestUtil::runCommand({"ipcs", "-q"}, 30);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Rows after the header: key, msqid, owner, ...
    for (const std::string& line : TestUtil::splitLines(listed.out)) {
        std::istringstream fields(line);
        std::string key, id;
        // Keys are printed in hexadecimal with 0x, which tells the rows from headings and blank
        // lines.
        if (line.rfind("0x", 0) == 0 && fields >> key >> id) {
            ids.insert(id);
        }
    }
    return ids;
}

namespace {

// Queues whose last sender or receiver is a live process that is neither
// this one nor its child: another program's on this machine.
std::set<std::string> foreignQueues() {
    std::set<std::string> ids;
    TestUtil::ChildResult listed = TestUtil::runCommand({"ipcs", "-q", "-p"}, 30);
    const pid_t self = getpid();
    const std::vector<pid_t> children = childPids();
    // A pid of 0 means that nobody has sent or received yet. A process that has ended is not
    // foreign either, so a queue it abandoned is still reported.
    auto foreign = [&](long pid) {
        if (pid <= 0 || pid == self || std::find(children.begin(), children.end(), pid) != children.end()) {
            return false;
        }
        struct stat info;
        return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
    };
    // Rows: msqid, owner, lspid, lrpid.
    for (const std::string& line : TestUtil::splitLines(listed.out)) {
        std::istringstream fields(line);
        std::string id, owner;
        long sender = 0, receiver = 0;
        // Heading lines drop out here, as their words do not parse as pids. One foreign side is
        // enough.
        if (fields >> id >> owner >> sender >> receiver && (foreign(sender) || foreign(receiver))) {
            ids.insert(id);
        }
    }
    return ids;
}

}  // namespace

QueueCheck::~QueueCheck() {
    // Renders of other programs on the machine come and go; a queue this
    // process left behind stays.
    std::set<std::string> added;
    waitFor(
        [&] {
            // The condition runs many times, so the set starts afresh each time and ends up
            // holding what the last poll found.
            added.clear();
            const std::set<std::string> foreign = foreignQueues();
            for (const std::string& id : queueIds()) {
                if (!mBefore.count(id) && !foreign.count(id)) added.insert(id);
            }
            return added.empty();
        },
        60);
    for (const std::string& id : added) {
        ADD_FAILURE() << "message queue " << id << " left behind";
    }
}

std::vector<pid_t> childPids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = atoi(entry->d_name);
        // Entries that are not processes, such as "self", convert to 0.
        if (pid <= 0) continue;
        // A process may end while it is read: a failed read is no child.
        const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        const ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
        close(fd);
        if (got <= 0) continue;
        const std::string text(buffer, static_cast<size_t>(got));
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // the last one ends it: "42 (a) b) S 7" leaves "S 7", the state and the parent. The
        // variable hides the close function from here on, so the descriptor is closed above.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == self) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked once more, so that a condition met during the last sleep counts, and so that a limit
    // of zero still gets one check.
    return condition();
}

int startBounded(const std::function<int()>& start, double seconds) {
    std::atomic<bool> done{false};
    int result = 12345;
    std::thread runner([&] {
        result = start();
        done = true;
    });
    if (!waitFor([&] { return done.load(); }, seconds)) {
        // Every child of this process gets the signal, whichever call forked it. A start that
        // waits for its child can then return within the extra wait.
        for (pid_t pid : childPids()) kill(pid, SIGKILL);
        ADD_FAILURE() << "start did not return in time";
        waitFor([&] { return done.load(); }, 30);
    }
    // The thread refers to done and result on this stack, so it must end before the function
    // returns; the join also makes result readable without a lock.
    runner.join();
    return result;
}

}  // namespace HostSupport
