/*
 * Builds a small two-layer template on disk, renders single frames of it and checks them against
 * two generated pictures or returns reference frames made by ffmpeg. The pictures are pure
 * functions of the pixel position, so the PNG files the template loads and the arrays the checks
 * compare with come from the same code. A wipe test builds the template first, which writes the
 * files and then opens them through the config and the render context, and then asks for frames in
 * any order by index. Pixel arrays here are tightly packed RGBA rows.
 */
#include "WipeScene.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace WipeTest {

namespace {

// The folder is created on first use and shared by all templates and ffmpeg runs of the process.
const TestUtil::TempDir& pictureDir() {
    static TestUtil::TempDir dir("orvanta-wipe-pictures");
    return dir;
}

// The name selects the content as well as the file: only "outgoing.png" gets the outgoing picture,
// and every other name gets the incoming one.
const std::string& picturePath(const std::string& name) {
    return TestUtil::madeOnce(pictureDir(), name, [](const std::string& n, const std::string& path) {
        TestUtil::writePng(path, kWidth, kHeight, n == "outgoing.png" ? outgoingPicture() : incomingPicture());
    });
}

// A failed ASSERT returns from this helper alone, so the constructor that calls it carries on with
// the test already marked as failed. The assertion also needs a function returning void, which a
// constructor cannot stand in for.
void copyFile(const std::string& from, const std::string& to) {
    ASSERT_TRUE(TestUtil::writeFile(to, TestUtil::readFile(from))) << to;
}

// Nine significant digits are enough to carry a float through text unchanged, and whole values
// stay short: 25 gives "25", not "25.000000".
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

// The largest values are 40 + 95 * 2 = 230 in red and 30 + 63 * 3 = 219 in green, so no byte wraps
// at this size; a larger kWidth or kHeight could break that.
std::vector<uint8_t> outgoingPicture() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels.push_back(static_cast<uint8_t>(40 + x * 2));
            pixels.push_back(static_cast<uint8_t>(30 + y * 3));
            pixels.push_back(static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 220 : 60));
            pixels.push_back(255);
        }
    }
    return pixels;
}

// The stripes are 6 pixels wide against the other picture's 8 pixel checks, and red falls down the
// rows instead of rising along them, so a pixel from the wrong layer or place tends to show.
std::vector<uint8_t> incomingPicture() {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels.push_back(static_cast<uint8_t>(230 - y * 2));
            pixels.push_back(static_cast<uint8_t>(((x / 6) % 2) ? 200 : 20));
            pixels.push_back(static_cast<uint8_t>(20 + x));
            pixels.push_back(255);
        }
    }
    return pixels;
}

// A single value is written bare and several as an array. The five values 0 to 100 from frame 4
// give "frames": 5 and "value": [0, 25, 50, 75, 100], so the last one falls on frame 8.
std::string parameter(const std::string& name, int index, const std::vector<double>& values, long startFrame) {
    std::string list;
    for (double v : values) {
        list += (list.empty() ? "" : ", ") + number(v);
    }
    return "{\"name\": \"" + name + "\", \"param_index\": " + std::to_string(index) +
           ", \"type\": 5, \"start_frame\": " + std::to_string(startFrame) +
           ", \"frames\": " + std::to_string(values.size()) + ", \"value\": " +
           (values.size() == 1 ? list : "[" + list + "]") + "}";
}

std::vector<double> overlapCompletion() {
    return {0, 25, 50, 75, 100};
}

WipeTemplate::WipeTemplate(const std::string& effects, GLContext* context,
                           const std::vector<std::pair<std::string, std::string>>& dataFiles, int ratio,
                           const std::string& backdrop, const std::string& incomingSolid)
    : mDir("orvanta-wipe") {
    mkdir((mDir.path() + "/assets").c_str(), 0755);
    mkdir((mDir.path() + "/datas").c_str(), 0755);
    copyFile(picturePath("outgoing.png"), mDir.path() + "/assets/outgoing.png");
    copyFile(picturePath("incoming.png"), mDir.path() + "/assets/incoming.png");
    for (const auto& file : dataFiles) {
        EXPECT_TRUE(TestUtil::writeFile(mDir.path() + "/datas/" + file.first, file.second));
    }
    const std::string w = std::to_string(kWidth);
    const std::string h = std::to_string(kHeight);
    // Both points are the frame's centre, 48, 32, so the layer is not shifted.
    const std::string transform = "\"transform\": {\"a\": [" + std::to_string(kWidth / 2) + ", " +
                                  std::to_string(kHeight / 2) + ", 0], \"p\": [" + std::to_string(kWidth / 2) +
                                  ", " + std::to_string(kHeight / 2) + ", 0]}";
    const std::string size = "\"size\": [" + w + ", " + h + "]";
    // Either kind of asset keeps the key "incoming", so the layer below refers to it unchanged.
    const std::string incomingAsset =
        incomingSolid.empty() ? "{\"type\": 1, \"key\": \"incoming\", \"name\": \"incoming.png\"}"
                              : "{\"type\": 4, \"key\": \"incoming\", \"name\": \"" + incomingSolid + "\", " + size + "}";
    // The comma leads here and trails in the layer text, so that leaving both empty still gives
    // valid JSON.
    const std::string backdropAsset =
        backdrop.empty() ? "" : ", {\"type\": 4, \"key\": \"backdrop\", \"name\": \"" + backdrop + "\", " + size + "}";
    const std::string backdropLayer =
        backdrop.empty() ? ""
                         : "{\"type\": 1, \"uuid\": \"backdrop\", \"source\": \"backdrop\", \"range\": [0, 12], " +
                               transform + "},";
    // Each range is a start and a length: the incoming layer has 4 and 8, reaching the
    // composition's end at 12, and the outgoing one 0 and 9, ending with frame 8. The effects text
    // is inserted as it stands, so it must be a complete JSON array.
    const std::string config =
        "{\"version\": \"2.0.0\", \"type\": 1, \"fps\": 25, \"main\": \"Main\", \"assets\": ["
        "{\"type\": 1, \"key\": \"outgoing\", \"name\": \"outgoing.png\"}, " +
        incomingAsset + backdropAsset +
        "],"
        "\"comps\": [{\"name\": \"Main\", \"size\": [" +
        w + ", " + h +
        "], \"duration\": 12, \"layers\": [" +
        backdropLayer +
        "{\"type\": 1, \"uuid\": \"incoming\", \"source\": \"incoming\", \"range\": [" +
        std::to_string(kFirstOverlap) + ", " + std::to_string(12 - kFirstOverlap) + "], " + transform + "},"
        "{\"type\": 1, \"uuid\": \"outgoing\", \"source\": \"outgoing\", \"range\": [0, " +
        std::to_string(kLastOverlap + 1) + "], " + transform + ", \"effects\": " + effects + "}]}]}";
    EXPECT_TRUE(TestUtil::writeFile(mDir.path() + "/config.json", config));
    // The files must all be written by now, since the config is opened from this folder.
    mConfig.reset(new Config(mDir.path() + "/"));
    mConfig->getSettings()->setResolutionRatio(ratio);
    mContext.reset(new RenderContext(mConfig.get(), false, 0, -1));
    mContext->setGLContext(context);
    EXPECT_TRUE(mContext->isValid());
}

// Members are destroyed in reverse order: the context, then the config whose raw pointer it was
// given, then the folder.
WipeTemplate::~WipeTemplate() = default;

std::vector<uint8_t> WipeTemplate::frame(long index) {
    // The rate must match the "fps" of the config for index to name a frame of the composition.
    mContext->setCurrentCompTime(TimeUnit(index, 25.0));
    mContext->draw(GLTexture{0, false});
    mContext->beginReadContent();
    // The size comes from the context, so the result follows the resolution ratio and need not be
    // kWidth x kHeight.
    std::vector<uint8_t> pixels =
        TestUtil::readPixelsRGBA(0, 0, mContext->width(true), mContext->height(true));
    mContext->endReadContent();
    // Read bottom row first.
    return TestUtil::flipRows(pixels, mContext->width(true), mContext->height(true), 4);
}

// Pixels are indexed by kWidth and kHeight, so the template must render at that size.
void expectTransition(WipeTemplate& wipe, const std::function<Shown(double, int, int)>& shown, double minShare) {
    const std::vector<uint8_t> outgoing = outgoingPicture();
    const std::vector<uint8_t> incoming = incomingPicture();
    EXPECT_LE(TestUtil::maxDifference(wipe.frame(kFirstOverlap), outgoing), 1);
    EXPECT_LE(TestUtil::maxDifference(wipe.frame(kLastOverlap), incoming), 1);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> frame = wipe.frame(kFirstOverlap + k);
        int compared = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // k = 1, 2, 3 are frames 5, 6, 7 at completion 0.25, 0.5 and 0.75.
                const Shown which = shown(k / 4.0, x, y);
                if (which == kNeither) {
                    continue;
                }
                const std::vector<uint8_t>& expected = which == kOutgoing ? outgoing : incoming;
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                for (int c = 0; c < 4; ++c) {
                    // Stops at the first wrong pixel instead of reporting thousands.
                    ASSERT_NEAR(frame[i + c], expected[i + c], 1) << x << "," << y;
                }
                ++compared;
            }
        }
        // Guards against a shown function that skips nearly everything. The bound is strict: 0.9
        // of 6144 pixels is 5529.6, so 5530 must be compared, and even a share of 0 needs one.
        EXPECT_GT(compared, minShare * kWidth * kHeight);
    }
}

std::vector<std::vector<uint8_t>> xfadeFrames(const std::string& transition) {
    TestUtil::TempDir dir("orvanta-xfade");
    const std::string out = dir.path() + "/frames.rgba";
    // Each still is looped for 3 seconds, 12 frames, which outlasts the five taken. The fade
    // starts at once and lasts 1 second, so the fifth frame, at time 1, completes it.
    TestUtil::ffmpeg({"-loop", "1", "-framerate", "4", "-t", "3", "-i", picturePath("outgoing.png"), "-loop", "1",
                      "-framerate", "4", "-t", "3", "-i", picturePath("incoming.png"), "-filter_complex",
                      "[0][1]xfade=transition=" + transition + ":duration=1:offset=0,format=rgba", "-frames:v",
                      "5", "-f", "rawvideo", "-pix_fmt", "rgba", out});
    const std::string bytes = TestUtil::readFile(out);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<std::vector<uint8_t>> frames;
    // Cuts the raw stream into frames of 96 * 64 * 4 = 24576 bytes and drops an incomplete tail.
    // Too little output fails the count below but still returns, so a caller may receive fewer
    // than five frames.
    for (size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        frames.emplace_back(bytes.begin() + static_cast<long>(offset),
                            bytes.begin() + static_cast<long>(offset + frameBytes));
    }
    EXPECT_EQ(frames.size(), 5u) << transition;
    return frames;
}

}  // namespace WipeTest
