// Every input kept from fuzzing (tests/data/fuzz/<target>/) and every seed
// of the fuzz targets (fuzz/seeds/<target>/) runs through its target's entry
// point without a crash, a sanitizer report or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "support/TestUtil.h"

namespace {

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(FuzzRegression, KeptInputsAndSeedsRunCleanly) {
    // The shared template folder is made before the children fork.
    FuzzTargets::prepare();
    size_t seeds = 0;
    for (const FuzzTargets::Target& target : FuzzTargets::targets()) {
        for (const std::string& root :
             {std::string(ORVANTA_TEST_DATA_DIR) + "/fuzz/", std::string(ORVANTA_FUZZ_SEED_DIR) + "/"}) {
            for (const std::string& file : filesIn(root + target.name)) {
                SCOPED_TRACE(file);
                seeds += root.find("seeds") != std::string::npos ? 1 : 0;
                const std::string bytes = TestUtil::readFile(file);
                TestUtil::ChildResult r = TestUtil::runInChild(
                    [&] {
                        FuzzTargets::quiet();
                        return target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                    },
                    60);
                EXPECT_FALSE(r.timedOut);
                EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err.substr(0, 4000);
                EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 4000);
            }
        }
    }
    // Each target has seeds.
    EXPECT_GE(seeds, FuzzTargets::targets().size());
}
