// What the process interfaces share around their forked children: the fork
// under the fork lock, a child that never returns into the host's code,
// its signal handling with only async-signal-safe work, and the parent's
// wait for it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {
namespace ChildProcess {

// Async-signal-safe writing to standard error, and sleeping.
void writeText(const char* text);
void writeNumber(long long value);
void sleepSeconds(int seconds);

// fork() while RenderSettings::mForkLocker is held; the fork's errno goes
// to *error.
pid_t forkLocked(int* error);

// In the child: runs body and leaves with its result through _exit, without
// the host's exit handlers; an exception ends the child with 255.
[[noreturn]] void runChild(const std::function<int()>& body);

// In the child: handler for each signal (restarting interrupted calls), the
// death signal asked for on the parent's death, and raised at once when
// the parent (parentPid) has already gone.
void installSignals(void (*handler)(int), std::initializer_list<int> signals, int deathSignal, pid_t parentPid);

// A child that ends on a signal, for the families that report only through
// the exit status: prepare before the handler is installed; endOnSignal
// then writes "<family> Child receive signo  pid  <pid>, signo = <signal>"
// to standard error, removes the unfinished files and leaves with status 1,
// all async-signal-safe. A path too long to keep is not removed. With
// endGroup, a child that leads its own process group kills that group (the
// programs it started, itself too) instead of leaving with status 1.
void prepareEndOnSignal(const char* family, const std::vector<std::string>& unfinishedFiles,
                        bool endGroup = false);
[[noreturn]] void endOnSignal(int signal);
// endOnSignal for SIGHUP, SIGABRT, SIGKILL and SIGTERM; other signals are
// ignored.
void endOnShutdownSignal(int signal);

// The start of a family that reports only through its child's exit status:
// forks, runs child(parentPid) in the child, waits for it and logs each
// step as "<family> ...", the kill with killedFormat (pid, signal). 0 when
// the child exited with status 0; otherwise onFailure(child pid) (nothing
// for a failed fork) and 1.
int runStatusChild(const char* family, const char* killedFormat, const std::string& what,
                   const std::function<int(pid_t parentPid)>& child, const std::function<void(pid_t)>& onFailure);

// In the parent: waits for the child, again after an interruption. Once it
// has ended, and before it is reaped (so that its id names no other group),
// the process group it leads, if any, is killed: programs it started end
// with it. A child stopped by a signal is killed and reaped, so it cannot
// stay behind; status is that of the first wait. False when there was no child to wait
// for (a host that ignores SIGCHLD, for one): its end is unknown.
bool waitChild(pid_t pid, int& status);

}  // namespace ChildProcess
}  // namespace Core
}  // namespace Orvanta
