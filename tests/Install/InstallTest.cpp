// The installed copy: cmake --install into a temporary prefix, then hosts
// built against it the way a host developer would (the CMake package, the
// pkg-config file, the jar with java.library.path), reading what they
// write with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Task/MediaChecks.h"
#include "support/TestUtil.h"

namespace {

// Installs the finished build into a fresh prefix for each test, then judges the result from
// outside: by listing and inspecting the files, and by compiling and running hosts against them.
// Helpers turn the prefix into paths, compiler flags and built examples, with everything a host
// builds or writes kept in a second temporary folder. The two render tests end on one path, where
// a host binary is run on a prepared template and its output file is measured. Most helpers use
// EXPECT, so a failed command is reported with its output and the test carries on; later failures
// may only follow from the first.
const std::string kSourceDir = ORVANTA_SOURCE_DIR;
const std::string kBuildDir = ORVANTA_BUILD_DIR;

// stat follows symbolic links, so a link counts when it ends at a regular file; a dangling link or
// a folder does not.
bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Regular files below dir, as paths relative to it, sorted.
void listFiles(const std::string& dir, const std::string& relative, std::set<std::string>& out) {
    DIR* handle = opendir(dir.c_str());
    // A missing or unreadable folder adds nothing and reports nothing, so a caller that needs
    // files has to check for an empty set itself.
    if (handle == nullptr) {
        return;
    }
    while (dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        // Following these two entries would recurse without end.
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir + "/" + name;
        struct stat info {};
        // lstat does not follow links: a link to a folder is listed by its name and not entered,
        // so a cycle of links cannot trap the walk.
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            listFiles(path, relative + name + "/", out);
        } else {
            out.insert(relative + name);
        }
    }
    closedir(handle);
}

// The ".h" files of a source folder (not below it).
std::set<std::string> headersIn(const std::string& dir) {
    std::set<std::string> all;
    listFiles(dir, "", all);
    std::set<std::string> headers;
    for (const std::string& name : all) {
        // listFiles walks the whole tree, so names with a slash are dropped here. The size test
        // comes before compare because size() - 2 would wrap around for a shorter name; it also
        // drops a file called just ".h".
        if (name.find('/') == std::string::npos && name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0) {
            headers.insert(name);
        }
    }
    return headers;
}

// Splits at runs of white space, so the newline that ends a command's output yields no empty word:
// "2.4.4\n" becomes one word. Quotes have no meaning here, and a flag with a space in it would be
// cut in two.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

void expectRan(const TestUtil::ChildResult& result, const std::string& what) {
    EXPECT_FALSE(result.timedOut) << what;
    // Both parts are needed: a child ended by a signal has not exited, whatever its exit code
    // field holds.
    EXPECT_TRUE(result.exited && result.exitCode == 0) << what << " ended with " << result.exitCode << "\n"
                                                        << result.out << "\n"
                                                        << result.err;
}

// H.264 video of the size and AAC sound, as ffprobe reads the file.
void expectVideoWithSound(const std::string& path, int width, int height, double seconds) {
    const MediaChecks::Probe video = MediaChecks::probe(path, "v");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, width);
    EXPECT_EQ(video.height, height);
    // The tolerance lets the sound end a little apart from the picture: 0.8 s passes from 0.65 to
    // 0.95 s.
    EXPECT_NEAR(MediaChecks::formatDuration(path), seconds, 0.15);
    EXPECT_EQ(MediaChecks::probe(path, "a").codec, "aac");
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // cmake --install copies what is already built and builds nothing, so the build folder
        // must be complete before these tests run.
        expectRan(TestUtil::runCommand({ORVANTA_CMAKE, "--install", kBuildDir, "--prefix", mPrefix.path()}, 60),
                  "cmake --install");
    }

    std::string prefix(const std::string& relative) const { return mPrefix.path() + "/" + relative; }

    std::vector<std::string> pkgConfig(const std::vector<std::string>& args) const {
        // pkg-config searches PKG_CONFIG_PATH before its default folders, so the prefix wins over
        // a package of the same name on the machine. Setting it through env keeps it out of the
        // test's own environment.
        std::vector<std::string> argv = {"env", "PKG_CONFIG_PATH=" + prefix("lib/pkgconfig"), "pkg-config"};
        argv.insert(argv.end(), args.begin(), args.end());
        TestUtil::ChildResult result = TestUtil::runCommand(argv, 30);
        expectRan(result, "pkg-config");
        return words(result.out);
    }

    // examples/ configured and built as a project of its own against the
    // installed package; its build folder.
    std::string buildExamples() {
        const std::string build = mWork.file("examples");
        // The prefix path is where find_package looks for the installed package. The compiler
        // macro is joined to the option as adjacent string literals, so it must be defined as a
        // quoted string.
        expectRan(TestUtil::runCommand({ORVANTA_CMAKE, "-S", kSourceDir + "/examples", "-B", build, "-G", "Ninja",
                                        "-DCMAKE_PREFIX_PATH=" + mPrefix.path(),
                                        "-DCMAKE_CXX_COMPILER=" ORVANTA_CXX},
                                       120),
                  "configuring the examples");
        expectRan(TestUtil::runCommand({ORVANTA_CMAKE, "--build", build}, 120), "building the examples");
        return build;
    }

    // The basic example template with its media, made by the examples'
    // own script into this test's folder.
    std::string basicTemplate() {
        const std::string templates = mWork.file("templates");
        expectRan(TestUtil::runCommand({kSourceDir + "/examples/templates/make-assets.sh", templates}, 120),
                  "make-assets.sh");
        const std::string folder = templates + "/basic";
        // A host is given one folder for both, so the configuration from the source tree has to be
        // placed beside the generated media.
        EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json",
                                        TestUtil::readFile(kSourceDir + "/examples/templates/basic/config.json")));
        return folder;
    }

    // Runs a render_template host on the basic template and reads its
    // output with ffprobe: the template's 320x180 H.264 for 20 frames at
    // 25 fps, with its music.
    void expectRendersBasicTemplate(const std::string& host) {
        // The output is named after the host: ".../examples/render_template" gives
        // "render_template.mp4". Without a slash rfind gives npos, which plus one is 0, and the
        // whole name is used.
        const std::string output = mWork.file(host.substr(host.rfind('/') + 1) + ".mp4");
        TestUtil::ChildResult result = TestUtil::runCommand({host, basicTemplate(), output, "--software"}, 120);
        expectRan(result, host);
        EXPECT_NE(result.out.find("render end"), std::string::npos) << result.out;
        expectVideoWithSound(output, 320, 180, 0.8);
    }

    // The install has a folder to itself, so a listing of it shows installed files and nothing a
    // host wrote.
    TestUtil::TempDir mPrefix{"orvanta-install"};
    TestUtil::TempDir mWork{"orvanta-install-host"};
};

TEST_F(InstallTest, InstallsTheVersionedLibraryPackageFilesAndJar) {
    EXPECT_TRUE(isFile(prefix("lib/libOrvantaCore.so")));
    TestUtil::ChildResult dynamic = TestUtil::runCommand({"readelf", "-d", prefix("lib/libOrvantaCore.so")}, 30);
    expectRan(dynamic, "readelf");
    // A host records this name when it is linked, and the loader looks for a file so called at run
    // time. It carries the major number alone, which is why a file ending in ".so.2" has to be
    // installed as well.
    EXPECT_NE(dynamic.out.find("Library soname: [libOrvantaCore.so.2]"), std::string::npos) << dynamic.out;
    EXPECT_TRUE(isFile(prefix("lib/libOrvantaCore.so.2")));
    EXPECT_TRUE(isFile(prefix("lib/libOrvantaCore.so.2.4.4")));
    for (const char* file : {"OrvantaCoreConfig.cmake", "OrvantaCoreConfigVersion.cmake", "OrvantaCoreTargets.cmake"}) {
        EXPECT_TRUE(isFile(prefix("lib/cmake/OrvantaCore/") + file)) << file;
    }
    // The package must report the same version as the full library file name above; a version
    // change has to touch both.
    EXPECT_EQ(pkgConfig({"--modversion", "orvanta-core"}), std::vector<std::string>{"2.4.4"});
    // The jar holds the bindings' classes, the loader among them.
    TestUtil::ChildResult jar = TestUtil::runCommand({ORVANTA_JAR, "tf", prefix("share/java/qkedit.jar")}, 60);
    expectRan(jar, "jar tf");
    for (const char* entry : {"com/morvane/qkedit/QKNativeLibrary.class", "com/morvane/qkedit/QKEditManager.class",
                              "com/morvane/qkedit/task/QKRenderEditTask.class"}) {
        EXPECT_NE(jar.out.find(entry), std::string::npos) << entry;
    }
}

TEST_F(InstallTest, InstallsThePublicHeadersOnlyAndTheyNeedNothingElse) {
    // Headers from two source folders land in one installed folder. headersIn ignores subfolders,
    // so a header placed in one is not expected here and would fail the test if it were installed.
    std::set<std::string> expected = headersIn(kSourceDir + "/include/orvanta");
    const std::set<std::string> edit = headersIn(kSourceDir + "/Edit/include");
    expected.insert(edit.begin(), edit.end());
    // A wrong source path gives an empty set without an error, and that would match an install
    // with no headers at all.
    ASSERT_FALSE(expected.empty());
    std::set<std::string> installed;
    listFiles(prefix("include"), "", installed);
    std::set<std::string> expectedPaths;
    for (const std::string& name : expected) {
        expectedPaths.insert("orvanta/" + name);
    }
    // Equality works both ways: a public header left out fails, and so does a private one let in.
    // The installed list is not filtered by ending, so a stray file of another kind fails too.
    EXPECT_EQ(installed, expectedPaths);

    // Every installed header together, seen through the installed include
    // folder alone.
    std::string unit;
    for (const std::string& path : installed) {
        unit += "#include <" + path + ">\n";
    }
    ASSERT_TRUE(TestUtil::writeFile(mWork.file("all.cpp"), unit));
    // Only the syntax is checked and nothing is linked, so the compile flags are enough and --libs
    // is not asked for. With -Werror a mere warning in a public header fails the test, as it would
    // in a strict host.
    std::vector<std::string> argv = {ORVANTA_CXX, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"};
    for (const std::string& flag : pkgConfig({"--cflags", "orvanta-core"})) {
        argv.push_back(flag);
    }
    argv.push_back(mWork.file("all.cpp"));
    expectRan(TestUtil::runCommand(argv, 120), "compiling the installed headers");
}

TEST_F(InstallTest, CMakePackageHostRendersTheBasicTemplate) {
    // No library path is set for the run: CMake records the folder of a linked shared library in
    // the programs of a build tree.
    expectRendersBasicTemplate(buildExamples() + "/render_template");
}

TEST_F(InstallTest, PkgConfigHostRendersTheBasicTemplate) {
    const std::string host = mWork.file("render_template_pc");
    // The pkg-config flags serve the link; the rpath is what lets the loader find the library in a
    // temporary prefix when the host runs.
    std::vector<std::string> argv = {ORVANTA_CXX, "-std=c++17", "-Wall", "-Wextra",
                                     kSourceDir + "/examples/render_template.cpp", "-o", host,
                                     "-Wl,-rpath," + prefix("lib")};
    // The flags go after the source file because linkers take libraries in order and may drop one
    // that nothing before it needs.
    for (const std::string& flag : pkgConfig({"--cflags", "--libs", "orvanta-core"})) {
        argv.push_back(flag);
    }
    expectRan(TestUtil::runCommand(argv, 120), "building with pkg-config");
    expectRendersBasicTemplate(host);
}

// The Java example host, built against the installed jar, finding the
// library by name through java.library.path only.
TEST_F(InstallTest, JavaHostExportsWithTheInstalledJarAndLibrary) {
    const std::string jar = prefix("share/java/qkedit.jar");
    const std::string example = buildExamples() + "/export_example.jar";
    const std::string clip = mWork.file("clip.mp4");
    const std::string sound = mWork.file("sound.wav");
    // The test picture has no sound of its own, so the AAC stream checked at the end must come
    // from the WAV file.
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=1", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", clip});
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", sound});
    const std::string output = mWork.file("export.mp4");
    // Dropping LD_LIBRARY_PATH keeps the loader from finding a copy of the library elsewhere,
    // which could hide a broken install.
    TestUtil::ChildResult result =
        TestUtil::runCommand({"env", "-u", "LD_LIBRARY_PATH", ORVANTA_JAVA, "-Djava.library.path=" + prefix("lib"),
                              "-cp", jar + ":" + example, "com.morvane.qkedit.example.ExportExample", "child",
                              output, "1", "160", "120", sound, clip},
                             120);
    expectRan(result, "the Java example");
    EXPECT_NE(result.out.find("export ended: 0"), std::string::npos) << result.out;
    expectVideoWithSound(output, 160, 120, 1.0);
}

}  // namespace
