/*
 * Checks FileManager's path text helpers, file queries, whole-file reading and folder listing
 * against a real temporary folder. The name and suffix tests work on text alone, while the others
 * create files, folders and links first. Listings are compared with the output of find, including
 * the order of entries. The descriptor-limit test runs in a child process, because it changes a
 * limit that holds for the whole process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Base/FileManager.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

// Trailing slashes are dropped before the last component is taken, so "/a/b///" gives "b". Without
// keep, the text from the last dot on is cut, which leaves nothing of ".hidden" but "a.tar" of
// "a.tar.gz". A path of one character gives an empty name.
TEST(FileManager, FileNameAndSuffix) {
    struct Case {
        const char* path;
        bool keep;
        const char* name;
    } cases[] = {
        {"/a/b/clip.mp4", false, "clip"},
        {"/a/b/clip.mp4", true, "clip.mp4"},
        {"/a/b/", false, "b"},
        {"/a/b///", true, "b"},
        {"/", false, ""},
        {"x", true, ""},
        {"", true, ""},
        {"a.tar.gz", false, "a.tar"},
        {"a.tar.gz", true, "a.tar.gz"},
        {"/t/.hidden", false, ""},
        {"/t/.hidden", true, ".hidden"},
        {"dir/name", false, "name"},
        {"ab", false, "ab"},
        {"//", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::getFileName(c.path, c.keep), c.name) << c.path << " keep=" << c.keep;
    }

    // suffix looks for the last dot in the whole path, not in the last component, so "/dir.d/file"
    // gives "d/file". Text without a dot comes back whole.
    struct SuffixCase {
        const char* path;
        const char* suffix;
    } suffixes[] = {
        {"music.MP3", "MP3"}, {"noext", "noext"}, {"/dir.d/file", "d/file"},
        {"a.tar.gz", "gz"},   {"trailing.", ""},  {"", ""},
    };
    for (const auto& c : suffixes) {
        EXPECT_EQ(FileManager::suffix(c.path), c.suffix) << c.path;
    }
    EXPECT_EQ(FileManager::getOsSeparator(), '/');
    // Both spellings are callable and have to give the same answer.
    EXPECT_EQ(FileManager::getOsSeprator(), '/');
}

TEST(FileManager, PathQuestionsAndDirectory) {
    TestUtil::TempDir tmp;
    ASSERT_EQ(mkdir(tmp.file("x").c_str(), 0755), 0);
    std::string clip = tmp.file("x/clip.mp4");
    ASSERT_TRUE(TestUtil::writeFile(clip, "data"));
    ASSERT_EQ(symlink(clip.c_str(), tmp.file("link").c_str()), 0);
    // This link exists but its target doesn't, so queries that follow links must treat it as
    // missing.
    ASSERT_EQ(symlink(tmp.file("missing").c_str(), tmp.file("dangling").c_str()), 0);

    // getDirectory gives the parent for a regular file and the path itself for a folder. Anything
    // else gives empty text, including /dev/null, which exists but is neither.
    struct Case {
        std::string path;
        bool exist, isFile, isDir;
        std::string directory;
    } cases[] = {
        {clip, true, true, false, tmp.file("x")},
        {tmp.file("x"), true, false, true, tmp.file("x")},
        {tmp.file("link"), true, true, false, tmp.path()},  // links are followed
        {tmp.file("dangling"), false, false, false, ""},
        {tmp.file("missing/clip.mp4"), false, false, false, ""},
        {"/dev/null", true, false, false, ""},
        {"", false, false, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::exist(c.path), c.exist) << c.path;
        EXPECT_EQ(FileManager::isFile(c.path), c.isFile) << c.path;
        EXPECT_EQ(FileManager::isDirectory(c.path), c.isDir) << c.path;
        EXPECT_EQ(FileManager::getDirectory(c.path), c.directory) << c.path;
    }

    struct stat64 info;
    ASSERT_TRUE(GetFileStat(clip.c_str(), info));
    EXPECT_EQ(info.st_size, 4);
    EXPECT_FALSE(GetFileStat(tmp.file("missing").c_str(), info));

    // A relative file name without a folder is its own directory text.
    char cwd[4096];
    // The working folder belongs to the whole process, so it is saved here and restored below.
    // Only an EXPECT stands between the two chdir calls, so a mismatch still reaches the restore.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(tmp.file("x").c_str()), 0);
    EXPECT_EQ(FileManager::getDirectory("clip.mp4"), "clip.mp4");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(FileManager, ReadFile) {
    TestUtil::TempDir tmp;
    // The length is given because the data holds a NUL, which would end a plain C string after
    // "a".
    std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(TestUtil::writeFile(tmp.file("bin"), binary));
    ASSERT_TRUE(TestUtil::writeFile(tmp.file("empty"), ""));

    char* buffer = nullptr;
    // The odd start value shows that readFile writes the length, also when the result is 0.
    size_t length = 99;
    ASSERT_TRUE(FileManager::readFile(tmp.file("bin"), &buffer, &length));
    ASSERT_EQ(length, binary.size());
    EXPECT_EQ(std::string(buffer, length), binary);
    // The buffer holds one byte more than the reported length, a closing NUL that isn't counted.
    EXPECT_EQ(buffer[length], '\0');
    // The caller owns the buffer and releases it with free, not delete.
    free(buffer);

    buffer = nullptr;
    length = 99;
    ASSERT_TRUE(FileManager::readFile(tmp.file("empty"), &buffer, &length));
    EXPECT_EQ(length, 0u);
    // An empty file still gives a buffer that must be freed, holding just the NUL.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    free(buffer);

    // Failures leave the outputs untouched.
    char marker = 'm';
    for (const std::string& path : {tmp.path(), tmp.file("missing"), std::string("/dev/null")}) {
        // The pointer refers to a local variable, so it must not be freed. Both outputs are set
        // again for each path to catch a write in any of the failures.
        buffer = &marker;
        length = 7;
        EXPECT_FALSE(FileManager::readFile(path, &buffer, &length)) << path;
        EXPECT_EQ(buffer, &marker);
        EXPECT_EQ(length, 7u);
    }
    EXPECT_FALSE(FileManager::readFile(tmp.file("bin"), nullptr, &length));
    EXPECT_FALSE(FileManager::readFile(tmp.file("bin"), &buffer, nullptr));
}

namespace {

// Builds root/{a.txt, .hidden, sub/{b.txt, .h2, deep/{c.txt}}, .hdir/{x}}.
void buildTree(const TestUtil::TempDir& tmp) {
    // Parents come before their children, since mkdir creates only the last component.
    for (const char* dir : {"sub", "sub/deep", ".hdir"}) {
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(mkdir(tmp.file(dir).c_str(), 0755), 0);
    }
    for (const char* file : {"a.txt", ".hidden", "sub/b.txt", "sub/.h2", "sub/deep/c.txt", ".hdir/x"}) {
        ASSERT_TRUE(TestUtil::writeFile(tmp.file(file), "x"));
    }
}

// The listing of find(1) in directory order, without hidden entries.
std::vector<std::string> findListing(const std::string& root, unsigned depth) {
    // Hidden entries are pruned, so find neither prints nor enters them, and -mindepth 1 leaves
    // out the root itself. The lines aren't sorted, so the callers also compare order.
    auto result = TestUtil::runCommand({"find", root, "-mindepth", "1", "-maxdepth", std::to_string(depth),
                                        "-name", ".*", "-prune", "-o", "-print"});
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    return TestUtil::splitLines(result.out);
}

}  // namespace

TEST(FileManager, ListDirMatchesFind) {
    TestUtil::TempDir tmp;
    buildTree(tmp);
    for (unsigned depth : {1u, 2u, 3u, 5u}) {
        std::vector<std::string> out;
        ASSERT_TRUE(FileManager::listDir(tmp.path(), depth, out));
        EXPECT_EQ(out, findListing(tmp.path(), std::max(depth, 1u))) << "depth " << depth;
        for (const auto& entry : out) {
            EXPECT_EQ(FileManager::getFileName(entry, true)[0] == '.', false) << entry;
        }
    }
    // Depth 0 lists like depth 1.
    std::vector<std::string> zero, one;
    ASSERT_TRUE(FileManager::listDir(tmp.path(), 0, zero));
    ASSERT_TRUE(FileManager::listDir(tmp.path(), 1, one));
    EXPECT_EQ(zero, one);
    // The two are a.txt and sub; .hidden and .hdir are left out.
    EXPECT_EQ(one.size(), 2u);

    // A file lists its folder; the output vector is appended to.
    std::vector<std::string> fromFile{"keep"};
    // Expected after "keep" are b.txt and deep, the visible entries of the folder that holds the
    // file.
    ASSERT_TRUE(FileManager::listDir(tmp.file("sub/b.txt"), 1, fromFile));
    std::vector<std::string> expected{"keep"};
    for (const auto& line : findListing(tmp.file("sub"), 1))
        expected.push_back(line);
    EXPECT_EQ(fromFile, expected);

    // A missing path lists nothing and succeeds.
    std::vector<std::string> missing;
    EXPECT_TRUE(FileManager::listDir(tmp.file("nothing/here"), 3, missing));
    EXPECT_TRUE(missing.empty());
}

TEST(FileManager, ListDirDoesNotFollowLinkedFolders) {
    TestUtil::TempDir tmp;
    buildTree(tmp);
    ASSERT_EQ(symlink(tmp.file("sub").c_str(), tmp.file("linked").c_str()), 0);
    std::vector<std::string> out;
    ASSERT_TRUE(FileManager::listDir(tmp.path(), 4, out));
    EXPECT_NE(std::find(out.begin(), out.end(), tmp.file("linked")), out.end());
    for (const auto& entry : out) {
        // rfind with position 0 returns 0 just when the entry starts with the prefix, so this
        // rejects anything below the link.
        EXPECT_NE(entry.rfind(tmp.file("linked") + "/", 0), 0u) << entry;
    }
    // find doesn't follow links by default, so it remains a valid reference here.
    EXPECT_EQ(out, findListing(tmp.path(), 4));
}

TEST(FileManager, ListDirReportsUnlistableFolder) {
    TestUtil::TempDir tmp;
    buildTree(tmp);
    std::string root = tmp.path();
    // With the descriptor limit just above the ones in use, the top folder
    // opens and the sub-folder cannot.
    auto result = TestUtil::runInChild([&]() {
        // dup returns the lowest free descriptor, and closing it makes that number the next one to
        // be handed out. With 0 to 2 in use, next is 3.
        int next = dup(0);
        if (next < 0)
            return 10;
        close(next);
        struct rlimit saved;
        if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
            return 11;
        // Only the soft limit is lowered, so it can be restored before the
        // child ends (the sanitizers need descriptors on the way out).
        auto limitTo = [&](int count) {
            struct rlimit limit = saved;
            // The limit is one above the highest number allowed. A limit of next + 1 therefore
            // leaves one descriptor to open, and a limit of next leaves none.
            limit.rlim_cur = static_cast<rlim_t>(count);
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        };
        // Codes 10 to 13 mean the set-up failed, and 1 to 4 name the listDir expectation that
        // didn't hold.
        int code = 0;
        std::vector<std::string> out;
        if (!limitTo(next + 1)) {
            code = 12;
        } else if (FileManager::listDir(root, 3, out)) {
            // Depth 3 has to open sub while the top folder is still open, so success here would
            // hide an unread folder.
            code = 1;
        } else if (!FileManager::listDir(root, 1, out)) {
            // Depth 1 needs one descriptor, so it must work under the same limit. It would also
            // fail if the call before had kept its folder open.
            code = 2;
        } else if (std::find(out.begin(), out.end(), root + "/sub") == out.end()) {
            code = 3;
        } else if (!limitTo(next)) {
            code = 13;
        } else if (FileManager::listDir(root, 1, out)) {
            // With no descriptor left, the folder itself cannot be opened.
            code = 4;
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        return code;
    });
    // The time-out and the normal exit are checked first, because the exit code tells nothing
    // without them.
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}
