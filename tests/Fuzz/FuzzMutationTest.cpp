// A short mutation run of every fuzz target, so that each build checks more
// than the fixed inputs: the seeds are mutated with a fixed random sequence
// (bit flips, special bytes, cut, repeated and spliced ranges) and fed to
// the target in a child. The input in flight is written to a file first, so
// an input that crashes or hangs the child is named and can be kept under
// tests/data/fuzz/<target>/. Longer runs use libFuzzer (fuzz/run.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "support/TestUtil.h"

namespace {

std::vector<std::string> seedsOf(const std::string& target) {
    std::vector<std::string> seeds;
    std::error_code error;
    for (const std::string& root :
         {std::string(ORVANTA_FUZZ_SEED_DIR) + "/", std::string(ORVANTA_TEST_DATA_DIR) + "/fuzz/"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root + target, error)) {
            if (entry.is_regular_file()) {
                seeds.push_back(TestUtil::readFile(entry.path().string()));
            }
        }
    }
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

std::string mutate(const std::vector<std::string>& seeds, std::mt19937& random) {
    auto below = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(random() % n); };
    std::string input = seeds[below(seeds.size())];
    const int steps = 1 + static_cast<int>(below(4));
    static const char kSpecial[] = {'\0', '\xff', '"', '{', '}', '[', ']', ',', ':', '-', '9', 'e', '.', '\\'};
    for (int step = 0; step < steps; ++step) {
        const size_t at = below(input.size() + 1);
        switch (below(6)) {
            case 0:
                if (!input.empty()) {
                    input[below(input.size())] ^= static_cast<char>(1u << below(8));
                }
                break;
            case 1:
                if (!input.empty()) {
                    input[below(input.size())] = kSpecial[below(sizeof(kSpecial))];
                }
                break;
            case 2:
                input.erase(at, 1 + below(16));
                break;
            case 3: {
                const std::string piece = input.substr(at, 1 + below(64));
                input.insert(below(input.size() + 1), piece);
                break;
            }
            case 4: {
                const std::string& other = seeds[below(seeds.size())];
                const size_t from = below(other.size() + 1);
                input.replace(at, below(64), other.substr(from, 1 + below(128)));
                break;
            }
            default:
                input.insert(at, std::to_string(static_cast<long long>(random()) - 0x7fffffffLL));
                break;
        }
    }
    return input;
}

}  // namespace

TEST(FuzzMutation, MutatedSeedsRunCleanlyThroughEveryTarget) {
    FuzzTargets::prepare();
    TestUtil::TempDir dir{"orvanta-fuzz-mutation"};
    for (const FuzzTargets::Target& target : FuzzTargets::targets()) {
        SCOPED_TRACE(target.name);
        const std::vector<std::string> seeds = seedsOf(target.name);
        ASSERT_FALSE(seeds.empty());
        const std::string inFlight = dir.file(std::string(target.name) + ".input");
        // Bounded by inputs and by time, whichever ends first; the time
        // bound only limits the work on a slow machine.
        TestUtil::ChildResult r = TestUtil::runInChild(
            [&] {
                FuzzTargets::quiet();
                std::mt19937 random(20261215u);
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                for (int i = 0; i < 400 && std::chrono::steady_clock::now() < end; ++i) {
                    const std::string input = mutate(seeds, random);
                    if (FILE* file = std::fopen(inFlight.c_str(), "wb")) {
                        std::fwrite(input.data(), 1, input.size(), file);
                        std::fclose(file);
                    }
                    target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
                }
                return 0;
            },
            120);
        std::string failing;
        if (r.timedOut || !r.exited || r.exitCode != 0) {
            // Kept beside the test's working folder, to be added to the kept inputs.
            failing = TestUtil::readFile(inFlight);
            std::error_code error;
            std::filesystem::copy_file(inFlight, std::string("fuzz-mutation-") + target.name + ".input",
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
        EXPECT_FALSE(r.timedOut) << "input in flight: " << failing.substr(0, 2000);
        EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n"
                              << r.err.substr(0, 4000) << "\ninput in flight: " << failing.substr(0, 2000);
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 4000);
    }
}
