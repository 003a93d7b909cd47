/*
 * Makes media files with ffmpeg on first request, sets up a render manager over a minimal JSON
 * configuration, and collects the error lines of code run in a child process. fixture() hands
 * make() to TestUtil::madeOnce with one temporary directory shared by the whole process, so tests
 * must not alter the files. Tests create sources against a Scene's manager and leave deleting them
 * to the Scene, so a source pointer is dead once its Scene is gone.
 */
#include "AVSourceScene.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Base/FileManager.h"
#include "Manager/RenderSettings.h"
#include "MediaTestHelpers.h"

using namespace Orvanta::Core;

namespace SourceTest {

namespace {

using TestUtil::ffmpeg;
// yuv420p halves the colour planes in both directions, so video fixtures need even widths and
// heights.
const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

TestUtil::TempDir& fixtureDir() {
    static TestUtil::TempDir dir("orvanta-sources");
    return dir;
}

std::vector<std::string> testsrc(const std::string& size, int fps, double seconds) {
    return {"-f", "lavfi", "-i",
            "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds)};
}

void make(const std::string& name, const std::string& file) {
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    if (name == "ten.mp4") {
        ffmpeg(with(with(testsrc("32x24", 5, 10), kX264), {file}));
    } else if (name == "clip.mp4") {
        ffmpeg(with(with(testsrc("48x32", 10, 1.5), kX264), {file}));
    } else if (name == "r90.mp4" || name == "r180.mp4" || name == "r270.mp4") {
        // Cuts off the leading "r" and the four characters of ".mp4": "r270.mp4" has 8 characters,
        // and 8 - 5 = 3 taken from index 1 give "270".
        const std::string degrees = name.substr(1, name.size() - 5);
        ffmpeg({"-i", fixture("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=" + degrees, file});
    } else if (name == "still.png") {
        ffmpeg(with(testsrc("40x30", 1, 1), {"-frames:v", "1", file}));
    } else if (name == "still.jpg") {
        ffmpeg(with(testsrc("36x20", 1, 1), {"-frames:v", "1", file}));
    } else if (name.rfind("seq_", 0) == 0) {
        // One run writes all three images, 3 fps for 1 s, whichever of them was asked for; the
        // file argument is not used.
        ffmpeg(with(testsrc("24x16", 3, 1),
                    {"-frames:v", "3", "-start_number", "0", fixtureDir().file("seq_%d.png")}));
    } else if (name == "anim.gif") {
        ffmpeg(with(testsrc("32x24", 10, 1), {file}));
    } else if (name == "text.mp4" || name == "broken.png") {
        ASSERT_TRUE(TestUtil::writeFile(file, "not media at all\n"));
    } else if (name == "broken.gif") {
        // Nine bytes in all, fewer than the 13 of a GIF signature and screen descriptor, so the
        // header is cut short.
        ASSERT_TRUE(TestUtil::writeFile(file, std::string("GIF89a") + std::string(3, '\x7f')));
    } else {
        ADD_FAILURE() << "unknown fixture " << name;
    }
}

}  // namespace

Scene::Scene(double fps, int ratio, bool loopAsset) : mDir("orvanta-source-scene") {
    const std::string text = "{\"version\": \"1.5.0\", \"type\": 1, \"fps\": " + std::to_string(fps) +
                             ", \"main\": \"Main\", \"comps\": [{\"name\": \"Main\", \"size\": [320, 240], "
                             "\"duration\": 100, \"layers\": []}]}";
    mConfig.reset(new Config(text, mDir.path()));
    mConfig->getSettings()->setResolutionRatio(ratio);
    mConfig->getSettings()->setLoopAsset(loopAsset);
    mManager.reset(new RenderManager(mConfig.get(), false, 0, -1));
    mManager->mEmptyTexture.id = kEmptyTexture;
}

Scene::~Scene() {
    // The manager deletes its sources; no GL texture was made.
    mManager->mEmptyTexture = GLTexture();
    mManager.reset();
}

const std::string& fixture(const std::string& name) { return TestUtil::madeOnce(fixtureDir(), name, make); }

std::map<std::string, std::string> probeVideo(const std::string& path) {
    return MediaTest::probeStream(path, "v:0");
}

double probeDuration(const std::string& path) {
    return MediaTest::toDouble(MediaTest::probeFormat(path)["duration"]);
}

double rate(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) {
        return MediaTest::toDouble(fraction);
    }
    // For example "30000/1001" gives about 29.97.
    return MediaTest::toDouble(fraction.substr(0, slash)) / MediaTest::toDouble(fraction.substr(slash + 1));
}

std::vector<std::string> childErrors(const std::function<void()>& body) {
    TestUtil::ChildResult result = TestUtil::runInChild([&] {
        body();
        return 0;
    });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> errors;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        if (line.find("[ERROR]") == std::string::npos) {
            continue;
        }
        // The first separator is taken, so a message that contains " : " itself stays whole.
        const size_t start = line.find(" : ");
        if (start == std::string::npos) {
            continue;
        }
        std::string message = line.substr(start + 3);
        // Removes one blank at most; a message ending in a blank of its own, such as "File not
        // found: " with an empty path, keeps it.
        if (!message.empty() && message.back() == ' ') {
            message.pop_back();
        }
        errors.push_back(message);
    }
    return errors;
}

RenderAVLayer* layer(int index) {
    // Pointers repeat after 16, and the index must not be negative.
    static uint64_t slots[16];
    return reinterpret_cast<RenderAVLayer*>(&slots[index % 16]);
}

}  // namespace SourceTest
