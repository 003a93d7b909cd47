// The green-screen layer of the effects example template, rendered by the
// render task, against a CPU composite: the clip's frame as ffmpeg decodes
// it, keyed by the CPU reference, over the same template rendered without
// that layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/KeyReference.h"
#include "Task/RenderTask.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

const std::string kExamples = EffectsTest::examplesDir();
constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The clip layer: 128 x 72, anchor (64, 36) at (200, 130).
constexpr int kClipWidth = 128;
constexpr int kClipHeight = 72;
constexpr int kClipX = 200 - 64;
constexpr int kClipY = 130 - 36;

void copyFile(const std::string& from, const std::string& to) {
    const std::string bytes = TestUtil::readFile(from);
    ASSERT_FALSE(bytes.empty()) << from;
    ASSERT_TRUE(TestUtil::writeFile(to, bytes)) << to;
}

// The effects template in root/effects with its media, and a copy in
// root/background without the green-screen layer.
void makeTemplates(const std::string& root) {
    for (const char* folder :
         {"/effects", "/effects/datas", "/background", "/background/datas", "/background/assets"}) {
        mkdir((root + folder).c_str(), 0755);
    }
    copyFile(kExamples + "/effects/config.json", root + "/effects/config.json");
    copyFile(kExamples + "/effects/datas/blur.json", root + "/effects/datas/blur.json");
    const TestUtil::ChildResult made =
        TestUtil::runCommand({"bash", kExamples + "/make-assets.sh", root}, 300);
    ASSERT_FALSE(made.timedOut);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    rapidjson::Document config;
    config.Parse(TestUtil::readFile(root + "/effects/config.json").c_str());
    ASSERT_FALSE(config.HasParseError());
    rapidjson::Value& layers = config["comps"][0]["layers"];
    bool removed = false;
    for (auto it = layers.Begin(); it != layers.End(); ++it) {
        if (std::strcmp((*it)["uuid"].GetString(), "greenscreen") == 0) {
            layers.Erase(it);
            removed = true;
            break;
        }
    }
    ASSERT_TRUE(removed);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    config.Accept(writer);
    ASSERT_TRUE(TestUtil::writeFile(root + "/background/config.json", text.GetString()));
    copyFile(root + "/effects/datas/blur.json", root + "/background/datas/blur.json");
    for (const char* asset : {"picture.png", "bars.png", "glass.png", "greenscreen.mp4"}) {
        copyFile(root + "/effects/assets/" + asset, root + "/background/assets/" + asset);
    }
}

// Frame 0 of the template as the render task's snapshot, top row first. Each
// render runs in a child of its own, with a GL driver of its own.
std::vector<uint8_t> renderFirstFrame(const std::string& folder, const std::string& out) {
    mkdir(out.c_str(), 0755);
    const TestUtil::ChildResult result = TestUtil::runInChild(
        [&]() {
            RenderTask task((folder + "/").c_str(), (out + "/video.mp4").c_str(), nullptr);
            task.setUseHardwareEncoder(false);
            task.setSnapShotDir(out + "/");
            task.setSnapFrames({0});
            return task.start() ? 0 : 1;
        },
        300);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    return TestUtil::decodeRGBA(out + "/0.png");
}

}  // namespace

TEST(ChromaKeyExample, TheGreenScreenShowsTheBackgroundThroughTheKey) {
    TestUtil::TempDir dir("orvanta-key-example");
    makeTemplates(dir.path());
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<uint8_t> keyed = renderFirstFrame(dir.file("effects"), dir.file("out-keyed"));
    const std::vector<uint8_t> background =
        renderFirstFrame(dir.file("background"), dir.file("out-background"));
    ASSERT_EQ(keyed.size(), static_cast<size_t>(kWidth * kHeight * 4));
    ASSERT_EQ(background.size(), keyed.size());

    std::vector<uint8_t> clip = TestUtil::decodeRGBA(dir.file("effects/assets/greenscreen.mp4"));
    ASSERT_GE(clip.size(), static_cast<size_t>(kClipWidth * kClipHeight * 4));
    clip.resize(static_cast<size_t>(kClipWidth * kClipHeight * 4));
    // The template's key: colour (0, 0.75, 0), 150, 70, 300, feather 1.
    KeyTest::KeyValues values;
    values.keys = {KeyTest::chromaOf(0, 0.75, 0)};
    const std::vector<uint8_t> matte = KeyTest::featherAlpha(
        KeyTest::keyPicture(clip, kClipWidth, kClipHeight, values), kClipWidth, kClipHeight, 1);

    std::vector<uint8_t> expected = background;
    int transparent = 0;
    for (int y = 0; y < kClipHeight; ++y) {
        for (int x = 0; x < kClipWidth; ++x) {
            const uint8_t* fg = &matte[(static_cast<size_t>(y) * kClipWidth + x) * 4];
            uint8_t* out = &expected[(static_cast<size_t>(y + kClipY) * kWidth + x + kClipX) * 4];
            const double a = fg[3] / 255.0;
            transparent += fg[3] == 0;
            for (int k = 0; k < 3; ++k) {
                out[k] = static_cast<uint8_t>(std::lround(fg[k] * a + out[k] * (1 - a)));
            }
        }
    }
    // Most of the clip is green screen.
    EXPECT_GT(transparent, kClipWidth * kClipHeight / 2);
    const double psnr = TestUtil::psnrRgbRegion(keyed, expected, kWidth, kClipX, kClipY, kClipX + kClipWidth,
                                                kClipY + kClipHeight);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, 35.0);
    // Without the key the layer would hide the background.
    EXPECT_LT(TestUtil::psnrRgbRegion(background, keyed, kWidth, kClipX, kClipY, kClipX + kClipWidth,
                                      kClipY + kClipHeight),
              psnr - 10);
}
