// The two linear wipes: placed between two layers of a template and drawn
// by its composition, against ffmpeg's xfade wipes away from the front and
// against the edge formulas on the CPU inside it; the edge pieces, the
// parameter rules and the program rebuilds on an effect of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectsTestUtil.h"
#include "Effects/Transition/AdbeLinearWipe.h"
#include "Effects/Transition/LinearWipe.h"
#include "Effects/Transition/WipeCorner.h"
#include "WipeScene.h"
#include "support/EffectScene.h"
#include "support/GLObjectCounter.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;
using WipeTest::kHeight;
using WipeTest::kWidth;

namespace {

// Adds nothing to GLTestFixture, whose GL context the tests need. The tests draw in two ways: a
// WipeTemplate renders whole composition frames, which are read with kWidth as row length, while
// an EffectScene runs one effect on an input of kSceneWidth x kSceneHeight, whose alpha worstAlpha
// compares with dnAlpha.
class LinearWipeTest : public TestUtil::GLTestFixture {};

double smoothstep(double e0, double e1, double x) {
    const double t = std::min(1.0, std::max(0.0, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

// The cross product with a unit direction is the perpendicular distance, and fabs drops the side
// of the line. A direction of another length would scale the result. For the direction (0, 1)
// through (0, 0), P = (3, 5) gives |3 * 1 - 5 * 0| = 3.
double lineDistance(double px, double py, double x0, double y0, double ox, double oy) {
    // Distance of P from the line through (x0, y0) along the unit (ox, oy).
    const double ux = px - x0;
    const double uy = py - y0;
    return std::fabs(ux * oy - uy * ox);
}

// The wipe geometry of a pixel (column x, row y from the top): its distance
// d from the start line, the extent M and d2 across the front (from the
// second diagonal's start).
struct Geometry {
    // In pixels and unsigned; dnAlpha compares it with the position D of the front.
    double d;
    // The front travels M plus the feather, so that the ramp has left the picture at completion 1.
    double M;
    double d2;
};

// ADBE: frame with its origin at the top left, on = (-cos w, -sin w).
Geometry adbeGeometry(double angle, int x, int y) {
    // WipeCorner picks the two corner points and the start; the distances from them are then
    // worked out here in double.
    const WipeCorner::Result r =
        WipeCorner::compute(static_cast<float>(angle), Vec2(kWidth, kHeight), WipeCorner::kFromTopTurningLeft);
    const double w = angle * M_PI / 180.0;
    // At 90 degrees this is (0, -1): the front line stands upright and distances run across the
    // columns, as the wiperight case needs.
    const double ox = -std::cos(w);
    const double oy = -std::sin(w);
    const double px = x + 0.5;
    // The height cancels out and leaves y + 0.5, the pixel centre counted from the top, in the
    // same frame as the start point.
    const double py = kHeight - (kHeight - y - 0.5);
    Geometry g;
    // Adds the unsigned distances of the points corner.xy and corner.zw from the parallel to the
    // front through the origin.
    g.M = lineDistance(r.corner.x, r.corner.y, 0, 0, ox, oy) + lineDistance(r.corner.z, r.corner.w, 0, 0, ox, oy);
    g.d = lineDistance(px, py, r.start.x, r.start.y, ox, oy);
    // The ADBE check uses the smooth edge alone, which has no grid across the front.
    g.d2 = 0;
    return g;
}

// DN: window frame (origin at the bottom left), the angle negated.
Geometry dnGeometry(double angle, int x, int y, int width = kWidth, int height = kHeight) {
    const WipeCorner::Result r = WipeCorner::compute(static_cast<float>(-angle), Vec2(width, height),
                                                     WipeCorner::kFromTopTurningRight);
    const double a = -angle * M_PI / 180.0;
    // At angle 0 this is (0, 1), an upright front line like the ADBE one at 90 degrees, so both
    // angles are paired with wiperight.
    const double ox = std::sin(a);
    const double oy = std::cos(a);
    const double px = x + 0.5;
    // y arrives counted from the top and is turned round here: with a height of 48, row 0 has its
    // centre at 47.5.
    const double py = height - y - 0.5;
    Geometry g;
    g.M = lineDistance(r.corner.x, r.corner.y, 0, 0, ox, oy) + lineDistance(r.corner.z, r.corner.w, 0, 0, ox, oy);
    g.d = lineDistance(px, py, r.start.x, r.start.y, ox, oy);
    // on2 = (cos a, -sin a)
    g.d2 = lineDistance(px, py, r.corner2.x, r.corner2.y, std::cos(a), -std::sin(a));
    return g;
}

// The edge pieces of the linear wipe: alpha of the outgoing layer.
double dnAlpha(int piece, const Geometry& g, double completion, double feather, double s) {
    // The feather lengthens the path so that both ends are complete. At completion 0 the ramp lies
    // between -feather and 0, and a distance of 0 or more gets alpha 1; at completion 1 it begins
    // at M, and distances up to M get 0. With M = 64, feather 16 and completion 0.5, D is 40 and
    // the ramp runs from 24 to 40.
    const double D = (g.M + feather) * completion;
    // Below a feather of 1 the ramp becomes a step at D, which also keeps smoothstep from dividing
    // by 0.
    auto edge = [&](double x) { return feather >= 1 ? smoothstep(D - feather, D, x) : (x >= D ? 1.0 : 0.0); };
    // Pixels past the front are opaque whatever their cell says. Without this, the soft rims of
    // full-size cells and the corners outside a full-size dot would leave holes in the untouched
    // part.
    const double behind = g.d >= D ? 1.0 : 0.0;
    if (piece == LinearWipe::kSmooth) {
        return edge(g.d);
    }
    // Centre of the cell that holds d: with s = 8, d = 13 gives 13 - 5 + 4 = 12.
    const double cx = g.d - std::fmod(g.d, s) + s * 0.5;
    // The edge is sampled at the cell centre, so the pixels of one cell agree on a half-size
    // between 0 and s / 2. At r = 0 the 1 px ramp below runs from -1 to 0, and the cell disappears
    // completely.
    const double r = s * 0.5 * edge(cx);
    if (piece == LinearWipe::kBands) {
        return std::max(1 - smoothstep(r - 1, r, std::fabs(g.d - cx)), behind);
    }
    // The second grid runs across the front. The size r still comes from cx, so cells at the same
    // distance from the start line are equally large.
    const double cy = g.d2 - std::fmod(g.d2, s) + s * 0.5;
    double cell;
    if (piece == LinearWipe::kSquares) {
        // The product is high where the pixel lies within r of the centre on both axes, which
        // gives a square with sides softened over 1 px.
        cell = (1 - smoothstep(r - 1, r, std::fabs(g.d - cx))) * (1 - smoothstep(r - 1, r, std::fabs(g.d2 - cy)));
    } else {
        // The distance is taken to the centre point, which makes the cell round. Even at r = s / 2
        // a dot does not reach the corners of its cell.
        cell = 1 - smoothstep(r - 1, r, std::hypot(g.d - cx, g.d2 - cy));
    }
    return std::max(cell, behind);
}

// The outgoing picture over the incoming one with the outgoing alpha.
TestUtil::Rgba blend(int x, int y, double alpha) {
    // This runs once per pixel, so both pictures are made on the first call and kept for the later
    // ones.
    static const std::vector<uint8_t> top = WipeTest::outgoingPicture();
    static const std::vector<uint8_t> below = WipeTest::incomingPicture();
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
    TestUtil::Rgba out;
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<int>(std::lround(top[i + c] * alpha + below[i + c] * (1 - alpha)));
    }
    // The expected frame is opaque whatever the mix, so alpha is set and not blended.
    out[3] = 255;
    return out;
}

TestUtil::Rgba at(const std::vector<uint8_t>& rgba, int x, int y) {
    // The row length is fixed to kWidth, so this reads template frames and reference frames, not
    // the output of a scene kSceneWidth wide.
    const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::string show(const TestUtil::Rgba& p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

struct XfadeCase {
    // Selects the effect block and the geometry function together, because the two effects count
    // their angles differently.
    bool adbe;
    double angle;
    const char* transition;
};

// Frames of a template whose outgoing layer wipes with the angle and the
// feather over the overlap, against xfade away from the front and the
// smooth edge on the CPU inside it.
void checkAgainstXfade(TestUtil::GLTestFixture& fixture, const XfadeCase& c, Orvanta::Core::GLContext* gl,
                       double feather) {
    (void)fixture;
    // Failures below name the effect, the angle and the transition, since several cases run inside
    // one test.
    SCOPED_TRACE(std::string(c.adbe ? "ADBE " : "DN ") + std::to_string(c.angle) + " " + c.transition);
    std::string effects;
    if (c.adbe) {
        // The completion is animated over the overlap, while the angle and the feather have one
        // value each.
        effects = "[{\"name\": \"ADBE Linear Wipe\", \"data\": [" +
                  WipeTest::parameter("Transition Completion", 1, WipeTest::overlapCompletion()) + ", " +
                  WipeTest::parameter("Wipe Angle", 2, {c.angle}) + ", " +
                  WipeTest::parameter("Feather", 3, {feather}) + "]}]";
    } else {
        effects = "[{\"name\": \"DN_Linear_Wipe\", \"data\": [" +
                  WipeTest::parameter("Progress", 1, WipeTest::overlapCompletion()) + ", " +
                  WipeTest::parameter("Angle", 2, {c.angle}) + ", " +
                  WipeTest::parameter("Feather", 3, {feather}) + ", " +
                  WipeTest::parameter("Feather Type", 4, {1}) + "]}]";
    }
    WipeTest::WipeTemplate wipe(effects, gl);
    const std::vector<std::vector<uint8_t>> reference = WipeTest::xfadeFrames(c.transition);
    // The five frames stand for completion 0, 0.25, 0.5, 0.75 and 1 and are indexed by k below. A
    // wrong count leaves this function before reference[k] is read; the calling test still goes on
    // to its next case.
    ASSERT_EQ(reference.size(), 5u);
    // Completion 0 and 1: the outgoing and the incoming picture.
    EXPECT_LE(TestUtil::maxDifference(wipe.frame(WipeTest::kFirstOverlap), WipeTest::outgoingPicture()), 1);
    EXPECT_LE(TestUtil::maxDifference(wipe.frame(WipeTest::kLastOverlap), WipeTest::incomingPicture()), 1);
    // The middle three steps, where the front crosses the picture; the two ends have been compared
    // with the plain pictures above.
    for (int k = 1; k <= 3; ++k) {
        const double completion = k / 4.0;
        const std::vector<uint8_t> frame = wipe.frame(WipeTest::kFirstOverlap + k);
        int compared = 0;
        int banded = 0;
        int worstOutside = 0;
        int worstInside = 0;
        std::string where;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Geometry g = c.adbe ? adbeGeometry(c.angle, x, y) : dnGeometry(c.angle, x, y);
                const TestUtil::Rgba got = at(frame, x, y);
                // xfade cuts hard at M * completion, while the ramp runs from that position minus
                // feather * (1 - completion) to it plus feather * completion. Further away than
                // the feather the ramp has reached 0 or 1, so both must agree; the extra 1 leaves
                // a margin for the pixel at the cut. With M = 100, feather 6 and completion 0.25
                // the ramp spans 20.5 to 26.5, and pixels with d from 18 to 32 are left to the
                // other branch.
                if (std::fabs(g.d - g.M * completion) > feather + 1) {
                    const TestUtil::Rgba expected = at(reference[k], x, y);
                    for (int ch = 0; ch < 4; ++ch) {
                        worstOutside = std::max(worstOutside, std::abs(got[ch] - expected[ch]));
                    }
                    ++compared;
                } else {
                    const double D = (g.M + feather) * completion;
                    // Near the front xfade has no soft edge to compare with, so the pixel is mixed
                    // from the two source pictures with the same D and ramp as the smooth piece of
                    // dnAlpha.
                    const TestUtil::Rgba expected = blend(x, y, smoothstep(D - feather, D, g.d));
                    for (int ch = 0; ch < 4; ++ch) {
                        const int difference = std::abs(got[ch] - expected[ch]);
                        // The strict comparison keeps the first pixel with the largest error, and
                        // its position and both colours go into the failure message.
                        if (difference > worstInside) {
                            worstInside = difference;
                            where = std::to_string(x) + "," + std::to_string(y) + " " + show(got) + " vs " +
                                    show(expected);
                        }
                    }
                    ++banded;
                }
            }
        }
        // Without these two counts the limits below could hold because no pixel was tested: more
        // than half of the frame must be measured against xfade, and some pixels against the ramp.
        EXPECT_GT(compared, kWidth * kHeight / 2) << k;
        EXPECT_GT(banded, 0) << k;
        EXPECT_LE(worstOutside, 1) << "completion " << completion;
        // The ramp gets one step more tolerance than the flat parts, since its values come from a
        // calculation in double on this side and from the drawn frame on the other.
        EXPECT_LE(worstInside, 2) << "completion " << completion << " at " << where;
    }
}

}  // namespace

TEST_F(LinearWipeTest, AdbeWipesEqualXfadeAwayFromTheFrontAndTheSmoothEdgeInside) {
    // Multiples of 90 degrees keep the front parallel to the picture's sides, as it is in xfade's
    // straight wipes.
    for (const XfadeCase& c : {XfadeCase{true, 90, "wiperight"}, XfadeCase{true, 270, "wipeleft"},
                               XfadeCase{true, 0, "wipeup"}}) {
        checkAgainstXfade(*this, c, context(), 6);
    }
}

TEST_F(LinearWipeTest, DnWipesEqualXfadeAwayFromTheFrontAndTheSmoothEdgeInside) {
    // The same two directions as ADBE at 90 and 0 degrees, reached here with 0 and 90.
    for (const XfadeCase& c : {XfadeCase{false, 0, "wiperight"}, XfadeCase{false, 90, "wipeup"}}) {
        checkAgainstXfade(*this, c, context(), 6);
    }
}

namespace {

// worstAlpha assumes this size, so a scene whose output it checks must end up at 64 x 48.
constexpr int kSceneWidth = 64;
constexpr int kSceneHeight = 48;

// Progress is in percent here, while dnAlpha and worstAlpha take a completion from 0 to 1.
std::string dnBlock(double progress, double angle, int feather, int featherType, int shapeSize) {
    std::string block = "{\"name\": \"DN_Linear_Wipe\", \"data\": [" +
                        WipeTest::parameter("Progress", 1, {progress}, 0) + ", " +
                        WipeTest::parameter("Angle", 2, {angle}, 0) + ", " +
                        WipeTest::parameter("Feather", 3, {static_cast<double>(feather)}, 0);
    // A feather type of 0 leaves the parameter out of the block altogether, which is how a test
    // asks for the effect's behaviour without one.
    if (featherType != 0) {
        block += ", " + WipeTest::parameter("Feather Type", 4, {static_cast<double>(featherType)}, 0);
    }
    block += ", " + WipeTest::parameter("Shape Size", 5, {static_cast<double>(shapeSize)}, 0) + "]}";
    return block;
}

// The largest difference of the output's alpha from the piece on the CPU
// (rows from the bottom), leaving out pixels within 0.01 px of a cell
// boundary, where the grid cell is decided by rounding.
int worstAlpha(const std::vector<uint8_t>& output, int piece, double angle, double completion, double feather,
               double s, int* counted = nullptr) {
    int worst = 0;
    int count = 0;
    for (int row = 0; row < kSceneHeight; ++row) {
        for (int x = 0; x < kSceneWidth; ++x) {
            // Rows of the output count from the bottom, but dnGeometry expects y from the top. Row
            // 0 becomes y = 47, which dnGeometry turns back into a centre at 0.5.
            const Geometry g = dnGeometry(angle, x, kSceneHeight - 1 - row, kSceneWidth, kSceneHeight);
            // fmod gives the place within the cell, so both ends must be tested. With s = 8, a
            // distance of 15.995 leaves 7.995 and one of 16.005 leaves 0.005; both are skipped.
            auto nearBoundary = [&](double v) {
                const double m = std::fmod(v, s);
                return m < 0.01 || m > s - 0.01;
            };
            // The smooth edge has no grid, so none of its pixels are left out.
            if (piece != LinearWipe::kSmooth && (nearBoundary(g.d) || nearBoundary(g.d2))) {
                continue;
            }
            const double expected = 255.0 * dnAlpha(piece, g, completion, feather, s);
            const int got = output[(static_cast<size_t>(row) * kSceneWidth + x) * 4 + 3];
            worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - expected))));
            // Counts the compared pixels, so that a caller can tell a good match from one where
            // nearly everything was skipped.
            ++count;
        }
    }
    if (counted) {
        *counted = count;
    }
    return worst;
}

}  // namespace

TEST_F(LinearWipeTest, BandsSquaresAndDotsEqualTheirPiecesOnTheCpu) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {200, 100, 50, 255}), kSceneWidth,
                   kSceneHeight);
    struct Case {
        // One higher than the piece it selects, hence the featherType - 1 below.
        int featherType;
        double angle;
        double progress;
        int feather;
        int shapeSize;
    };
    // The angles include negative ones and one beyond 180. With feather 0 a cell is either empty
    // or full: for an extent of 48 and progress 60, D is 28.8, so the band centred on 28 is empty
    // and the one on 36 is full, while pixels from 28.8 to 32 are opaque through the part behind
    // the front.
    const Case cases[] = {
        {1, 30, 40, 20, 8},  {2, 0, 50, 24, 8},  {2, 135, 30, 16, 6}, {3, 20, 50, 30, 10},
        {3, -60, 70, 20, 7}, {4, 45, 50, 30, 10}, {4, 200, 35, 25, 9}, {2, 90, 60, 0, 8},
        // Shape size below 1 px is 1; feather 0 is a hard edge.
        {3, 10, 50, 12, 0},  {1, 10, 50, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.featherType) + " angle " + std::to_string(c.angle) + " progress " +
                     std::to_string(c.progress));
        std::unique_ptr<RenderEffect> effect =
            scene.create(dnBlock(c.progress, c.angle, c.feather, c.featherType, c.shapeSize));
        auto* wipe = dynamic_cast<LinearWipe*>(effect.get());
        ASSERT_NE(wipe, nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_EQ(wipe->builtPiece(), c.featherType - 1);
        int counted = 0;
        // Progress turns into a fraction, and the shape size gets the same lower limit of 1 that
        // is expected of the effect; a size of 0 would make fmod in dnAlpha return NaN.
        const int worst = worstAlpha(output, c.featherType - 1, c.angle, c.progress / 100.0, c.feather,
                                     std::max(1, c.shapeSize), &counted);
        // At least 2305 of the 3072 pixels must have been compared.
        EXPECT_GT(counted, kSceneWidth * kSceneHeight * 3 / 4);
        EXPECT_LE(worst, 2);
        // Colour is kept, only alpha changes.
        for (size_t i = 0; i < output.size(); i += 4) {
            // Red must stay at 200 however low alpha is, so the output is not multiplied by alpha:
            // at alpha 128 a multiplied red would be about 100. Fully transparent pixels are left
            // out, as their colour does not show.
            if (output[i + 3] > 0) {
                ASSERT_NEAR(output[i], 200, 1);
            }
        }
    }
}

TEST_F(LinearWipeTest, ProgramRebuildsFollowTheFeatherTypeOnly) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {10, 200, 30, 255}), kSceneWidth, kSceneHeight);
    // Shape size 4 then 9 from frame 1 on; feather type 2 (bands) until
    // frame 2, then 4 (dots).
    const std::string block = "{\"name\": \"DN_Linear_Wipe\", \"data\": [" +
                              WipeTest::parameter("Progress", 1, {50}, 0) + ", " +
                              WipeTest::parameter("Feather", 3, {16}, 0) + ", " +
                              WipeTest::parameter("Feather Type", 4, {2, 2, 2, 4, 4}, 0) + ", " +
                              WipeTest::parameter("Shape Size", 5, {4, 9, 9, 9, 9}, 0) + "]}";
    std::unique_ptr<RenderEffect> effect = scene.create(block);
    auto* wipe = dynamic_cast<LinearWipe*>(effect.get());
    ASSERT_NE(wipe, nullptr);
    // Creating the effect builds no program; the first draw does.
    EXPECT_EQ(wipe->shaderBuilds(), 0);
    EXPECT_EQ(wipe->shader(), nullptr);
    scene.draw(effect.get(), 0);
    EXPECT_EQ(wipe->shaderBuilds(), 1);
    EXPECT_EQ(wipe->builtPiece(), LinearWipe::kBands);
    const std::vector<uint8_t> sized = scene.draw(effect.get(), 1);
    EXPECT_EQ(wipe->shapeSize(), 9);
    // The new shape size has reached the effect, and the count stays at 1, so the size is not part
    // of what a program is built for.
    EXPECT_EQ(wipe->shaderBuilds(), 1);
    // The block names no angle, so the comparison also fixes the default at 0.
    EXPECT_LE(worstAlpha(sized, LinearWipe::kBands, 0, 0.5, 16, 9), 2);
    scene.draw(effect.get(), 2);
    EXPECT_EQ(wipe->shaderBuilds(), 1);
    const std::vector<uint8_t> dots = scene.draw(effect.get(), 3);
    // The step from type 2 to type 4 needs another piece and so one more build; frame 4 repeats
    // the type and must not add to it.
    EXPECT_EQ(wipe->shaderBuilds(), 2);
    EXPECT_EQ(wipe->builtPiece(), LinearWipe::kDots);
    EXPECT_LE(worstAlpha(dots, LinearWipe::kDots, 0, 0.5, 16, 9), 2);
    scene.draw(effect.get(), 4);
    EXPECT_EQ(wipe->shaderBuilds(), 2);

    // After unprepare the next frame builds again.
    effect->unprepare();
    // unprepare has to clear the remembered feather type along with the GL objects. If it stayed
    // at 4, the next draw with type 4 would look unchanged although the program is gone.
    EXPECT_EQ(wipe->shader(), nullptr);
    EXPECT_EQ(wipe->featherType(), -1);
    EXPECT_EQ(wipe->vertexBuffer(), 0u);
    scene.draw(effect.get(), 4);
    // The counter runs on through unprepare, so this is the third build and not the first.
    EXPECT_EQ(wipe->shaderBuilds(), 3);
    EXPECT_EQ(wipe->builtPiece(), LinearWipe::kDots);
}

TEST_F(LinearWipeTest, WithoutAFeatherTypeOrWithOneOutOfRangeTheEdgeIsSmooth) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {10, 200, 30, 255}), kSceneWidth, kSceneHeight);
    // 0 omits the parameter, 5 lies just above the valid types and -3 below them. The shape size
    // of 6 that is also passed must have no effect.
    for (int type : {0, 5, -3}) {
        SCOPED_TRACE(type);
        std::unique_ptr<RenderEffect> effect = scene.create(dnBlock(45, 20, 10, type, 6));
        auto* wipe = dynamic_cast<LinearWipe*>(effect.get());
        ASSERT_NE(wipe, nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        EXPECT_EQ(wipe->builtPiece(), LinearWipe::kSmooth);
        EXPECT_EQ(wipe->shaderBuilds(), 1);
        EXPECT_LE(worstAlpha(output, LinearWipe::kSmooth, 20, 0.45, 10, 6), 2);
    }
}

TEST_F(LinearWipeTest, ProgressZeroHandsTheInputOnAndTheCopyDrawsTheSame) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kSceneWidth, kSceneHeight);
    const GLTexture texture = scene.setInput(input, kSceneWidth, kSceneHeight);
    std::unique_ptr<RenderEffect> still = scene.create(dnBlock(0, 30, 10, 1, 4));
    scene.draw(still.get());
    // At progress 0 nothing is wiped, and the effect gives out the input texture itself instead of
    // a drawn copy.
    EXPECT_EQ(still->getOutputTexture().id, texture.id);
    EXPECT_EQ(still->matchName(), "DN_Linear_Wipe");

    std::unique_ptr<RenderEffect> effect = scene.create(dnBlock(60, 30, 10, 3, 5));
    const std::vector<uint8_t> original = scene.draw(effect.get());
    EXPECT_NE(effect->getOutputTexture().id, texture.id);
    // cloneEffect hands back a raw pointer that the caller owns. The copy is made after the
    // original has drawn, so the check below shows that it starts without a program instead of
    // sharing the original's.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "DN_Linear_Wipe");
    EXPECT_EQ(static_cast<LinearWipe*>(copy.get())->shader(), nullptr);
    EXPECT_EQ(TestUtil::maxDifference(scene.draw(copy.get()), original), 0);
}

TEST_F(LinearWipeTest, AdbeStartsAtZeroAndDrawsTheWholeLayerAtCompletionZero) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    const std::vector<uint8_t> input = EffectsTest::testPicture(kSceneWidth, kSceneHeight);
    const GLTexture texture = scene.setInput(input, kSceneWidth, kSceneHeight);
    AdbeLinearWipe bare(scene.layer());
    EXPECT_EQ(bare.completion(), 0.0f);
    EXPECT_EQ(bare.wipeAngle(), 0.0f);
    EXPECT_EQ(bare.feather(), 0.0f);
    EXPECT_LE(TestUtil::maxDifference(scene.draw(&bare), input), 1);
    // Unlike DN_Linear_Wipe at progress 0, this effect draws into a texture of its own even when
    // nothing is wiped.
    EXPECT_NE(bare.getOutputTexture().id, texture.id);

    const std::string block = "{\"name\": \"ADBE Linear Wipe\", \"data\": [" +
                              WipeTest::parameter("Transition Completion", 1, {40}, 0) + ", " +
                              WipeTest::parameter("Wipe Angle", 2, {60}, 0) + ", " +
                              WipeTest::parameter("Feather", 3, {12}, 0) + "]}";
    std::unique_ptr<RenderEffect> effect = scene.create(block);
    ASSERT_NE(effect, nullptr);
    const std::vector<uint8_t> original = scene.draw(effect.get());
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), scene.layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "ADBE Linear Wipe");
    // The same parameters on the same input must give identical bytes, so no tolerance is allowed.
    EXPECT_EQ(TestUtil::maxDifference(scene.draw(copy.get()), original), 0);
}

TEST_F(LinearWipeTest, EdgesAndCellsScaleWithTheResolutionRatio) {
    // At 50 % the 64 x 48 layer is drawn at 32 x 24 with half the feather
    // and half the shape size.
    EffectScene scene(kSceneWidth * 2, kSceneHeight * 2, 50);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {10, 200, 30, 255}), kSceneWidth, kSceneHeight);
    std::unique_ptr<RenderEffect> effect = scene.create(dnBlock(50, 0, 32, 2, 16));
    auto* wipe = dynamic_cast<LinearWipe*>(effect.get());
    ASSERT_NE(wipe, nullptr);
    const std::vector<uint8_t> output = scene.draw(effect.get());
    EXPECT_EQ(EffectScene::destinationSize(effect.get()), Vec2i(kSceneWidth, kSceneHeight));
    // The block asks for a feather of 32 and a shape size of 16; the halved values are also what
    // the CPU comparison below has to use.
    EXPECT_FLOAT_EQ(wipe->appliedFeather(), 16);
    EXPECT_FLOAT_EQ(wipe->appliedShapeSize(), 8);
    EXPECT_LE(worstAlpha(output, LinearWipe::kBands, 0, 0.5, 16, 8), 2);
}

TEST_F(LinearWipeTest, AdbeWithoutAFeatherHasAHardEdge) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {10, 200, 30, 255}), kSceneWidth, kSceneHeight);
    // A feather below 1 px counts as none, the same limit that dnAlpha uses, and a negative one
    // must not reach the ramp.
    for (double feather : {0.0, 0.5, -4.0}) {
        SCOPED_TRACE(feather);
        const std::string block = "{\"name\": \"ADBE Linear Wipe\", \"data\": [" +
                                  WipeTest::parameter("Transition Completion", 1, {50}, 0) + ", " +
                                  WipeTest::parameter("Wipe Angle", 2, {90}, 0) + ", " +
                                  WipeTest::parameter("Feather", 3, {feather}, 0) + "]}";
        std::unique_ptr<RenderEffect> effect = scene.create(block);
        EXPECT_EQ(static_cast<AdbeLinearWipe*>(effect.get())->appliedFeather(), 0.0f);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        // From the left edge: the left half is gone.
        for (int row = 0; row < kSceneHeight; ++row) {
            for (int x = 0; x < kSceneWidth; ++x) {
                // Half of 64 puts the front at 32. Column 31 has its centre at 31.5 and is gone,
                // column 32 at 32.5 and stays; with no ramp between them the values must match
                // exactly.
                ASSERT_EQ(output[(static_cast<size_t>(row) * kSceneWidth + x) * 4 + 3], x >= kSceneWidth / 2 ? 255 : 0)
                    << x << "," << row;
            }
        }
    }
}

TEST_F(LinearWipeTest, SteadyFramesOfTheWipesMakeNoGLObjects) {
    EffectScene scene(kSceneWidth, kSceneHeight);
    scene.setInput(TestUtil::solidPixels(kSceneWidth, kSceneHeight, {10, 200, 30, 255}), kSceneWidth, kSceneHeight);
    scene.writeData("blinds.json", "{\"completion\": {\"index\": 0, \"value\": [20, 40, 60, 80]},"
                                   " \"width\": {\"index\": 0, \"value\": [10]}}");
    scene.writeData("mosaic.json", "{\"transition_progress\": {\"index\": 0, \"value\": [20, 40, 60, 80]}}");
    // The first block has fixed values, the others change their completion from frame to frame, so
    // the test also covers new parameter values that must not lead to new GL objects.
    const std::string blocks[] = {
        dnBlock(50, 30, 10, 3, 6),
        "{\"name\": \"ADBE Linear Wipe\", \"data\": [" +
            WipeTest::parameter("Transition Completion", 1, {20, 40, 60, 80}, 0) + "]}",
        "{\"name\": \"ADBE Venetian Blinds\", \"data\": \"blinds.json\"}",
        "{\"name\": \"DN_Super_Mosaic\", \"data\": \"mosaic.json\"}",
    };
    for (const std::string& block : blocks) {
        SCOPED_TRACE(block);
        std::unique_ptr<RenderEffect> effect = scene.create(block);
        ASSERT_NE(effect, nullptr);
        // Frame 0 builds the program and whatever else the effect keeps, so it must come before
        // the counter is created.
        scene.draw(effect.get(), 0);
        TestUtil::GLObjectCounter counter;
        for (long frame = 1; frame < 4; ++frame) {
            // Calls the effect directly, without the scene's draw that also returns the pixels, so
            // the count is about the effect's own work.
            effect->draw(scene.input(), scene.time(frame));
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

// A feathered wipe into transparency over a white and over a black
// backdrop: straight colours "over" the backdrop. The opacity a pixel
// shows is read from the two frames (white - black = 255 (1 - a)); the
// black frame then holds the outgoing picture times a, without a wash.
TEST_F(LinearWipeTest, WipeIntoTransparencyIsStraightOverTheBackdrop) {
    const std::string effects = "[{\"name\": \"ADBE Linear Wipe\", \"data\": [" +
                                WipeTest::parameter("Transition Completion", 1, WipeTest::overlapCompletion()) +
                                ", " + WipeTest::parameter("Wipe Angle", 2, {30}) + ", " +
                                WipeTest::parameter("Feather", 3, {40}) + "]}]";
    // The two templates differ in the backdrop alone; the incoming layer is fully transparent, so
    // the backdrop shows wherever the wipe has passed.
    WipeTest::WipeTemplate overWhite(effects, context(), {}, 100, "#FFFFFFFF", "#00000000");
    WipeTest::WipeTemplate overBlack(effects, context(), {}, 100, "#FF000000", "#00000000");
    const std::vector<uint8_t> outgoing = WipeTest::outgoingPicture();
    for (long k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> white = overWhite.frame(WipeTest::kFirstOverlap + k);
        const std::vector<uint8_t> black = overBlack.frame(WipeTest::kFirstOverlap + k);
        ASSERT_EQ(white.size(), outgoing.size());
        ASSERT_EQ(black.size(), outgoing.size());
        int worst = 0;
        int partial = 0;
        for (size_t i = 0; i < outgoing.size(); i += 4) {
            // Read from green alone, which makes red and blue an independent check of the same
            // opacity. White 178 over black 50 differ by 128, so a is about 0.5 and the outgoing
            // green about 100.
            const double a = 1.0 - (white[i + 1] - black[i + 1]) / 255.0;
            partial += a > 0.1 && a < 0.9;
            for (int c = 0; c < 3; ++c) {
                // Had the colour been multiplied by alpha twice, a value of 200 at a = 0.5 would
                // show as 50 over black instead of 100.
                worst = std::max(worst, static_cast<int>(std::fabs(black[i + c] - outgoing[i + c] * a) + 0.5));
                worst = std::max(worst, static_cast<int>(std::fabs(white[i + c] - (outgoing[i + c] * a +
                                                                                   255.0 * (1.0 - a))) +
                                                         0.5));
            }
        }
        // Without pixels of medium opacity the formulas would hold trivially, with a at 0 or 1.
        EXPECT_GT(partial, 0);
        EXPECT_LE(worst, 2);
    }
}
