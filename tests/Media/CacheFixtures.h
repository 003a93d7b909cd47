// Fixtures of the frame cache tests: a render manager whose composition
// reports chosen source times for each frame, a scene that enables the
// cache, media made with the ffmpeg command, and direct decodes to compare
// cached frames with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Manager/RenderManager.h"
#include "Media/QKPixelData.h"
#include "Media/SourceManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace CacheTest {

using SourceTimes = std::map<std::string, std::vector<double>>;

// The root composition, standing in for its layers: the source times of a
// frame come from the rules the test sets.
class PlanManager : public Orvanta::Core::RenderManager {
public:
    explicit PlanManager(Orvanta::Core::Config* config);

    void generateSourceTime(const Orvanta::Core::TimeUnit& t, SourceTimes& times) override;

    // The source shows time(frame) for the frames first..last.
    void show(const std::string& key, long first, long last, std::function<double(long)> time);
    void clearRules() { mRules.clear(); }

    // Frames asked for, in order.
    std::vector<long> asked;

private:
    struct Rule {
        std::string key;
        long first;
        long last;
        std::function<double(long)> time;
    };
    std::vector<Rule> mRules;
};

class CacheScene {
public:
    // A main composition at fps with the cache on (budget in bytes).
    explicit CacheScene(double fps = 25, long long budget = 0, bool enableCache = true);
    ~CacheScene();

    PlanManager* manager() const { return mManager.get(); }
    Orvanta::Core::SourceManager* cache() const { return mManager->sourceManager(); }
    Orvanta::Core::Config* config() const { return mConfig.get(); }

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<PlanManager> mManager;
};

// Fixtures made once per test process:
//   "long.mp4"   32x24, one frame every 1000 s, 6000 s
//   "big.png"    3700x3700 (over 50 MiB as RGBA)
//   "huge.png"   7680x4320
//   "seq4_0.png" ... "seq4_4.png"  24x16, five distinct images
const std::string& fixture(const std::string& name);
// 2200 distinct 8x8 PNG files, in order.
const std::vector<std::string>& manyFiles();
std::vector<std::string> files(const std::string& pattern, int count);

// A frame decoded directly, without the cache.
struct Direct {
    std::vector<uint8_t> pixels;
    double seconds = 0;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
};
// Video through a VideoSourceProvider, GIF through a GifSourceProvider,
// still images through the image loader.
std::vector<Direct> directVideoFrames(const std::string& path, const std::vector<double>& times);
std::vector<Direct> directGifFrames(const std::string& path, const std::vector<double>& times);
Direct directImage(const std::string& path);

std::vector<uint8_t> bytesOf(const Orvanta::Core::QKPixelData& frame);

// ffmpeg's decode of a still image as BGRA with the bottom row first.
std::vector<uint8_t> ffmpegBgraBottomUp(const std::string& path);

// The lines of a child's standard output that contain tag, message text
// only (what follows " : ", without the trailing blank).
std::vector<std::string> childMessages(const std::function<void()>& body, const std::string& tag);

// Keys of the loaded frames of an entry. Only while no task runs.
std::vector<int64_t> loadedKeys(const Orvanta::Core::SourceData* data);

}  // namespace CacheTest
