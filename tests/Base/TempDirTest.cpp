// Temporary folders of the tests: each is removed by the process that made
// it, also when that process is a child that ends with _exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestUtil.h"

namespace {

TestUtil::TempDir& parentFolder() {
    static TestUtil::TempDir folder("orvanta-test");
    return folder;
}

}  // namespace

TEST(TempDir, AFolderMadeInAChildIsRemovedWhenTheChildEnds) {
    TestUtil::ChildResult child = TestUtil::runInChild([] {
        // As a fixture's folder made on first use: never destroyed.
        auto* folder = new TestUtil::TempDir("orvanta-test");
        std::printf("%s", folder->path().c_str());
        return std::filesystem::is_directory(folder->path()) ? 0 : 1;
    });
    ASSERT_TRUE(child.exited) << child.err;
    ASSERT_EQ(child.exitCode, 0);
    ASSERT_FALSE(child.out.empty());
    EXPECT_FALSE(std::filesystem::exists(child.out)) << child.out;
}

TEST(TempDir, AChildThatEndsWithExitLeavesTheParentsFolders) {
    const std::string path = parentFolder().path();
    // exit runs the static destructors the child took over from this process.
    TestUtil::ChildResult child = TestUtil::runInChild([] {
        std::exit(0);
        return 1;
    });
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}
