// Fixtures of the media source tests: a render manager over a small
// configuration, media files made with the ffmpeg command on first use,
// ffprobe's view of them and stand-ins for layers and providers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Template/Config.h"
#include "Text/TextSourceProvider.h"
#include "support/TestUtil.h"

namespace SourceTest {

// Name of the manager's empty texture in these tests: a number only, no
// GL texture is made.
constexpr unsigned int kEmptyTexture = 4242;

class Scene {
public:
    // Main composition "Main" at fps; ratio in percent.
    explicit Scene(double fps = 25, int ratio = 100, bool loopAsset = false);
    ~Scene();

    Orvanta::Core::RenderManager* manager() const { return mManager.get(); }
    Orvanta::Core::Config* config() const { return mConfig.get(); }

private:
    TestUtil::TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
};

// A fixture file by name, made once per test process:
//   "ten.mp4"  32x24, 5 fps, 10 s        "clip.mp4" 48x32, 10 fps, 1.5 s
//   "r90.mp4", "r180.mp4", "r270.mp4"    clip.mp4 with a rotate tag
//   "still.png" 40x30   "still.jpg" 36x20
//   "seq_0.png" ... "seq_2.png"  24x16 image sequence numbered from 0
//   "anim.gif" 32x24, 10 fps, 1 s
//   "text.mp4" a text file   "broken.gif" a GIF signature and noise
//   "broken.png" a file named .png holding text
const std::string& fixture(const std::string& name);

// ffprobe of the first video stream and of the format, as key=value.
std::map<std::string, std::string> probeVideo(const std::string& path);
double probeDuration(const std::string& path);
// "num/den" or a plain number.
double rate(const std::string& fraction);

// Error lines of a child that ran body, message text only (what follows
// " : " in the log line, without the trailing blank).
std::vector<std::string> childErrors(const std::function<void()>& body);

// Distinct layer pointers; never dereferenced.
Orvanta::Core::RenderAVLayer* layer(int index);

// A provider that reports a fixed metadata record and reads nothing.
class FixedProvider : public Orvanta::Core::BaseVideoSourceProvider {
public:
    explicit FixedProvider(const Orvanta::Core::VideoSourceMetadata& metadata) { mMetadata = metadata; }
    bool isValid() override { return mMetadata.valid; }
    const std::string& getFilePath() override { return mPath; }
    bool readNextFrame(Orvanta::Core::RenderManager*) override { return false; }
    bool updateTextureWithCurrentFrameData(Orvanta::Core::RenderManager*,
                                           Orvanta::Core::GLTexture*) override {
        return false;
    }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    Orvanta::Core::ColorFormat outputColorFormat() override { return Orvanta::Core::kColorFormatRGBA; }

private:
    std::string mPath;
};

// A text provider whose text rect is given.
class FixedTextProvider : public Orvanta::Core::TextSourceProvider {
public:
    explicit FixedTextProvider(const Orvanta::Core::Rect& rect)
        : TextSourceProvider(static_cast<Orvanta::Core::TextBuilder*>(nullptr), nullptr, false) {
        mTextRect = rect;
    }
    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mPath; }
    bool readNextFrame(Orvanta::Core::RenderManager*) override { return false; }
    bool updateTextureWithCurrentFrameData(Orvanta::Core::RenderManager*,
                                           Orvanta::Core::GLTexture*) override {
        return false;
    }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    Orvanta::Core::ColorFormat outputColorFormat() override { return Orvanta::Core::kColorFormatRGBA; }

private:
    std::string mPath;
};

}  // namespace SourceTest
