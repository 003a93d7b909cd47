/*
 * Supplies the cache tests with media, a render manager that needs no layers, and uncached decodes
 * to compare with. Media is generated by ffmpeg into one shared directory and reused within the
 * process. A CacheScene builds a minimal config and a PlanManager on top of it; the manager
 * answers requests for source times from the rules a test has added and records which frames were
 * asked for. The remaining functions turn provider, image loader, cache and child process output
 * into plain vectors that tests can compare.
 */
#include "CacheFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Base/FileManager.h"
#include "Media/GifSourceProvider.h"
#include "Media/ImageLoader.h"
#include "Media/VideoSourceProvider.h"
#include "MediaTestHelpers.h"

using namespace Orvanta::Core;

namespace CacheTest {

namespace {

using TestUtil::ffmpeg;

// The directory is created on first use and shared by all fixtures, so a file made for one test
// can serve the next.
TestUtil::TempDir& fixtureDir() {
    static TestUtil::TempDir dir("orvanta-cache");
    return dir;
}

// Maker callback for madeOnce: the name selects the ffmpeg command and file is the path to write.
void make(const std::string& name, const std::string& file) {
    if (name == "long.mp4") {
        // A rate of 1/1000 over 6000 s gives six frames, at 0, 1000 and so on up to 5000 s.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=1/1000:duration=6000", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", file});
    } else if (name == "big.png") {
        // 3700 * 3700 * 4 is 54,760,000 bytes, just above the 52,428,800 of 50 MiB.
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=3700x3700", "-frames:v", "1", file});
    } else if (name == "huge.png") {
        ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=7680x4320", "-frames:v", "1", file});
    } else if (name.rfind("seq4_", 0) == 0) {
        // One run writes all five images, seq4_0.png to seq4_4.png, so the file argument is not
        // used here.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=24x16:rate=5:duration=1", "-frames:v", "5",
                "-start_number", "0", fixtureDir().file("seq4_%d.png")});
    } else {
        ADD_FAILURE() << "unknown fixture " << name;
    }
}

}  // namespace

PlanManager::PlanManager(Config* config) : RenderManager(config, false, 0, -1) {}

void PlanManager::generateSourceTime(const TimeUnit& t, SourceTimes& times) {
    const long frame = t.frame(false);
    // The frame is recorded before the rules are looked at, so a request that matches none of them
    // still shows up.
    asked.push_back(frame);
    for (const Rule& rule : mRules) {
        if (frame >= rule.first && frame <= rule.last) {
            // Both ends of a rule's range count. Several rules may match one key, and each adds
            // its time in the order the rules were set; a key without a match does not appear in
            // the map at all.
            times[rule.key].push_back(rule.time(frame));
        }
    }
}

void PlanManager::show(const std::string& key, long first, long last, std::function<double(long)> time) {
    mRules.push_back({key, first, last, std::move(time)});
}

CacheScene::CacheScene(double fps, long long budget, bool enableCache) : mDir("orvanta-cache-scene") {
    // The composition has no layers, so source times can come only from the manager's rules.
    // std::to_string writes six decimals, for example 25.000000.
    const std::string text = "{\"version\": \"1.5.0\", \"type\": 1, \"fps\": " + std::to_string(fps) +
                             ", \"main\": \"Main\", \"comps\": [{\"name\": \"Main\", \"size\": [320, 240], "
                             "\"duration\": 100000, \"layers\": []}]}";
    mConfig.reset(new Config(text, mDir.path()));
    // The cache settings are in place before the manager and its source manager are created from
    // this config.
    mConfig->getSettings()->enableSourceCache(enableCache);
    // A budget of 0 or less keeps the size that the settings already have.
    if (budget > 0) {
        mConfig->getSettings()->setSourceCacheSize(budget);
    }
    mManager.reset(new PlanManager(mConfig.get()));
    mManager->createSourceManager();
}

CacheScene::~CacheScene() {
    // The manager was given a raw pointer to the config, so it has to go first. The explicit reset
    // keeps that true even if the members are reordered.
    mManager.reset();
}

const std::string& fixture(const std::string& name) { return TestUtil::madeOnce(fixtureDir(), name, make); }

std::vector<std::string> files(const std::string& pattern, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        std::string name = pattern;
        // The pattern must contain "%d", which is replaced once per name: "many_%d.png" with a
        // count of 2 gives many_0.png and many_1.png. Only paths are built; no file is created.
        name.replace(name.find("%d"), 2, std::to_string(i));
        list.push_back(fixtureDir().file(name));
    }
    return list;
}

const std::vector<std::string>& manyFiles() {
    static std::vector<std::string> list;
    // The filled list marks the files as made, so ffmpeg runs for the first call only. 22 s at 100
    // frames per second are exactly the 2200 images, numbered from 0 like the list.
    if (list.empty()) {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=8x8:rate=100:duration=22", "-frames:v", "2200",
                "-start_number", "0", fixtureDir().file("many_%d.png")});
        list = files("many_%d.png", 2200);
    }
    return list;
}

std::vector<Direct> directVideoFrames(const std::string& path, const std::vector<double>& times) {
    std::vector<Direct> frames;
    // One provider serves all the times in the given order, so each read continues from the state
    // the previous one left.
    VideoSourceProvider provider(path, nullptr);
    EXPECT_TRUE(provider.isValid()) << path;
    for (double t : times) {
        Direct frame;
        provider.readFrame(nullptr, TimeUnit(t, 1000000.0));
        frame.width = provider.getMetadata().width;
        frame.height = provider.getMetadata().height;
        unsigned char* pixels = provider.getCurrentFrameData();
        // The buffer belongs to the caller and is freed after the copy. Without one the pixels
        // stay empty, but the frame is still added, so result i belongs to times[i].
        if (pixels) {
            frame.pixels.assign(pixels, pixels + static_cast<size_t>(frame.width) * frame.height * 4);
            free(pixels);
        }
        frame.seconds = provider.getCurrentTimeStamp().seconds();
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<Direct> directGifFrames(const std::string& path, const std::vector<double>& times) {
    std::vector<Direct> frames;
    GifSourceProvider provider(path, true);
    EXPECT_TRUE(provider.isValid()) << path;
    for (double t : times) {
        Direct frame;
        provider.readFrame(nullptr, TimeUnit(t, 1000000.0));
        frame.width = provider.getMetadata().width;
        frame.height = provider.getMetadata().height;
        // A GIF may come out as RGB with 3 bytes per pixel: a 24x16 frame takes 1152 bytes then,
        // and 1536 with 4 bytes per pixel.
        const size_t bytes = static_cast<size_t>(frame.width) * frame.height *
                             (provider.outputColorFormat() == kColorFormatRGB ? 3 : 4);
        unsigned char* pixels = provider.getCurrentFrameData();
        if (pixels) {
            frame.pixels.assign(pixels, pixels + bytes);
            free(pixels);
        }
        frame.seconds = provider.getCurrentTimeStamp().seconds();
        frames.push_back(std::move(frame));
    }
    return frames;
}

Direct directImage(const std::string& path) {
    Direct frame;
    ColorFormat format = kColorFormatNone;
    // The loader fills in width, height, format and row order through its reference parameters.
    // When it returns null the pixels stay empty, and seconds stays 0 for a still image.
    unsigned char* pixels =
        ImageLoader::instance()->load(path, frame.width, frame.height, format, frame.bottomUp);
    if (pixels) {
        frame.pixels.assign(pixels, pixels + static_cast<size_t>(frame.width) * frame.height * 4);
        free(pixels);
    }
    return frame;
}

std::vector<uint8_t> bytesOf(const QKPixelData& frame) {
    if (!frame.pixels) {
        return {};
    }
    // The bytes are copied, so the result can outlive the frame; a frame without pixels gives an
    // empty vector.
    return std::vector<uint8_t>(frame.pixels, frame.pixels + frame.byteSize);
}

std::vector<uint8_t> ffmpegBgraBottomUp(const std::string& path) {
    // The flip puts the bottom row first, and "-" sends the raw frame to standard output. Building
    // the vector from iterators keeps zero bytes.
    const std::string raw = MediaTest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", "vflip",
                                            "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

std::vector<std::string> childMessages(const std::function<void()>& body, const std::string& tag) {
    TestUtil::ChildResult result = TestUtil::runInChild([&] {
        body();
        return 0;
    });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> messages;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        if (line.find(tag) == std::string::npos) {
            continue;
        }
        const size_t start = line.find(" : ");
        if (start == std::string::npos) {
            continue;
        }
        std::string message = line.substr(start + 3);
        if (!message.empty() && message.back() == ' ') {
            message.pop_back();
        }
        messages.push_back(message);
    }
    return messages;
}

std::vector<int64_t> loadedKeys(const SourceData* data) {
    std::vector<int64_t> keys;
    for (const auto& frame : data->frames) {
        // An entry can hold empty slots or frames not loaded yet; both are left out.
        if (frame.second && frame.second->loaded) {
            keys.push_back(frame.first);
        }
    }
    return keys;
}

}  // namespace CacheTest

// ThreadSanitizer reads this when the tests run under it. FFmpeg is not
// built with it: libavcodec's own frame threads hand buffers to the thread
// that uses the decoder through atomics the sanitizer cannot see, so
// reports with a frame inside FFmpeg are not ours to judge.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libavcodec.so\n"
           "race:libavutil.so\n";
}
