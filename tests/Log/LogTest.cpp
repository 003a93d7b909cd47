/*
 * Checks the logger's line format, level threshold, one-time init line, message cutting and
 * behaviour with threads and forks. Cases that log run their body through runInChild, and the
 * parent judges the captured output and exit code. State that lives in the child, such as the
 * threshold or the init flag, comes back as that exit code. The "Logger init" line is itself
 * info-level, so it counts in the expected line totals whenever the threshold lets info through.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <thread>
#include <string>

#include "Log/corelog.h"
#include "support/TestUtil.h"

using TestUtil::runInChild;
using TestUtil::splitLines;

namespace {

// Every log call here runs in a child, so each case starts with an
// unconfigured logger and its own output.
std::vector<std::string> childLines(const std::function<void()>& body) {
    auto result = runInChild([&] {
        body();
        return 0;
    });
    // EXPECT is used here because gtest's ASSERT macros need a function that returns void. The
    // lines are returned even after a failure, so callers check the count before they index.
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    return splitLines(result.out);
}

// The whole written line: "%datetime [%level] [%logger] [%pid] : %msg" and one blank.
bool matches(const std::string& line, const std::string& level, const std::string& message, pid_t pid) {
    // Level and message go into the pattern unescaped, so regex characters in them would act as
    // pattern, not as text.
    std::string pattern = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} \[)" + level +
                          R"(\] \[OrvantaCore\] \[)" + std::to_string(pid) + R"(\] : )" + message + " ";
    return TestUtil::matchesRegex(line, pattern);
}

// Packs the arguments into the va_list that DNPrintLog takes, so a test can pass any number as the
// level, such as 9.
void printLevel(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    DNPrintLog(level, fmt, args);
    va_end(args);
}

}  // namespace

TEST(Logging, LineFormatWithOneBlankAfterMessage) {
    auto result = runInChild([] {
        DNLogInfo("value %d and %s", 42, "text");
        // The parent needs the child's pid for the header check, so the child prints it itself
        // after logging. It arrives as the third line, behind the init line and the message.
        printf("PID=%d\n", getpid());
        return 0;
    });
    auto lines = splitLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // Skips the four characters of "PID=".
    pid_t pid = std::stoi(lines[2].substr(4));
    EXPECT_TRUE(matches(lines[0], "INFO", "Logger init", pid)) << lines[0];
    EXPECT_TRUE(matches(lines[1], "INFO", "value 42 and text", pid)) << lines[1];
}

TEST(Logging, LevelNamesPerFunction) {
    auto lines = childLines([] {
        // Threshold 1 lets even trace through, so five calls and the init line make six lines.
        setLoggerLevel(1);
        DNLogTrace("t");
        DNLogDebug("d");
        DNLogInfo("i");
        DNLogWarn("w");
        DNLogError("e");
    });
    ASSERT_EQ(lines.size(), 6u);
    const char* levels[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR"};
    const char* texts[] = {"t", "d", "i", "w", "e"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(lines[i + 1].find(std::string("[") + levels[i] + "]"), std::string::npos) << lines[i + 1];
        // The last two characters must be the one-letter text and a blank, so a second trailing
        // blank would fail too.
        EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - 2), std::string(texts[i]) + " ");
    }
}

TEST(Logging, ThresholdClampingAndFiltering) {
    struct Case {
        int setLevel;
        int expectedThreshold;
    } cases[] = {{-3, 0}, {0, 0}, {1, 1}, {4, 4}, {6, 6}, {42, 6}};
    // Values outside 0 to 6 are pulled to the nearest end: -3 becomes 0 and 42 becomes 6. The
    // results fit an exit code, which carries only eight bits.
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            setLoggerLevel(c.setLevel);
            return Orvanta::Core::Log::LOGGER_LOG_LEVEL;
        });
        EXPECT_EQ(result.exitCode, c.expectedThreshold) << "setLoggerLevel(" << c.setLevel << ")";
    }

    // Threshold 4: info dropped, warning written, and no "Logger init".
    auto lines = childLines([] {
        setLoggerLevel(4);
        DNLogInfo("dropped");
        DNLogWarn("kept");
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos);
    EXPECT_NE(lines[0].find(": kept "), std::string::npos);

    // Threshold 0 writes nothing and does not configure the logger.
    auto silent = runInChild([] {
        setLoggerLevel(0);
        DNLogError("nothing");
        return Orvanta::Core::Log::LOGGER_INIT ? 1 : 0;
    });
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.exitCode, 0);

    // Threshold 6 lets only level 6 through; a level-9 line is info-level.
    auto high = childLines([] {
        setLoggerLevel(6);
        DNLogError("dropped");
        printLevel(9, "level %d", 9);
    });
    ASSERT_EQ(high.size(), 1u);
    EXPECT_NE(high[0].find("[INFO]"), std::string::npos);
    EXPECT_NE(high[0].find(": level 9 "), std::string::npos);
}

TEST(Logging, LoggerInitRules) {
    // At these thresholds info passes, so the init line comes first even when the first call is an
    // error.
    for (int threshold : {1, 2, 3}) {
        auto lines = childLines([&] {
            setLoggerLevel(threshold);
            DNLogError("first");
        });
        ASSERT_EQ(lines.size(), 2u) << "threshold " << threshold;
        EXPECT_NE(lines[0].find(": Logger init "), std::string::npos);
        EXPECT_NE(lines[1].find(": first "), std::string::npos);
    }
    // Written only once per process.
    auto lines = childLines([] {
        // The explicit initLogger between the two calls must add no second init line: one init,
        // "a" and "b" make three.
        DNLogInfo("a");
        initLogger();
        DNLogInfo("b");
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Logger init"), std::string::npos);
}

TEST(Logging, QKPrintIgnoresThreshold) {
    auto result = runInChild([] {
        setLoggerLevel(0);
        QKPrint("always %s", "here");
        // QKPrint configures the logger even at threshold 0, yet the init line is filtered out, so
        // just one line is expected below.
        return Orvanta::Core::Log::LOGGER_INIT ? 0 : 1;
    });
    EXPECT_EQ(result.exitCode, 0);
    auto lines = splitLines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);
    EXPECT_NE(lines[0].find(": always here "), std::string::npos);
}

TEST(Logging, ConcurrentFirstLinesConfigureOnceAndDoNotInterleave) {
    auto lines = childLines([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i) DNLogInfo("thread %d line %d", t, i);
            });
        }
        for (auto& th : threads) th.join();
    });
    // 8 threads with 50 lines each give 400, and one init line makes 401.
    ASSERT_EQ(lines.size(), 401u);
    int inits = 0;
    // Two lines run together could still fit the leading wildcard, but then the count above would
    // fall short.
    const std::string shape = R"(.* \[INFO\] \[OrvantaCore\] \[[0-9]+\] : (Logger init|thread [0-9] line [0-9]+) )";
    for (const auto& line : lines) {
        EXPECT_TRUE(TestUtil::matchesRegex(line, shape)) << line;
        if (line.find("Logger init") != std::string::npos) inits++;
    }
    EXPECT_EQ(inits, 1);
    EXPECT_NE(lines[0].find("Logger init"), std::string::npos);
}

TEST(Logging, LongMessageIsCutToBuffer) {
    auto lines = childLines([] {
        // Threshold 4 keeps the init line out, so the long warning stands alone.
        setLoggerLevel(4);
        std::string big(10000, 'x');
        DNLogWarn("%s", big.c_str());
    });
    ASSERT_EQ(lines.size(), 1u);
    auto pos = lines[0].find(" : ");
    ASSERT_NE(pos, std::string::npos);
    // Taking off the header and the three characters of " : " leaves 4095 of the 10000 x and the
    // closing blank.
    EXPECT_EQ(lines[0].size() - pos - 3, 4095u + 1u);
}

TEST(Logging, VersionAndTimeLabel) {
    EXPECT_EQ(QKVersion(), "2.4.4.release");
    std::string label = GetTimeLabel();
    // The label has a dot before the milliseconds, where the log line has a comma.
    EXPECT_TRUE(TestUtil::matchesRegex(label, R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3})")) << label;
}

TEST(Logging, FatalEndsTheProcessAfterWriting) {
    auto result = runInChild([] {
        DNLogFatal("fatal %d", 1);
        return 0;
    });
    // Accepts death by a signal as well as a nonzero exit code; only a normal exit with 0, as the
    // return above would give, fails.
    EXPECT_FALSE(result.exited && result.exitCode == 0);
    EXPECT_NE(result.out.find("[FATAL] [OrvantaCore]"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(": fatal 1 "), std::string::npos);
}

// Children forked while other threads log must be able to log themselves.
TEST(Logging, ForkWhileOtherThreadsLog) {
    // fork copies memory but only the calling thread. A lock held by a writer at that moment would
    // stay locked in the child, with no thread there to release it.
    auto result = runInChild([] {
        setLoggerLevel(3);
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&stop] {
                while (!stop.load()) DNLogInfo("busy writer line with some text to keep the lock held");
            });
        }
        int failures = 0;
        for (int i = 0; i < 40; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                DNLogInfo("child line %d", i);
                // _exit leaves at once, without running exit handlers or flushing stdio buffers
                // copied from the parent.
                _exit(0);
            }
            int status = 0;
            bool done = false;
            // Polls up to 500 times with 10 ms pauses, so a child gets about 5 seconds before it
            // counts as hung.
            for (int w = 0; w < 500 && !done; ++w) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    done = true;
                } else {
                    usleep(10000);
                }
            }
            if (!done) {
                // A hung child is killed and then reaped, so it neither lingers nor leaves a
                // zombie.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                failures++;
            }
        }
        // Must come before the joins, since the writers loop until they see it.
        stop = true;
        for (auto& th : writers) th.join();
        return failures;
    }, 120);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << "children hung on the logging lock";
}
