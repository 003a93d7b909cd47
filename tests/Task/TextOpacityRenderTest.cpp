// A coloured text layer at part opacity rendered over white and over black:
// every pixel is the fill colour straight "over" the backdrop at the
// glyph's coverage times the opacity. The coverage is measured from the
// same text in white over black.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Manager/RenderSettings.h"
#include "Task/RenderTask.h"
#include "TaskFixtures.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr int kFrames = 6;
const int kFill[3] = {0xE0, 0x70, 0x20};

// opacity: the text animator's "opacity" property, none when empty;
// layerOpacity: the layer transform's.
std::string writeTextTemplate(const std::string& name, const std::string& backdrop, const std::string& fill,
                              const std::string& opacity, double layerOpacity) {
    const std::string folder =
        TaskTest::writeTemplate(name, TaskTest::textTemplateConfig("1.5.0", kWidth, kHeight, kFrames,
                                                                   backdrop, 20.3f, 70.6f, layerOpacity));
    mkdir((folder + "datas").c_str(), 0755);
    std::ostringstream d;
    d << R"({"text_property": {"default": "Sage", "size": 56, "font_family": "DejaVu Sans", "fill": ")"
      << fill << R"("}, "fps": 25, "duration": )" << kFrames;
    if (!opacity.empty()) {
        d << R"(, "animator": [{"opacity": )" << opacity << "}]";
    }
    d << "}";
    EXPECT_TRUE(TestUtil::writeFile(folder + "datas/title.json", d.str()));
    return folder;
}

// Every frame, RGBA rows from the top.
std::vector<unsigned char> render(const std::string& folder) {
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
    std::vector<unsigned char> frames(static_cast<size_t>(kFrames) * kWidth * kHeight * 4, 0);
    RenderTask task(folder.c_str(), (TaskTest::scratchDir() + "unused.mp4").c_str(), nullptr);
    task.setEnableOutputFile(false);
    task.setEnableVideoBuffer(true);
    task.setVideoBuffer(frames.data(), frames.size());
    EXPECT_TRUE(task.start());
    EXPECT_EQ(task.error(), 0);
    return frames;
}

TEST(TextOpacityRender, PartOpacityIsTheFillStraightOverTheBackdrop) {
    struct Case {
        const char* what;
        std::string opacity;
        double layerOpacity;
        // The opacity at a frame.
        std::function<double(int)> at;
    };
    // A fade from 100 % to 0 % over the frames.
    std::ostringstream fade;
    fade << R"({"index": 0, "value": [)";
    for (int f = 0; f < kFrames; ++f) {
        fade << (f ? ", " : "") << 100.0 * (kFrames - 1 - f) / (kFrames - 1);
    }
    fade << "]}";
    const std::vector<Case> cases = {
        {"text at 50 %", R"({"value": [50]})", 1.0, [](int) { return 0.5; }},
        {"fading text", fade.str(), 1.0, [](int f) { return (kFrames - 1 - f) / (kFrames - 1.0); }},
        {"layer at 50 %", "", 0.5, [](int) { return 0.5; }},
    };
    for (const Case& c : cases) {
        // White over black: the alpha the text has at each pixel.
        const std::vector<unsigned char> alpha =
            render(writeTextTemplate("text-alpha", "#FF000000", "#FFFFFFFF", c.opacity, c.layerOpacity));
        for (const char* backdrop : {"#FFFFFFFF", "#FF000000"}) {
            SCOPED_TRACE(std::string(c.what) + " over " + backdrop);
            const double below = backdrop[3] == 'F' ? 255.0 : 0.0;
            const std::vector<unsigned char> frames =
                render(writeTextTemplate("text-opacity", backdrop, "#FFE07020", c.opacity, c.layerOpacity));
            ASSERT_EQ(frames.size(), alpha.size());
            for (int f = 0; f < kFrames; ++f) {
                SCOPED_TRACE(f);
                const long full = std::lround(255 * c.at(f));
                int inner = 0;
                int edge = 0;
                int covered = 0;
                for (size_t p = static_cast<size_t>(f) * kWidth * kHeight * 4;
                     p < static_cast<size_t>(f + 1) * kWidth * kHeight * 4; p += 4) {
                    const double a = alpha[p] / 255.0;
                    // Inside the glyphs the alpha is the opacity.
                    const bool inside = std::labs(alpha[p] - full) <= 2;
                    const bool atEdge = alpha[p] > 2 && !inside;
                    covered += inside && full > 2 ? 1 : 0;
                    for (int k = 0; k < 3; ++k) {
                        const double over = kFill[k] * a + below * (1 - a);
                        const int d = static_cast<int>(std::lround(std::fabs(frames[p + k] - over)));
                        (atEdge ? edge : inner) = std::max(atEdge ? edge : inner, d);
                    }
                }
                if (full > 2) {
                    EXPECT_GT(covered, 300);
                }
                EXPECT_LE(inner, 2);
                EXPECT_LE(edge, 8);
            }
        }
    }
}

}  // namespace
