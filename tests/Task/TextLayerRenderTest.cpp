// A template text layer rendered end to end: placement by the layer
// transform, a position animator scaled by the font size over the preset's
// size, a document text change, a user override between two frames, and
// the same template at a version that draws its text unanimated.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Manager/RenderContext.h"
#include "Manager/RenderSettings.h"
#include "Media/AVSource.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "Text/TextDataCommon.h"
#include "Text/TextSourceProvider.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr int kFrames = 10;
// The layer's position; its anchor is (0, 0).
constexpr float kLayerX = 40;
constexpr float kLayerY = 70;
constexpr int kPresetSize = 30;
// The user's font size: the preset's distances count double.
constexpr int kFontSize = 60;
constexpr float kScale = static_cast<float>(kFontSize) / kPresetSize;
// The document switches texts at this frame; the override comes after
// kOverrideAfter frames were drawn.
constexpr int kDocumentFrame = 3;
constexpr int kOverrideAfter = 6;

// The preset's position at frame f.
float presetX(int f) { return 1.5f * static_cast<float>(f); }
float presetY(int f) { return 0.75f * static_cast<float>(f); }

std::string templateConfig(const std::string& version) {
    return TaskTest::textTemplateConfig(version, kWidth, kHeight, kFrames, "#FF000000", kLayerX, kLayerY);
}

std::string textDescription() {
    std::ostringstream d;
    d << R"({"text_property": {"default": "Hi", "size": )" << kPresetSize
      << R"(, "font_family": "DejaVu Sans", "fill": "#FFFFFFFF"},)"
      << R"("document": {"value": [{"index": 0, "value": "Hi"}, {"index": )" << kDocumentFrame
      << R"(, "value": "Hello"}]},)"
      << R"("fps": 25, "duration": )" << kFrames << R"(, "animator": [{"position": {"index": 0, "value": [)";
    for (int f = 0; f < kFrames; ++f) {
        d << (f ? ", " : "") << "[" << presetX(f) << ", " << presetY(f) << "]";
    }
    d << "]}}]}";
    return d.str();
}

std::string writeTextTemplate(const std::string& name, const std::string& version) {
    const std::string folder = TaskTest::writeTemplate(name, templateConfig(version));
    mkdir((folder + "datas").c_str(), 0755);
    EXPECT_TRUE(TestUtil::writeFile(folder + "datas/title.json", textDescription()));
    return folder;
}

AVSource* textSource(RenderTask& task) {
    RenderContext* context = task.context();
    if (!context) {
        return nullptr;
    }
    for (const auto& entry : context->allSources()) {
        if (entry.second && entry.second->sourceType() == AVSource::kSourceTypeText) {
            return entry.second;
        }
    }
    return nullptr;
}

// Records the provider's text rect after each frame and hands the source
// the override after a number of frames.
class TextDelegate : public TaskTest::RecordingDelegate {
public:
    void renderUpdate(float progress) override {
        RecordingDelegate::renderUpdate(progress);
        AVSource* source = task ? textSource(*task) : nullptr;
        TextSourceProvider* provider = source ? source->getTextProvider() : nullptr;
        rects.push_back(provider ? provider->getTextRect() : Rect());
        if (source && override && rects.size() == static_cast<size_t>(kOverrideAfter)) {
            source->setUserTextData(*override);
        }
    }
    RenderTask* task = nullptr;
    const UserTextData* override = nullptr;
    std::vector<Rect> rects;
};

// A frame of the video buffer, rows from the top.
struct Frame {
    const unsigned char* pixels;
    const unsigned char* at(int x, int y) const {
        return pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
    }
    // Coverage of the text over the black background.
    double ink(int x, int y) const {
        const unsigned char* p = at(x, y);
        return std::max({p[0], p[1], p[2]}) / 255.0;
    }
};

struct Ink {
    double sum = 0;
    double cx = 0;
    double cy = 0;
    int left = kWidth;
    int right = -1;
    int top = kHeight;
    int bottom = -1;
    // Columns where the text covers at least half a pixel: its width
    // without the anti-aliased fringe.
    int solidLeft = kWidth;
    int solidRight = -1;
    int solidWidth() const { return solidRight - solidLeft; }
};

Ink measure(const Frame& frame) {
    Ink ink;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double v = frame.ink(x, y);
            if (v <= 0) {
                continue;
            }
            ink.sum += v;
            ink.cx += v * (x + 0.5);
            ink.cy += v * (y + 0.5);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y + 1);
            if (v >= 0.5) {
                ink.solidLeft = std::min(ink.solidLeft, x);
                ink.solidRight = std::max(ink.solidRight, x + 1);
            }
        }
    }
    if (ink.sum > 0) {
        ink.cx /= ink.sum;
        ink.cy /= ink.sum;
    }
    return ink;
}

// The horizontal extent of the outlines of a text as hb-shape places them,
// in pixels at the size.
double hbInkWidth(const std::string& text, double size) {
    const std::string font = FontFixtures::dejavu("DejaVuSans.ttf");
    const std::string bytes = TestUtil::readFile(font);
    const double upem = FontFixtures::Sfnt(bytes, 0).u16("head", 18);
    TestUtil::ChildResult r =
        TestUtil::runCommand({"hb-shape", "--show-extents", "--no-glyph-names", "--output-format=text", font, text});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // [g=cluster+advance<xBearing,yBearing,width,height>|...]
    double pen = 0;
    double left = 1e9;
    double right = -1e9;
    std::string glyphs = r.out.substr(r.out.find('[') + 1);
    std::stringstream in(glyphs);
    std::string glyph;
    while (std::getline(in, glyph, '|')) {
        int g = 0, cluster = 0, advance = 0, xb = 0, yb = 0, w = 0, h = 0;
        if (std::sscanf(glyph.c_str(), "%d=%d+%d<%d,%d,%d,%d>", &g, &cluster, &advance, &xb, &yb, &w, &h) != 7) {
            ADD_FAILURE() << glyph;
            continue;
        }
        if (w != 0) {
            left = std::min(left, pen + xb);
            right = std::max(right, pen + xb + w);
        }
        pen += advance;
    }
    return (right - left) * size / upem;
}

struct Render {
    std::vector<unsigned char> frames;
    std::vector<Rect> rects;
    Frame frame(int f) const { return Frame{frames.data() + static_cast<size_t>(f) * kWidth * kHeight * 4}; }
};

Render renderTemplate(const std::string& folder, const UserTextData* laterOverride) {
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    Render result;
    result.frames.assign(static_cast<size_t>(kFrames) * kWidth * kHeight * 4, 0);
    TextDelegate delegate;
    RenderTask task(folder.c_str(), (TaskTest::scratchDir() + "unused.mp4").c_str(), &delegate);
    task.setEnableOutputFile(false);
    task.setEnableVideoBuffer(true);
    task.setVideoBuffer(result.frames.data(), result.frames.size());
    // The sources exist from the commit on; the font size holds from frame 0.
    task.commit();
    AVSource* source = textSource(task);
    EXPECT_NE(source, nullptr);
    if (source) {
        UserTextData size;
        size.setFontSize(kFontSize);
        source->setUserTextData(size);
    }
    delegate.task = &task;
    delegate.override = laterOverride;
    EXPECT_TRUE(task.start());
    EXPECT_EQ(task.error(), 0);
    result.rects = delegate.rects;
    return result;
}

bool sameFrame(const Frame& a, const Frame& b) {
    return std::equal(a.pixels, a.pixels + static_cast<size_t>(kWidth) * kHeight * 4, b.pixels);
}

TEST(TextLayerRender, AnimatedTemplateFollowsItsPresetDocumentAndOverride) {
    UserTextData later;
    later.setContent("Ok");
    later.setFillColor(Color(0, 1, 0, 1));
    later.setFontSize(kFontSize);
    const Render r = renderTemplate(writeTextTemplate("text-animated", "1.5.0"), &later);
    ASSERT_EQ(r.rects.size(), static_cast<size_t>(kFrames) + 1);

    // Frame 0: the ink lies in the text rect placed by the layer transform.
    const Ink first = measure(r.frame(0));
    ASSERT_GT(first.sum, 50);
    const Rect rect = r.rects[0];
    EXPECT_GT(rect.width, 10);
    EXPECT_GE(first.left, kLayerX + rect.x - 1);
    EXPECT_LE(first.right, kLayerX + rect.x + rect.width + 1);
    EXPECT_GE(first.top, kLayerY + rect.y - 1);
    EXPECT_LE(first.bottom, kLayerY + rect.y + rect.height + 1);
    EXPECT_NEAR(first.solidWidth(), hbInkWidth("Hi", kFontSize), 1.0);

    // Frames 1 and 2: the same text moved by the preset's value times the
    // font size over the preset's size.
    for (int f = 1; f < kDocumentFrame; ++f) {
        SCOPED_TRACE(f);
        const Ink moved = measure(r.frame(f));
        EXPECT_NEAR(moved.sum, first.sum, first.sum * 0.01);
        EXPECT_NEAR(moved.cx - first.cx, presetX(f) * kScale, 0.5);
        EXPECT_NEAR(moved.cy - first.cy, presetY(f) * kScale, 0.5);
    }

    // The document's second text from its frame on, not before.
    const double hi = hbInkWidth("Hi", kFontSize);
    const double hello = hbInkWidth("Hello", kFontSize);
    for (int f = 0; f < kOverrideAfter; ++f) {
        SCOPED_TRACE(f);
        const Ink ink = measure(r.frame(f));
        EXPECT_NEAR(ink.solidWidth(), f < kDocumentFrame ? hi : hello, 1.0);
    }

    // The override shows at the next frame: its text in its fill.
    const Ink after = measure(r.frame(kOverrideAfter));
    EXPECT_NEAR(after.solidWidth(), hbInkWidth("Ok", kFontSize), 1.0);
    struct Tint {
        int frame;
        bool green;
    };
    for (const Tint& t : std::vector<Tint>{{kOverrideAfter - 1, false}, {kOverrideAfter, true}, {kFrames - 1, true}}) {
        SCOPED_TRACE(t.frame);
        const Frame frame = r.frame(t.frame);
        int strongest = 0;
        const unsigned char* pixel = nullptr;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = frame.at(x, y);
                if (p[1] > strongest) {
                    strongest = p[1];
                    pixel = p;
                }
            }
        }
        ASSERT_NE(pixel, nullptr);
        EXPECT_GE(pixel[1], 250);
        if (t.green) {
            EXPECT_LE(pixel[0], 5);
            EXPECT_LE(pixel[2], 5);
        } else {
            EXPECT_GE(pixel[0], 250);
            EXPECT_GE(pixel[2], 250);
        }
    }
}

TEST(TextLayerRender, LaterVersionDrawsItsTextUnanimated) {
    const Render animated = renderTemplate(writeTextTemplate("text-animated-ref", "1.5.0"), nullptr);
    const Render still = renderTemplate(writeTextTemplate("text-still", "2.0.0"), nullptr);
    // No preset and no document: every frame is the first, whose text is
    // the default one at the preset's position 0.
    for (int f = 1; f < kFrames; ++f) {
        EXPECT_TRUE(sameFrame(still.frame(f), still.frame(0))) << f;
    }
    EXPECT_TRUE(sameFrame(still.frame(0), animated.frame(0)));
    EXPECT_FALSE(sameFrame(animated.frame(1), animated.frame(0)));
}

}  // namespace
