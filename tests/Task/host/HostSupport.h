// What the host tests share: the message queues and child processes that a
// render leaves, and bounded waiting.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace HostSupport {

// The System V message queues that exist now, by id, as ipcs lists them.
std::set<std::string> queueIds();

// Fails the test when a queue made during it is left behind (still there
// a minute after the test).
class QueueCheck {
public:
    QueueCheck() : mBefore(queueIds()) {}
    ~QueueCheck();

private:
    std::set<std::string> mBefore;
};

// Children of this process (the forked renders), by pid.
std::vector<pid_t> childPids();

// Whether folder holds a file whose name ends with suffix and that has
// more than minSize bytes. Allocates nothing (for a thread that runs while
// a render forks).
bool holdsFileEndingWith(const char* folder, const char* suffix, long minSize);

// Polls the condition every 10 ms for at most that long.
bool waitFor(const std::function<bool()>& condition, double seconds);

// Runs start on a thread of its own so that a hang fails the test (the
// children are killed) instead of blocking it; start's result.
int startBounded(const std::function<int()>& start, double seconds = 180);

}  // namespace HostSupport
