/*
 * Builds template folders, runs renders and reads their output back for the render task tests.
 * Templates live in one shared temporary folder, filled from the source tree and by a shell script
 * at first need; written templates then copy their picture and clip from its "basic" folder.
 * Rendered output can go to scratch folders that a static list holds until exit, and ffprobe and
 * ffmpeg run as child commands to read it. Helpers record gtest failures and carry on, so a caller
 * may get a path or partial data after a failed step.
 */
#include "TaskFixtures.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

namespace TaskTest {

namespace {

const std::string kSourceRoot = ORVANTA_SOURCE_DIR;

TestUtil::TempDir& templatesDir() {
    static TestUtil::TempDir dir("orvanta-task-templates");
    return dir;
}

// Holds pointers, so the list can grow without moving a folder object; the folders are released
// when statics are destroyed.
std::vector<std::unique_ptr<TestUtil::TempDir>>& scratchDirs() {
    static std::vector<std::unique_ptr<TestUtil::TempDir>> dirs;
    return dirs;
}

// An ASSERT here returns from this function alone: the failure is recorded, and exampleTemplate or
// writeTemplate still goes on to return its path.
void makeAssets() {
    static bool made = false;
    if (made) {
        return;
    }
    for (const char* name : {"basic", "still"}) {
        const std::string folder = templatesDir().file(name);
        mkdir(folder.c_str(), 0755);
        const std::string config =
            TestUtil::readFile(kSourceRoot + "/examples/templates/" + name + "/config.json");
        ASSERT_FALSE(config.empty());
        ASSERT_TRUE(TestUtil::writeFile(folder + "/config.json", config));
    }
    TestUtil::ChildResult result =
        TestUtil::runCommand({"bash", kSourceRoot + "/examples/templates/make-assets.sh", templatesDir().path()});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Set last, so after a failed attempt the next caller tries again.
    made = true;
}

// The driver modules that EGL loads stay loaded, so the leak checker still
// sees them after the renders released their contexts.
class KeepDrivers : public ::testing::Environment {
public:
    void SetUp() override {
        // The modules have to be loaded before they can be kept, hence a context is made and
        // current first.
        Orvanta::Core::GLContext* context = Orvanta::Core::GLContextGet(16, 16, nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(Orvanta::Core::GLContextMakeCurrent(context));
        TestUtil::keepGLDriversLoaded();
        Orvanta::Core::GLContextDoneUse(context);
    }
};
// gtest owns the environment from here on. As a namespace-scope initialiser this registers before
// main, so SetUp runs ahead of the first test.
const ::testing::Environment* const kKeepDrivers = ::testing::AddGlobalTestEnvironment(new KeepDrivers());

}  // namespace

std::string exampleTemplate(const std::string& name) {
    makeAssets();
    return templatesDir().file(name) + "/";
}

// The mkdir results are not checked, so a name used twice lands in the same folder. Tests need
// distinct names, and "basic" and "still" are taken by the examples.
std::string writeTemplate(const std::string& name, const std::string& configText) {
    makeAssets();
    const std::string folder = templatesDir().file(name);
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/assets").c_str(), 0755);
    for (const char* media : {"picture.png", "clip.mp4"}) {
        const std::string bytes = TestUtil::readFile(templatesDir().file(std::string("basic/assets/") + media));
        EXPECT_TRUE(TestUtil::writeFile(folder + "/assets/" + media, bytes));
    }
    EXPECT_TRUE(TestUtil::writeFile(folder + "/config.json", configText));
    return folder + "/";
}

// The backdrop's anchor and position are both the halved size, (120, 60) for 240 x 120. An odd
// size rounds down the same way in both, so the two still cancel and the layer stays unshifted.
std::string textTemplateConfig(const std::string& version, int width, int height, int frames,
                               const std::string& backdrop, float x, float y, double layerOpacity) {
    std::ostringstream c;
    c << R"({"version": ")" << version << R"(", "type": 1, "fps": 25, "main": "Main", "assets": [)"
      << R"({"type": 4, "key": "bg", "name": ")" << backdrop << R"(", "size": [)" << width << ", " << height
      << "]},"
      << R"({"type": 6, "key": "title", "text_anim": "title.json"}],)"
      << R"("comps": [{"name": "Main", "size": [)" << width << ", " << height << R"(], "duration": )"
      << frames << R"(, "layers": [)"
      << R"({"type": 1, "uuid": "bg", "source": "bg", "range": [0, )" << frames
      << R"(], "transform": {"a": [)" << width / 2 << ", " << height / 2 << ", 0], \"p\": [" << width / 2
      << ", " << height / 2 << ", 0]}},"
      << R"({"type": 1, "uuid": "title", "source": "title", "range": [0, )" << frames
      << R"(], "transform": {"a": [0, 0, 0], "p": [)" << x << ", " << y << ", 0]";
    // At full opacity the key is left out altogether; 0.5 adds "t": 0.5 inside the title's
    // transform, after its position.
    if (layerOpacity != 1.0) {
        c << R"(, "t": )" << layerOpacity;
    }
    c << "}}]}]}";
    return c.str();
}

std::string scratchDir() {
    scratchDirs().emplace_back(new TestUtil::TempDir("orvanta-task-out"));
    return scratchDirs().back()->path() + "/";
}

// ffprobe prints the fields in its own order, not in the order asked for. A video line reads like
// "h264,64,48,yuv420p,10" and an audio line like "aac,12", so the number of fields tells them
// apart.
std::vector<Stream> probeStreams(const std::string& path) {
    TestUtil::ChildResult result =
        TestUtil::runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of", "csv=p=0", path});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Stream> streams;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        std::string field;
        while (std::getline(in, field, ',')) {
            fields.push_back(field);
        }
        Stream stream;
        stream.codec = fields.empty() ? "" : fields[0];
        if (fields.size() >= 5) {
            // Video: codec, width, height, pix_fmt, frames.
            stream.width = std::atoi(fields[1].c_str());
            stream.height = std::atoi(fields[2].c_str());
            stream.pixelFormat = fields[3];
            stream.frames = std::atol(fields[4].c_str());
        } else if (fields.size() >= 2) {
            // Audio has no size or pixel format, so the count is the last field; width and height
            // stay 0.
            stream.frames = std::atol(fields.back().c_str());
        }
        streams.push_back(stream);
    }
    return streams;
}

// The filter passes just the frame whose number from 0 matches, so an image file is read with
// frame 0. The comma is escaped because a bare one would separate two filters. A 64 x 48 frame
// must give 64 * 48 * 4 = 12288 bytes; a frame past the end fails that check.
std::vector<unsigned char> decodeRGBA(const std::string& path, int frame, int width, int height) {
    TestUtil::TempDir dir("orvanta-task-decode");
    const std::string raw = dir.file("frame.rgba");
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-vf", "select=eq(n\\," + std::to_string(frame) + ")",
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", raw});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string bytes = TestUtil::readFile(raw);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(width) * height * 4) << path;
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The script's empty loop leaves its last argument in "last". It has to be executable to be found
// through PATH, and the old PATH stays behind it so that other tools still resolve. PATH belongs
// to the whole process, so instances that overlap must end in reverse order to restore it.
FailingMux::FailingMux() : mTools(scratchDir()) {
    EXPECT_TRUE(TestUtil::writeFile(mTools + "ffmpeg",
                                    "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nexit 1\n"));
    chmod((mTools + "ffmpeg").c_str(), 0755);
    const char* path = getenv("PATH");
    mSavedPath = path ? path : "";
    setenv("PATH", (mTools + ":" + mSavedPath).c_str(), 1);
}

FailingMux::~FailingMux() { setenv("PATH", mSavedPath.c_str(), 1); }

// True for a folder as well, since stat just has to succeed.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The task is built, started and destroyed on the new thread. The join keeps the captured
// references valid and makes the error code visible before it is returned. As setup runs after the
// hardware encoder is turned off, it can turn it on again.
int renderOnThread(const std::string& folder, const std::string& output,
                   const std::function<void(Orvanta::Core::RenderTask&)>& setup) {
    int code = -100;
    std::thread render([&]() {
        Orvanta::Core::RenderTask task(folder.c_str(), output.c_str(), nullptr);
        task.setUseHardwareEncoder(false);
        setup(task);
        task.start();
        code = task.error();
    });
    render.join();
    return code;
}

void RecordingDelegate::renderUpdate(float value) {
    progress.push_back(value);
    events.push_back("update");
    // The update was already added, so cancelAfter 3 cancels from inside the third report. The
    // equality makes it a single call, even if more updates follow.
    if (cancelTask && cancelAfter > 0 && progress.size() == cancelAfter) {
        cancelTask->cancel();
    }
}

}  // namespace TaskTest
