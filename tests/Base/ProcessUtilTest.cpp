/*
 * Runs external programs through ProcessUtil and checks exit status, captured output, log files,
 * time limits and ticks, then checks the CPU count. The program tests go through runBounded, which
 * makes the call in a child process and brings the results back through files in a temporary
 * directory, because variables set in the child do not reach the test. Those tests assert finished
 * before anything else, since the other fields may still hold their defaults. Expected values come
 * from running the same command directly, from literals, or from the scheduler's affinity mask.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Base/ProcessUtil.h"
#include "support/TestUtil.h"

using Orvanta::Core::ProcessUtil;
using TestUtil::TempDir;

namespace {

struct ProgramRun {
    bool finished = false;
    // Differs from the -1 expected for a failed run, so a status that was never written cannot
    // pass for one.
    int status = -2;
    std::string output;
    int ticks = 0;
};

// How runProgram is asked to wait: without a limit, or with a limit and a
// tick counter.
struct Watch {
    long limitMs = 0;
    bool tick = false;
};

// ProcessUtil waits without a limit; the test runs it in a child that is
// killed after a while. The child writes the status and the captured
// output to files.
ProgramRun runBounded(const std::vector<std::string>& argv, bool capture, const std::string& logPath = "",
                      Watch watch = Watch()) {
    TempDir dir("orvanta-process");
    std::string statusFile = dir.file("status");
    std::string outputFile = dir.file("output");
    std::string ticksFile = dir.file("ticks");
    auto child = TestUtil::runInChild(
        [&] {
            // Starts non-empty so that a program printing nothing, such as false, shows whether
            // runProgram replaces old content: the result must be "", not "stale".
            std::string output = "stale";
            int ticks = 0;
            std::function<void()> tick;
            if (watch.tick) {
                tick = [&ticks] { ++ticks; };
            }
            int status =
                ProcessUtil::runProgram(argv, capture ? &output : nullptr, logPath, watch.limitMs, tick);
            TestUtil::writeFile(statusFile, std::to_string(status));
            // Without capture an empty string is written, so "stale" does not reach the caller.
            TestUtil::writeFile(outputFile, capture ? output : std::string());
            TestUtil::writeFile(ticksFile, std::to_string(ticks));
            return 0;
        },
        60);
    ProgramRun run;
    run.finished = !child.timedOut && child.exited && child.exitCode == 0;
    std::string status = TestUtil::readFile(statusFile);
    // std::stoi throws on an empty string, so a missing status keeps the default -2.
    if (!status.empty()) {
        run.status = std::stoi(status);
    }
    run.output = TestUtil::readFile(outputFile);
    std::string ticks = TestUtil::readFile(ticksFile);
    if (!ticks.empty()) {
        run.ticks = std::stoi(ticks);
    }
    return run;
}

}  // namespace

TEST(ProcessUtil, CapturedOutputAndStatusMatchTheProgramRunDirectly) {
    const std::vector<std::vector<std::string>> commands = {
        {"printf", "%s|", "a b", "c;d $(e) `f` *", "'quoted'"},
        {"echo", "-n", ""},
        {"seq", "1", "200000"},  // more than a pipe buffer
        {"head", "-c", "300000", "/dev/zero"},
        {"cat"},  // standard input is empty
        {"sh", "-c", "printf out; exit 7"},
        {"false"},
    };
    for (const auto& argv : commands) {
        auto reference = TestUtil::runCommand(argv, 60);
        ASSERT_TRUE(reference.exited) << argv[0];
        // Waited for plainly, and watched with a limit and ticks.
        for (Watch watch : {Watch(), Watch{60000, true}}) {
            ProgramRun run = runBounded(argv, true, "", watch);
            ASSERT_TRUE(run.finished) << argv[0];
            EXPECT_EQ(run.status, reference.exitCode) << argv[0];
            EXPECT_EQ(run.output, reference.out) << argv[0];
        }
    }
}

TEST(ProcessUtil, LimitKillsTheProgramAndTicksComeWhileItRuns) {
    const auto start = std::chrono::steady_clock::now();
    // exec lets sleep take over the shell's process, so no separate grandchild is left holding the
    // output pipe open after the kill.
    ProgramRun hung = runBounded({"sh", "-c", "printf started; exec sleep 30"}, true, "", Watch{1500, false});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(hung.finished);
    EXPECT_EQ(hung.status, -1);
    EXPECT_EQ(hung.output, "started");
    // Lies between the 1.5 s limit and the 30 s sleep: a slow machine still passes, while waiting
    // for sleep to end fails.
    EXPECT_LT(seconds, 20.0);

    // Uncaptured, with ticks and no limit: one at the start, then about one a
    // second.
    ProgramRun slow = runBounded({"sh", "-c", "sleep 2.6; exit 4"}, false, "", Watch{0, true});
    ASSERT_TRUE(slow.finished);
    EXPECT_EQ(slow.status, 4);
    EXPECT_GE(slow.ticks, 3);
    EXPECT_LE(slow.ticks, 4);
}

TEST(ProcessUtil, NotStartedOrKilledGivesMinusOne) {
    ProgramRun missing = runBounded({"orvanta-no-such-program"}, true);
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.status, -1);
    EXPECT_EQ(missing.output, "");

    // The shell kills itself, so there is no exit code to report, yet what it printed earlier must
    // be kept.
    ProgramRun killed = runBounded({"sh", "-c", "printf before; kill -9 $$"}, true);
    ASSERT_TRUE(killed.finished);
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(killed.output, "before");

    // No program is named at all. The child must still end normally, or finished would be false.
    ProgramRun empty = runBounded({}, false);
    ASSERT_TRUE(empty.finished);
    EXPECT_EQ(empty.status, -1);
}

TEST(ProcessUtil, LogFileTakesWhatIsNotCaptured) {
    TempDir dir;
    const std::vector<std::string> argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};

    std::string both = dir.file("both.log");
    ProgramRun uncaptured = runBounded(argv, false, both);
    ASSERT_TRUE(uncaptured.finished);
    EXPECT_EQ(uncaptured.status, 3);
    EXPECT_EQ(TestUtil::readFile(both), "out\nerr\n");

    std::string errors = dir.file("errors.log");
    ProgramRun captured = runBounded(argv, true, errors);
    ASSERT_TRUE(captured.finished);
    EXPECT_EQ(captured.status, 3);
    EXPECT_EQ(captured.output, "out\n");
    EXPECT_EQ(TestUtil::readFile(errors), "err\n");
}

TEST(ProcessUtil, AllowedCpusFollowsTheAffinity) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(ProcessUtil::allowedCpus(), CPU_COUNT(&before));
    EXPECT_LE(ProcessUtil::allowedCpus(), sysconf(_SC_NPROCESSORS_CONF));

    // The calling thread alone on its first allowed CPU.
    cpu_set_t one;
    CPU_ZERO(&one);
    // CPU 0 may be outside the mask, so the first permitted one is searched for.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    // Kept in a variable and checked only after the old mask is back, so a wrong count cannot
    // leave later tests pinned to one CPU.
    const int allowed = ProcessUtil::allowedCpus();
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(allowed, 1);
}
