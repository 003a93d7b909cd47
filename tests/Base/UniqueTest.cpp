/*
 * Checks the ids, counters and random text produced by Unique. Exact counter values hold only in a
 * process where nothing has touched the counters, so those cases are plain functions that return 0
 * or the number of the failed check. Disabled UniqueFresh tests wrap them, and enabled tests start
 * this binary again with a filter that picks one wrapper. Cases that depend on the clock retry up
 * to five times when a second boundary falls between their calls.
 */
#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Base/Unique.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// The order matters: the test indexes this text with rand() % 62 and compares the result with a
// generated id. Index 0 is '0', 10 is 'A' and 36 is 'a'.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct ParsedId {
    std::string random;
    long seconds = 0;
    unsigned long counter = 0;
};

// Whole-text match of a POSIX extended regular expression; fills the groups.
bool matchRegex(const char* pattern, const std::string& text, std::vector<std::string>* groups = nullptr) {
    // regexec finds a match anywhere in the text, so the patterns carry ^ and $ to cover the whole
    // of it.
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED) != 0)
        return false;
    regmatch_t m[8];
    bool ok = regexec(&re, text.c_str(), 8, m, 0) == 0;
    // Read before regfree, which releases the compiled pattern.
    size_t groupCount = re.re_nsub;
    regfree(&re);
    if (ok && groups) {
        groups->clear();
        for (size_t i = 0; i <= groupCount && i < 8; ++i) {
            // A group that took no part in the match has offset -1; an empty string keeps the
            // later groups at their own index.
            groups->push_back(m[i].rm_so < 0 ? "" : text.substr(m[i].rm_so, m[i].rm_eo - m[i].rm_so));
        }
    }
    return ok;
}

// Splits text such as "<15 characters>-1700000000-4" into its three parts. On a mismatch it
// returns false and leaves parsed as it was.
bool parseId(const std::string& id, ParsedId& parsed) {
    std::vector<std::string> g;
    if (!matchRegex("^([0-9A-Za-z]{15})-([0-9]+)-([0-9]+)$", id, &g))
        return false;
    // g[0] holds the whole match, so the parts start at 1.
    parsed.random = g[1];
    parsed.seconds = std::stol(g[2]);
    parsed.counter = std::stoul(g[3]);
    return true;
}

// Runs one of the UniqueFresh cases in a new process of this test program,
// so the process-wide counters start anew whatever ran before.
void expectInFreshProcess(const std::string& name) {
    // /proc/self/exe is the Linux link to the running binary. The target tests carry the DISABLED_
    // prefix, so the filter alone would not run them.
    auto result = TestUtil::runCommand(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=UniqueFresh.DISABLED_" + name},
        120);
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // A filter that matches no test can also end with exit code 0, so the summary must show that
    // one test really ran.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

}  // namespace

TEST(Unique, IdFormatAndRandomSource) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        time_t before = time(nullptr);
        std::string id = Unique::GenerateID();
        // Must directly follow GenerateID: it takes the next value of the generator state that
        // call left behind, for the comparison at the end.
        int nextRand = rand();
        time_t after = time(nullptr);
        ParsedId parsed;
        ASSERT_TRUE(parseId(id, parsed)) << id;
        EXPECT_GE(parsed.seconds, before);
        EXPECT_LE(parsed.seconds, after);
        // With equal readings on both sides, the bounds above pin parsed.seconds to that very
        // second.
        if (before != after)
            continue;  // crossed a second; try again

        // The random part comes from the C generator seeded with the time.
        srand(static_cast<unsigned>(parsed.seconds));
        std::string expected;
        for (int i = 0; i < 15; ++i)
            expected.push_back(kAlphabet[rand() % 62]);
        EXPECT_EQ(parsed.random, expected);
        // After the replayed seed and 15 draws, the next value agrees only if GenerateID seeded
        // the same way and drew exactly 15 numbers.
        EXPECT_EQ(rand(), nextRand);
        return;
    }
    FAIL() << "every attempt crossed a second boundary";
}

TEST(Unique, IdsInOneSecondShareRandomPart) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ParsedId a, b;
        ASSERT_TRUE(parseId(Unique::GenerateID(), a));
        ASSERT_TRUE(parseId(Unique::GenerateID(), b));
        if (a.seconds != b.seconds)
            continue;
        // The same second gives the same seed and so the same 15 characters; only the counter
        // tells the two ids apart.
        EXPECT_EQ(a.random, b.random);
        EXPECT_EQ(b.counter, a.counter + 1);
        return;
    }
    FAIL() << "every attempt crossed a second boundary";
}

// The counter starts at 1. GenerateID uses the value before its increment and getUniqueCounter the
// value after, so the calls give 1, 3, 4, 4 and 6. The return value names the check that failed.
int sharedCounterCase() {
    ParsedId first;
    std::string id = Unique::GenerateID();
    if (!parseId(id, first))
        return 1;
    // Including the dash rules out counters such as 11 or 21.
    if (id.size() < 2 || id.compare(id.size() - 2, 2, "-1") != 0)
        return 2;
    if (Unique::getUniqueCounter() != "3")
        return 3;
    if (Unique::getUniqueCounter() != "4")
        return 4;
    ParsedId next;
    if (!parseId(Unique::GenerateID(), next) || next.counter != 4)
        return 5;
    if (Unique::getUniqueCounter() != "6")
        return 6;
    return 0;
}

// 600 calls pass the wrap twice: index 254 gives 255, 255 gives 1, 510 gives 1 again and 599 gives
// 90. Zero must not appear.
int messageCounterCase() {
    std::vector<int> values;
    for (int i = 0; i < 600; ++i)
        values.push_back(Unique::getMsgCounter());
    for (int i = 0; i < 600; ++i) {
        if (values[i] != i % 255 + 1) {
            // Goes to the child's output, which the parent prints when the exit code is not 0.
            printf("call %d gave %d\n", i + 1, values[i]);
            return 1;
        }
    }
    return values[0] == 1 && values[254] == 255 && values[255] == 1 ? 0 : 2;
}

int concurrentCountersCase() {
    constexpr int kThreads = 8;
    // A multiple of 255, so that all threads together make whole rounds: 8 * 10200 / 255 = 320
    // appearances of each number.
    constexpr int kCalls = 255 * 40;
    std::vector<std::vector<int>> msg(kThreads);
    std::vector<std::vector<std::string>> ids(kThreads), counters(kThreads);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t]() {
            // Holds the early threads back until all are created, so that their calls overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kCalls; ++i) {
                // Each thread appends only to its own inner vector, and the outer ones keep their
                // size, so the recording needs no lock.
                msg[t].push_back(Unique::getMsgCounter());
                if (i % 50 == 0)
                    ids[t].push_back(Unique::GenerateID());
                counters[t].push_back(Unique::getUniqueCounter());
            }
        });
    }
    go.store(true);
    for (auto& th : threads)
        th.join();

    // Over a whole number of rounds every number 1..255 comes out equally often.
    std::vector<int> histogram(256, 0);
    for (const auto& values : msg) {
        for (int v : values) {
            // The range check comes first because the value indexes the histogram.
            if (v < 1 || v > 255)
                return 1;
            histogram[v]++;
        }
    }
    for (int v = 1; v <= 255; ++v) {
        if (histogram[v] != kThreads * kCalls / 255) {
            printf("number %d came %d times\n", v, histogram[v]);
            return 2;
        }
    }
    // The two read the shared counter on either side of their increment,
    // so each kind is unique on its own.
    std::set<unsigned long> counterValues, idValues;
    size_t counterTotal = 0, idTotal = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& c : counters[t])
            counterValues.insert(std::stoul(c)), ++counterTotal;
        for (const auto& id : ids[t]) {
            ParsedId parsed;
            if (!parseId(id, parsed))
                return 3;
            idValues.insert(parsed.counter), ++idTotal;
        }
    }
    // A set drops repeats, so a smaller size means that two calls got the same value.
    if (counterValues.size() != counterTotal)
        return 4;
    if (idValues.size() != idTotal)
        return 5;
    // No increment is lost: after n increments from 1 the last one gave n or n + 1.
    unsigned long n = counterTotal + idTotal;
    // Here n is 81600 + 1632 = 83232. Both sets are filled by every thread, so rbegin has an
    // element to read.
    unsigned long largest = std::max(*counterValues.rbegin(), *idValues.rbegin());
    if (largest != n && largest != n + 1)
        return 6;
    return 0;
}

// The part after DISABLED_ must match the name passed to expectInFreshProcess, or the filter finds
// nothing.
TEST(UniqueFresh, DISABLED_SharedCounter) {
    EXPECT_EQ(sharedCounterCase(), 0);
}
TEST(UniqueFresh, DISABLED_MessageCounter) {
    EXPECT_EQ(messageCounterCase(), 0);
}
TEST(UniqueFresh, DISABLED_ConcurrentCounters) {
    EXPECT_EQ(concurrentCountersCase(), 0);
}

TEST(Unique, SharedCounterFromFreshProcess) {
    expectInFreshProcess("SharedCounter");
}
TEST(Unique, MessageCounterWraps) {
    expectInFreshProcess("MessageCounter");
}
TEST(UniqueCounters, ConcurrentCallsNeverShareANumber) {
    expectInFreshProcess("ConcurrentCounters");
}

TEST(Unique, GenRandom) {
    char buffer[20];
    // '#' is not in the alphabet, so a byte that still holds it was not written.
    memset(buffer, '#', sizeof(buffer));
    // The length counts the terminator: 1 leaves room for '\0' alone.
    Unique::genRandom(buffer, 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    // 19 is the largest length whose following byte, buffer[19], still lies inside the array.
    for (int length : {2, 16, 19}) {
        memset(buffer, '#', sizeof(buffer));
        Unique::genRandom(buffer, length);
        std::string text(buffer);
        EXPECT_EQ(text.size(), static_cast<size_t>(length - 1));
        EXPECT_TRUE(matchRegex("^[0-9A-Za-z]*$", text)) << text;
        EXPECT_EQ(buffer[length], '#');
    }
    memset(buffer, '#', sizeof(buffer));
    // Zero, negative lengths and a null buffer must return without writing.
    Unique::genRandom(buffer, 0);
    Unique::genRandom(buffer, -3);
    Unique::genRandom(nullptr, 5);
    EXPECT_EQ(buffer[0], '#');
}
