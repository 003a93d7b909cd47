/*
 * Draws the `frameFX/enabled` layer style around a flat disc and checks the pixels against
 * geometry and blend formulas worked out on the CPU. strokeBlock() writes a style's JSON,
 * StyleScene turns it into a RenderLayerStyle, and draw() takes the input, the layer's picture and
 * the content below, in that order. The tests cover where the stroke lies, how it blends with the
 * content below, which record a frame picks, and cloning. Colour, mode, width and position are
 * read after prepareForFrame(), which selects the record they come from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Effects/Common/ColorTestUtil.h"
#include "Composition/RenderLayerStyleManager.h"
#include "Effects/Common/LayerStyleTestUtil.h"
#include "Effects/LayerStyle/StrokeLayerStyle.h"
#include "support/BlendReference.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using StyleTest::StyleScene;
using StyleTest::Texture;

namespace {

class StrokeLayerStyleTest : public TestUtil::GLTestFixture {};

// The centre is a corner shared by four pixels, so distances are measured from pixel centres at x
// + 0.5. Radius 20 plus an outside stroke of 5 ends at 25, well short of the border 64 px away, so
// the picture's edge plays no part in a band.
constexpr int kSize = 128;
constexpr double kCentre = 64;
constexpr double kRadius = 20;
const std::array<int, 3> kDiscColour{40, 150, 230};

// An inline record is one flat array of seven numbers: blend mode, red, green, blue, alpha, size,
// position. A data file holds a list of such arrays instead.
std::string strokeBlock(int mode, const std::array<double, 4>& colour, double size, int position) {
    return "{\"name\": \"frameFX/enabled\", \"data\": [" + std::to_string(mode) + ", " + std::to_string(colour[0]) +
           ", " + std::to_string(colour[1]) + ", " + std::to_string(colour[2]) + ", " +
           std::to_string(colour[3]) + ", " + std::to_string(size) + ", " + std::to_string(position) + "]}";
}

// Which band a pixel at distance r from the disc's centre lies in, and
// whether it is within 1.5 px of a band edge (not compared).
struct Band {
    bool stroke;
    bool skip;
};

}  // namespace

TEST_F(StrokeLayerStyleTest, BandsAroundADiscMatchTheAnalyticBands) {
    StyleScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = StyleTest::disc(kSize, kSize, kCentre, kCentre, kRadius, kDiscColour);
    Texture texture(picture, kSize, kSize);
    const std::array<double, 4> red{1, 0, 0, 1};
    struct Case {
        int position;
        // The stroke band [from, to] in distance from the centre.
        double from, to;
    };
    // With size 5 the position places the band about the disc's edge at 20: 1 puts it outside (20
    // to 25), 2 inside (15 to 20) and 3 across the edge (17.5 to 22.5).
    for (const Case& c : {Case{1, kRadius, kRadius + 5}, Case{2, kRadius - 5, kRadius},
                          Case{3, kRadius - 2.5, kRadius + 2.5}}) {
        SCOPED_TRACE(c.position);
        std::unique_ptr<RenderLayerStyle> style(scene.create(strokeBlock(0, red, 5, c.position)));
        ASSERT_NE(dynamic_cast<StrokeLayerStyle*>(style.get()), nullptr);
        const std::vector<uint8_t> out = scene.draw(style.get(), texture.get(), texture.get(), GLTexture());
        int compared = 0, bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
                // Pixels on an edge are a mix whose share depends on smoothing, so the two-way
                // choice of colour below can't describe them. The disc's own edge at 20 is left
                // out for the same reason.
                if (std::fabs(r - c.from) < 1.5 || std::fabs(r - c.to) < 1.5 || std::fabs(r - kRadius) < 1.5) {
                    continue;
                }
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                TestUtil::Rgba expected;
                if (r > c.from && r < c.to) {
                    expected = {255, 0, 0, 255};
                } else {
                    expected = {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]};
                }
                const TestUtil::Rgba got{out[i], out[i + 1], out[i + 2], out[i + 3]};
                ++compared;
                if (!TestUtil::near(got, expected, 2)) {
                    ++bad;
                    // Three bad pixels are reported in full and later ones are just counted, so a
                    // misplaced band doesn't flood the log.
                    if (bad < 4) {
                        ADD_FAILURE() << "at " << x << "," << y << " r " << r;
                    }
                }
            }
        }
        // Keeps the check from passing on too few pixels: more than 8192 of the 16384 must have
        // been compared.
        EXPECT_GT(compared, kSize * kSize / 2);
        EXPECT_EQ(bad, 0);
    }
    // A position outside 1..3 hands the input on.
    std::unique_ptr<RenderLayerStyle> none(scene.create(strokeBlock(0, red, 5, 4)));
    // The input is the chart while the layer picture is still the disc, so getting the chart back
    // shows that the input was handed on and not the layer picture.
    const std::vector<uint8_t> chart = ColorTest::chart(kSize, kSize);
    Texture input(chart, kSize, kSize);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(none.get(), input.get(), texture.get(), GLTexture()), chart), 1);
}

TEST_F(StrokeLayerStyleTest, OverContentBelowTheBlendFollowsTheW3CFormula) {
    StyleScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = StyleTest::disc(kSize, kSize, kCentre, kCentre, kRadius, kDiscColour);
    Texture texture(picture, kSize, kSize);
    const std::vector<uint8_t> chart = ColorTest::chart(kSize, kSize);
    const std::array<double, 4> colour{0.9, 0.5, 0.2, 1};
    struct Case {
        int mode;
        bool flipped;
    };
    // The last case repeats mode 3 with a flipped texture below and expects the same pixels, so
    // the style has to honour the texture's flip flag when it reads the backdrop.
    for (const Case& c : {Case{3, false}, Case{10, false}, Case{3, true}}) {
        SCOPED_TRACE(c.mode);
        // A flipped texture below holds the chart upside down.
        Texture below(c.flipped ? TestUtil::flipRows(chart, kSize, kSize, 4) : chart, kSize, kSize, c.flipped);
        std::unique_ptr<RenderLayerStyle> style(scene.create(strokeBlock(c.mode, colour, 5, 1)));
        const std::vector<uint8_t> out = scene.draw(style.get(), texture.get(), texture.get(), below.get());
        int compared = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
                // Keeps distances from 21.5 to 23.5, which lie 1.5 px inside both ends of the band
                // from 20 to 25. That ring covers about pi * (552.25 - 462.25) = 283 pixels, hence
                // the floor of 200 after the loops.
                if (r < kRadius + 1.5 || r > kRadius + 3.5) {
                    continue;
                }
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                const BlendReference::Rgb cb{chart[i] / 255.0, chart[i + 1] / 255.0, chart[i + 2] / 255.0};
                const double ab = chart[i + 3] / 255.0;
                const BlendReference::Rgb cs{colour[0], colour[1], colour[2]};
                const BlendReference::Rgb b = BlendReference::blend(c.mode, cb, cs);
                TestUtil::Rgba expected{0, 0, 0, 255};
                for (int k = 0; k < 3; ++k) {
                    // The stroke is opaque, so the result is too. Where the backdrop is clear (ab
                    // = 0) the plain stroke colour shows, and where it is solid the blended one
                    // does. Multiply with cs 0.9, cb 0.5 and ab 1 gives 0.45 * 255, rounded to
                    // 115.
                    expected[k] = static_cast<int>(std::lround(255 * ((1 - ab) * cs[k] + ab * b[k])));
                }
                ++compared;
                ASSERT_TRUE(TestUtil::near({out[i], out[i + 1], out[i + 2], out[i + 3]}, expected, 2))
                    << x << "," << y;
            }
        }
        EXPECT_GT(compared, 200);
    }
}

TEST_F(StrokeLayerStyleTest, RecordsOfAFileChooseByFrame) {
    StyleScene scene(kSize, kSize, 50);
    std::string records = "[";
    // Blue and size are unique to a record, so the getters tell which one was picked. Record 3 is
    // [3, 0.1, 0.2, 0.3, 1, 8, 1], and its size 8 reads back as width 4.
    for (int i = 0; i < 10; ++i) {
        records += std::string(i ? ", " : "") + "[" + std::to_string(i % 2 ? 3 : 0) + ", 0.1, 0.2, " +
                   std::to_string(i / 10.0) + ", 1, " + std::to_string(2 * i + 2) + ", " +
                   std::to_string(i % 3 + 1) + "]";
    }
    // Elements that are not arrays are skipped.
    scene.scene().writeData("stroke.json", records + ", 7, {\"a\": 1}]");
    std::unique_ptr<RenderLayerStyle> style(
        scene.create("{\"name\": \"frameFX/enabled\", \"data\": \"stroke.json\"}"));
    auto* stroke = dynamic_cast<StrokeLayerStyle*>(style.get());
    ASSERT_NE(stroke, nullptr);
    ASSERT_EQ(stroke->records().size(), 10u);
    EXPECT_TRUE(stroke->hasAnimation());
    EXPECT_EQ(stroke->matchName(), "frameFX/enabled");
    // Pairs of frame and expected record. A frame within the list picks the record of the same
    // index; 25 and -1 both pick the last one, so a negative frame doesn't fall back to the first.
    for (const auto& c : std::vector<std::pair<long, int>>{{0, 0}, {3, 3}, {9, 9}, {25, 9}, {-1, 9}}) {
        SCOPED_TRACE(c.first);
        stroke->prepareForFrame(scene.scene().time(c.first));
        EXPECT_FLOAT_EQ(stroke->color().b(), static_cast<float>(c.second / 10.0));
        EXPECT_EQ(stroke->blendMode(), c.second % 2 ? kBlendModeMultiply : kBlendModeNormal);
        EXPECT_EQ(stroke->position(), c.second % 3 + 1);
        // Sizes are converted by the resolution ratio (50).
        EXPECT_FLOAT_EQ(stroke->strokeWidth(), (2 * c.second + 2) * 0.5f);
    }

    // One inline record serves every frame; short records and unreadable
    // files leave the defaults.
    std::unique_ptr<RenderLayerStyle> inlined(scene.create(strokeBlock(10, {1, 1, 0, 1}, 8, 2)));
    EXPECT_FALSE(inlined->hasAnimation());
    scene.scene().writeData("broken.json", "[[0, 1, 1");
    scene.scene().writeData("short.json", "[[0, 1, 1, 1, 1, 4]]");
    // Six numbers leave out the position, and the record is then dropped as a whole: its white
    // colour and size 4 must not show up among the defaults checked below.
    for (const char* block : {"{\"name\": \"frameFX/enabled\", \"data\": [0, 1, 1, 1, 1, 4]}",
                              "{\"name\": \"frameFX/enabled\", \"data\": \"short.json\"}",
                              "{\"name\": \"frameFX/enabled\", \"data\": \"broken.json\"}",
                              "{\"name\": \"frameFX/enabled\", \"data\": \"missing.json\"}",
                              "{\"name\": \"frameFX/enabled\", \"data\": 5}", "{\"name\": \"frameFX/enabled\"}"}) {
        SCOPED_TRACE(block);
        std::unique_ptr<RenderLayerStyle> plain(scene.create(block));
        auto* s = static_cast<StrokeLayerStyle*>(plain.get());
        EXPECT_TRUE(s->records().empty());
        s->prepareForFrame(scene.scene().time(4));
        EXPECT_EQ(s->blendMode(), kBlendModeNormal);
        EXPECT_EQ(s->color(), Color(0, 0, 0, 1));
        // The default width stays 5 although the scene's ratio is 50; widths taken from a record
        // are halved.
        EXPECT_FLOAT_EQ(s->strokeWidth(), 5.0f);
        EXPECT_EQ(s->position(), 1);
    }
}

TEST_F(StrokeLayerStyleTest, ABlendModeChangeRebuildsAndACloneDrawsTheSame) {
    StyleScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = StyleTest::disc(kSize, kSize, kCentre, kCentre, kRadius, kDiscColour);
    Texture texture(picture, kSize, kSize);
    const std::vector<uint8_t> chart = ColorTest::chart(kSize, kSize);
    Texture below(chart, kSize, kSize);
    // The two records differ in blend mode alone, so nothing else can explain a difference between
    // frames 0 and 1.
    scene.scene().writeData("modes.json", "[[3, 0.9, 0.5, 0.2, 1, 5, 1], [10, 0.9, 0.5, 0.2, 1, 5, 1]]");
    std::unique_ptr<RenderLayerStyle> style(
        scene.create("{\"name\": \"frameFX/enabled\", \"data\": \"modes.json\"}"));
    std::unique_ptr<RenderLayerStyle> multiply(scene.create(strokeBlock(3, {0.9, 0.5, 0.2, 1}, 5, 1)));
    std::unique_ptr<RenderLayerStyle> screen(scene.create(strokeBlock(10, {0.9, 0.5, 0.2, 1}, 5, 1)));
    const std::vector<uint8_t> first = scene.draw(style.get(), texture.get(), texture.get(), below.get(), 0);
    const std::vector<uint8_t> second = scene.draw(style.get(), texture.get(), texture.get(), below.get(), 1);
    // A style that switches mode between frames must match, byte for byte, a style fixed to that
    // mode. A shader kept from frame 0 would still multiply at frame 1 and fail the second
    // comparison.
    EXPECT_EQ(first, scene.draw(multiply.get(), texture.get(), texture.get(), below.get()));
    EXPECT_EQ(second, scene.draw(screen.get(), texture.get(), texture.get(), below.get()));
    // Without this, the comparisons above would also pass if the mode had no effect on the pixels.
    EXPECT_NE(first, second);
    std::unique_ptr<RenderLayerStyle> clone(RenderLayerStyleManager::cloneLayerStyle(style.get(), scene.layer()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(scene.draw(clone.get(), texture.get(), texture.get(), below.get(), 1), second);
    // Without a layer picture nothing is drawn.
    EXPECT_EQ(TestUtil::maxDifference(scene.draw(style.get(), texture.get(), GLTexture(), below.get()),
                                      std::vector<uint8_t>(kSize * kSize * 4, 0)),
              0);
}
