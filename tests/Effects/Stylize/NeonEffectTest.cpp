/*
 * Checks the neon effect, from its distance map up to the strokes drawn from it. The map is read
 * back with readRed, or as bytes, and compared with bruteForce, which measures distances on the
 * CPU. Further tests cover the number of jump passes, the smoothing of the map, and how named
 * parameters are converted and limited. Tests that draw a DistanceField directly push a
 * destination on the manager's framebuffer stack first and pop it when done; the effect tests draw
 * through the scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Stylize/DistanceField.h"
#include "Effects/Stylize/NeonEffect.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Effects/Common/LayerStyleTestUtil.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class NeonEffectTest : public TestUtil::GLTestFixture {};

// The red channel of a texture as floats, rows from the bottom.
std::vector<float> readRed(unsigned int texture, int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    GLint previous = 0;
    // Remembers the current framebuffer, because callers read the map while a destination of their
    // own is in use.
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
    // Reading as floats keeps the values above 1 that a half float map can hold; a byte read would
    // cut them off.
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
    // Restored before the delete, since deleting a bound framebuffer would reset the binding to 0.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl->glDeleteFramebuffers(1, &framebuffer);
    std::vector<float> red(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < red.size(); ++i) {
        red[i] = rgba[4 * i];
    }
    return red;
}

// The exact distance from each pixel centre to the nearest seed pixel
// centre (a seed is a pixel of the shape, or one outside it for inside).
std::vector<double> bruteForce(const std::vector<uint8_t>& rgba, int width, int height, bool inside) {
    std::vector<std::pair<int, int>> seeds;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel belongs to the shape from alpha 230 upwards, as 0.9 * 255 is 229.5.
            const bool inShape = rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] >= 0.9 * 255;
            // For the inside map the seeds are the pixels outside the shape, and for the outside
            // map those of the shape. Seeds themselves get distance 0.
            if (inShape != inside) {
                seeds.emplace_back(x, y);
            }
        }
    }
    std::vector<double> out(static_cast<size_t>(width) * height, 1e9);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Stays at 1e9 if there are no seeds. Trying each seed for each pixel is slow but
            // exact, which suits these 64 x 64 images.
            double best = 1e9;
            for (const auto& s : seeds) {
                best = std::min(best, std::hypot(s.first - x, s.second - y));
            }
            out[static_cast<size_t>(y) * width + x] = best;
        }
    }
    return out;
}

// Fills columns 8 to 49 and rows 14 to 39 with opaque white. The margins differ on the four sides,
// so a flipped or transposed map would not match. The size must be at least 50 x 40, or the writes
// leave the buffer.
std::vector<uint8_t> rectangle(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 14; y < 40; ++y) {
        for (int x = 8; x < 50; ++x) {
            uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
    return out;
}

// Describes one constant parameter addressed by name; callers add the commas between entries.
std::string param(const std::string& name, double value) {
    return "{\"name\": \"" + name + "\", \"type\": 5, \"frames\": 1, \"value\": " + std::to_string(value) + "}";
}

}  // namespace

TEST(NeonJumpPasses, ByDistanceAndDownscale) {
    struct Case {
        int distance, downscale, passes;
    };
    // The count is the base 2 logarithm of distance / downscale, rounded up and at least 1. 160 /
    // 4 = 40 needs 6 passes. 65 / 4 = 16.25 needs 5 where 16 needs 4, so the fraction counts. A
    // downscale of 0 behaves like 1, giving 8 passes for 160.
    for (const Case& c : {Case{160, 4, 6}, Case{2000, 1, 11}, Case{1024, 1, 10}, Case{1025, 1, 11}, Case{1, 1, 1},
                          Case{0, 1, 1}, Case{3, 1, 2}, Case{64, 4, 4}, Case{65, 4, 5}, Case{160, 0, 8}}) {
        EXPECT_EQ(NeonEffect::calculateJFAIteration(c.distance, c.downscale), c.passes)
            << c.distance << " " << c.downscale;
    }
}

TEST_F(NeonEffectTest, MapsEqualTheExactDistance) {
    constexpr int kSide = 64;
    constexpr float kLimit = 32;
    EffectScene scene(kSide, kSide);
    GLRenderDestination target(kSide, kSide);
    GLFrameBufferManager* buffers = scene.manager()->frameBufferManager();
    // The field draws with this target as the current destination, and the checks below expect it
    // to be current again afterwards.
    buffers->pushDestination(&target);
    const std::vector<std::vector<uint8_t>> shapes{StyleTest::disc(kSide, kSide, 30, 34, 13, {255, 255, 255}),
                                                   rectangle(kSide, kSide)};
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        for (int type : {DistanceField::kInside, DistanceField::kOutside}) {
            SCOPED_TRACE(std::to_string(shape) + " type " + std::to_string(type));
            const GLTexture source = scene.setInput(shapes[shape], kSide, kSide);
            const std::vector<double> exact = bruteForce(shapes[shape], kSide, kSide, type == 0);
            std::vector<float> halfMap;
            // Half floats must come first: the byte round compares with halfMap, which would still
            // be empty otherwise.
            for (bool bytes : {false, true}) {
                DistanceField field(scene.manager());
                field.forceByteTextures(bytes);
                // Draws at full size with the 6 passes a 64 pixel side needs, and with no
                // smoothing, so the map can be compared with exact distances.
                field.draw(source, Vec2(kSide, kSide), 1, NeonEffect::calculateJFAIteration(kSide, 1), type, kLimit,
                           0);
                EXPECT_EQ(field.halfFloat(), !bytes);
                EXPECT_EQ(field.mapSize(), Vec2i(kSide, kSide));
                std::vector<float> map;
                if (bytes) {
                    const std::vector<uint8_t> raw = TestUtil::readTextureRGBA(field.readTexture(), kSide, kSide);
                    for (size_t i = 0; i < raw.size(); i += 4) {
                        map.push_back(raw[i] / 255.0f);
                    }
                } else {
                    map = readRed(field.readTexture(), kSide, kSide);
                }
                int bad = 0;
                for (size_t i = 0; i < map.size(); ++i) {
                    // The map stores distance / kLimit, and a byte can't hold more than 1, so the
                    // expected distance of the byte map ends at 32 pixels. Half floats can go
                    // beyond that.
                    const double expected = std::min<double>(exact[i], bytes ? kLimit : 1e9);
                    // Byte values close to the ceiling are left out, here distances above 28.8
                    // pixels.
                    if (expected > kLimit * 0.9 && bytes) {
                        continue;
                    }
                    // Jump flooding is approximate, so an error of up to 2 pixels is accepted.
                    if (std::fabs(map[i] * kLimit - expected) > 2) {
                        ++bad;
                    }
                    // The byte map must also stay within 1 pixel of the half float map cut at 1.
                    // One byte step is 32 / 255, about 0.13 pixels. A pixel failing both checks
                    // counts twice.
                    if (bytes && std::fabs(map[i] - std::min(1.0f, halfMap[i])) * kLimit > 1) {
                        ++bad;
                    }
                }
                EXPECT_EQ(bad, 0) << (bytes ? "bytes" : "half floats");
                if (!bytes) {
                    halfMap = map;
                }
                // The destination has its texture back, cleared.
                EXPECT_EQ(buffers->currentDestination(), &target);
                EXPECT_TRUE(target.ownsTexture());
            }
        }
    }
    // target is a local object, so it has to leave the manager's stack before it is destroyed.
    buffers->popDestination(false);
}

TEST_F(NeonEffectTest, StrokesLieAtTheirDistances) {
    constexpr int kSide = 128;
    constexpr double kRadius = 12;
    EffectScene scene(kSide, kSide);
    scene.setInput(StyleTest::disc(kSide, kSide, 64, 64, kRadius, {255, 255, 255}), kSide, kSide);
    // Three strokes from 10 to 30 lie (30 - 10) / 2 = 10 apart, giving 10, 20 and 30. Smoothing
    // and glow opacity are zero so that neither spreads the strokes.
    const std::string block = "{\"name\": \"DN_Neon\", \"data\": [" + param("Neon Type", 2) + ", " +
                              param("Stroke Count", 3) + ", " + param("Start Distance", 10) + ", " +
                              param("End Distance", 30) + ", " + param("Stroke Width", 2) + ", " +
                              param("Smooth", 0) + ", " + param("Glow Opacity", 0) + ", " + param("Glow Size", 1) +
                              ", " + param("Quality", 1) + "]}";
    std::unique_ptr<RenderEffect> effect = scene.create(block);
    ASSERT_NE(dynamic_cast<NeonEffect*>(effect.get()), nullptr);
    const std::vector<uint8_t> out = scene.draw(effect.get());
    ASSERT_EQ(out.size(), static_cast<size_t>(kSide) * kSide * 4);
    EXPECT_EQ(static_cast<NeonEffect*>(effect.get())->distanceField()->downscale(), 1);
    const double bands[3] = {10, 20, 30};
    bool seen[3] = {false, false, false};
    // Along the four axes from the centre.
    for (int axis = 0; axis < 4; ++axis) {
        for (int t = 0; t < 60; ++t) {
            // The centre 64 falls on the border between pixels 63 and 64, so opposite walks start
            // on either side of it and are symmetric. With t below 60 they stay inside the image.
            const int x = axis == 0 ? 64 + t : axis == 1 ? 63 - t : 64;
            const int y = axis == 2 ? 64 + t : axis == 3 ? 63 - t : 64;
            // Measured from the edge of the disc to the pixel centre, and negative inside it. At t
            // = 22 on the first axis it is 22.5 - 12, about 10.5.
            const double distance = std::hypot(x + 0.5 - 64, y + 0.5 - 64) - kRadius;
            const int alpha = out[(static_cast<size_t>(y) * kSide + x) * 4 + 3];
            // Faint pixels, such as the soft edge of a stroke, are not judged.
            if (alpha <= 128) {
                continue;
            }
            bool near = false;
            for (int b = 0; b < 3; ++b) {
                // The accepted windows are 8 to 14, 18 to 24 and 28 to 34. They don't overlap, so
                // a pixel counts for one stroke at most.
                if (distance >= bands[b] - 2 && distance <= bands[b] + 2 + 2) {
                    near = true;
                    seen[b] = true;
                }
            }
            EXPECT_TRUE(near) << "axis " << axis << " distance " << distance << " alpha " << alpha;
        }
    }
    // Without this a blank image would pass, because the loop skips transparent pixels.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(NeonEffectTest, ParametersByName) {
    EffectScene scene(64, 64);
    std::string colours;
    for (int i = 1; i <= 9; ++i) {
        // The digit is pasted after "0.", so colour i has red i / 10. This works for one-digit
        // numbers, which is why the loop ends at 9.
        colours += ", {\"name\": \"Color " + std::to_string(i) + "\", \"type\": 6, \"frames\": 1, \"value\": [0." +
                   std::to_string(i) + ", 0, 0, 1]}";
    }
    std::unique_ptr<RenderEffect> effect =
        scene.create("{\"name\": \"DN_Neon\", \"data\": [" + param("Start Distance", 120) + ", " +
                     param("End Distance", 100) + ", " + param("Color Count", 12) + ", " + param("Neon Type", 1) +
                     ", " + param("Visibility", 40) + ", " + param("Quality", 0) + colours + "]}");
    auto* neon = static_cast<NeonEffect*>(effect.get());
    neon->prepareForFrame(scene.time(0));
    // The start was set to 120 with the end at 100, so it is held to the end distance.
    EXPECT_EQ(neon->startDistance(), 100.0f);
    // Type and quality count from 1 in the description and from 0 in the effect, so a quality of 0
    // becomes -1.
    EXPECT_EQ(neon->neonType(), 0);
    EXPECT_FLOAT_EQ(neon->visibility(), 0.4f);
    EXPECT_EQ(neon->quality(), -1);
    for (int i = 0; i < NeonEffect::kColorSlots; ++i) {
        // Slot i holds the colour named i + 1, so slot 0 has red 0.1.
        EXPECT_FLOAT_EQ(neon->color(i).r(), (i + 1) / 10.0f);
    }
    // A quality below 0 draws the map at full size.
    scene.setInput(StyleTest::disc(64, 64, 32, 32, 10, {255, 255, 255}), 64, 64);
    scene.draw(effect.get());
    EXPECT_EQ(neon->distanceField()->downscale(), 1);
    // Defaults.
    std::unique_ptr<RenderEffect> plain = scene.create("{\"name\": \"DN_Neon\"}");
    auto* p = static_cast<NeonEffect*>(plain.get());
    p->prepareForFrame(scene.time(0));
    EXPECT_EQ(p->neonType(), 1);
    EXPECT_EQ(p->strokeCount(), 3);
    EXPECT_EQ(p->endDistance(), 100.0f);
    EXPECT_EQ(p->quality(), 3);
    scene.draw(plain.get());
    // The default quality of 3 draws the map at a quarter of the size, so 64 pixels become 16.
    EXPECT_EQ(p->distanceField()->downscale(), 4);
    EXPECT_EQ(p->distanceField()->mapSize(), Vec2i(16, 16));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Neon");
    // The clone evaluates its own parameters, so a start of 100 shows that both distances were
    // carried over and the limit applied again.
    static_cast<NeonEffect*>(copy.get())->prepareForFrame(scene.time(0));
    EXPECT_EQ(static_cast<NeonEffect*>(copy.get())->startDistance(), 100.0f);
    plain->unprepare();
    // p still points to a live effect here, as plain owns it; unprepare drops just the distance
    // field.
    EXPECT_EQ(p->distanceField(), nullptr);
}

TEST_F(NeonEffectTest, SmoothBlursTheMapInPlace) {
    constexpr int kSide = 64;
    EffectScene scene(kSide, kSide);
    GLRenderDestination target(kSide, kSide);
    GLFrameBufferManager* buffers = scene.manager()->frameBufferManager();
    buffers->pushDestination(&target);
    const GLTexture source = scene.setInput(StyleTest::disc(kSide, kSide, 30, 34, 13, {255, 255, 255}), kSide, kSide);
    std::vector<float> maps[2];
    for (int i = 0; i < 2; ++i) {
        DistanceField field(scene.manager());
        // The two rounds differ in the last argument alone, so a difference between the maps comes
        // from smoothing.
        field.draw(source, Vec2(kSide, kSide), 1, 6, DistanceField::kOutside, 32, i == 0 ? 0.0f : 3.0f);
        maps[i] = readRed(field.readTexture(), kSide, kSide);
    }
    buffers->popDestination(false);
    // The blur is the Gaussian of size 3 over the map, edges clamped.
    TestUtil::FloatImage plain(kSide, kSide);
    // Copies the unsmoothed map into the red channel, which is the one compared below.
    for (size_t i = 0; i < maps[0].size(); ++i) {
        plain.data[4 * i] = maps[0][i];
    }
    const std::vector<double> kernel =
        EffectsTest::gaussianWeights(3, static_cast<int>(GaussianKernel::sampleRadius(3.0f)));
    // A Gaussian is separable, so two one-dimensional passes give the full blur.
    const TestUtil::FloatImage blurred = plain.convolved(kernel, false).convolved(kernel, true);
    double worst = 0;
    for (size_t i = 0; i < maps[1].size(); ++i) {
        // The blur's output colour is held to 0..1.
        worst = std::max(worst, std::fabs(maps[1][i] - std::min(1.0, blurred.data[4 * i])));
    }
    // In distance this is 0.02 * 32 = 0.64 pixels.
    EXPECT_LT(worst, 0.02);
    // Compares a point well inside the disc with one about a pixel beyond its edge, where the
    // distance starts to rise. At least one has to change, so smoothing can't be a no-op.
    EXPECT_GT(std::fabs(maps[1][32 * kSide + 30] - maps[0][32 * kSide + 30]) +
                  std::fabs(maps[1][34 * kSide + 44] - maps[0][34 * kSide + 44]),
              0.0);
}
