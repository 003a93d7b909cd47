// The corner rule of the wipes: every copy writes the start corner and the
// diagonals of its orientation table into a real program, and for each
// wipe's own direction vector the start corner is the corner nearest the
// front line and the extent is the distance of the opposite corner.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "Effects/Transition/AdbeLinearWipe.h"
#include "Effects/Transition/LinearWipe.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

class WipeCornerTest : public TestUtil::GLTestFixture {};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSentinel = -7.0f;

// A program that reads the three uniforms, so that none is optimised away.
GLShader* probeShader() {
    auto* shader = new GLShader(
        "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
        "uniform highp vec2 startPoint;\nuniform highp vec4 corner;\nuniform highp vec4 corner2;\n"
        "void main() { gl_FragColor = vec4(startPoint, corner.x + corner.y + corner.z + corner.w,\n"
        "    corner2.x + corner2.y + corner2.z + corner2.w); }\n");
    shader->addAttributeBinding("position", 0);
    return shader;
}

struct Written {
    float start[2];
    float corner[4];
    float corner2[4];
};

void fill(GLShader& shader, const char* name, int count) {
    const float values[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    if (count == 2) {
        shader.setUniform2f(name, values[0], values[1]);
    } else {
        shader.setUniform4f(name, values[0], values[1], values[2], values[3]);
    }
}

// The uniforms after write, each preset to the sentinel first; names not
// in the program stay at the sentinel.
Written readBack(GLShader& shader, const std::function<void()>& write) {
    shader.useProgram();
    fill(shader, "startPoint", 2);
    fill(shader, "corner", 4);
    fill(shader, "corner2", 4);
    write();
    Written out;
    for (float& v : out.start) v = kSentinel;
    for (float& v : out.corner) v = kSentinel;
    for (float& v : out.corner2) v = kSentinel;
    OpenGLSuite* gl = Driver::GL();
    const GLuint program = shader.program();
    for (auto entry : {std::make_pair("startPoint", out.start), std::make_pair("corner", out.corner),
                       std::make_pair("corner2", out.corner2)}) {
        const int location = shader.getUniformLocation(entry.first);
        if (location >= 0) {
            gl->glGetUniformfv(program, location, entry.second);
        }
    }
    return out;
}

// The corners by name for a w x h frame.
enum CornerName { O, R, F, T };  // (0, 0), (w, 0), (w, h), (0, h)

Vec2 cornerOf(CornerName name, float w, float h) {
    switch (name) {
        case O:
            return Vec2(0, 0);
        case R:
            return Vec2(w, 0);
        case F:
            return Vec2(w, h);
        default:
            return Vec2(0, h);
    }
}

struct Copy {
    const char* name;
    // The start corners of the four quarters (the Part's tables).
    CornerName table[4];
    bool hasCorner2;
};

const Copy kLine = {"CalculateLineTransitionCorner", {O, R, F, T}, false};
const Copy kBlinds = {"CalculateCorner", {T, F, R, O}, false};
const Copy kPattern = {"CalculatePatternLineTransitionCorner", {O, R, F, T}, false};
const Copy kLinear = {"LinearWipe::calculateCorner", {T, F, R, O}, true};
const Copy kAdbe = {"AdbeLinearWipe::CalculateCorner", {T, O, R, F}, true};

void expectCorners(const Written& got, const Copy& copy, int quarter, float w, float h, const std::string& what) {
    SCOPED_TRACE(what);
    const CornerName start = copy.table[quarter];
    const Vec2 s = cornerOf(start, w, h);
    EXPECT_FLOAT_EQ(got.start[0], s.x);
    EXPECT_FLOAT_EQ(got.start[1], s.y);
    const bool main = start == O || start == F;
    const float mainDiagonal[4] = {0, 0, w, h};
    const float crossDiagonal[4] = {w, 0, 0, h};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(got.corner[i], main ? mainDiagonal[i] : crossDiagonal[i]) << i;
        if (copy.hasCorner2) {
            EXPECT_FLOAT_EQ(got.corner2[i], main ? crossDiagonal[i] : mainDiagonal[i]) << i;
        } else {
            EXPECT_FLOAT_EQ(got.corner2[i], kSentinel) << i;
        }
    }
}

void expectNothing(const Written& got, const std::string& what) {
    SCOPED_TRACE(what);
    for (float v : got.start) EXPECT_FLOAT_EQ(v, kSentinel);
    for (float v : got.corner) EXPECT_FLOAT_EQ(v, kSentinel);
    for (float v : got.corner2) EXPECT_FLOAT_EQ(v, kSentinel);
}

struct AngleCase {
    float degrees;
    // -1: nothing written.
    int quarter;
};

// The Part's edge cases, for every copy (all reduce the angle).
const AngleCase kAngles[] = {
    {-30, 3}, {0, 0}, {-0.0f, 0}, {45, 0}, {89.999f, 0}, {90, 1}, {179, 1}, {180, 2}, {269.5f, 2},
    {270, 3}, {359.9f, 3}, {360, 0}, {-90, 3}, {-10, 3}, {725, 0}, {-450, 3}, {kNaN, -1},
};

}  // namespace

TEST_F(WipeCornerTest, TheWorkedExampleBothWays) {
    std::unique_ptr<GLShader> shader(probeShader());
    const Vec2i size(1920, 1080);
    Written blinds = readBack(*shader, [&] { CalculateCorner(shader.get(), -30, size, "startPoint", "corner"); });
    EXPECT_FLOAT_EQ(blinds.start[0], 0);
    EXPECT_FLOAT_EQ(blinds.start[1], 0);
    const float main[4] = {0, 0, 1920, 1080};
    const float cross[4] = {1920, 0, 0, 1080};
    Written line =
        readBack(*shader, [&] { CalculateLineTransitionCorner(shader.get(), -30, size, "startPoint", "corner"); });
    EXPECT_FLOAT_EQ(line.start[0], 0);
    EXPECT_FLOAT_EQ(line.start[1], 1080);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(blinds.corner[i], main[i]);
        EXPECT_FLOAT_EQ(line.corner[i], cross[i]);
    }
}

TEST_F(WipeCornerTest, EveryCopyFollowsItsTable) {
    std::unique_ptr<GLShader> shader(probeShader());
    EffectScene scene(64, 48);
    // The member copies write into their effects' own programs; the squares
    // edge of the linear wipe reads the second diagonal.
    LinearWipe linear(scene.layer());
    scene.load(&linear, "{\"name\": \"DN_Linear_Wipe\", \"data\": [{\"name\": \"Feather Type\", \"param_index\": 4, "
                        "\"type\": 5, \"frames\": 1, \"value\": 3}]}");
    linear.prepareForFrame(scene.time(0));
    ASSERT_NE(linear.shader(), nullptr);
    AdbeLinearWipe adbe(scene.layer());

    const Vec2i sizes[] = {Vec2i(1920, 1080), Vec2i(64, 48), Vec2i(0, 0)};
    for (const Vec2i& size : sizes) {
        const float w = static_cast<float>(size.x);
        const float h = static_cast<float>(size.y);
        for (const AngleCase& a : kAngles) {
            const std::string what = std::to_string(a.degrees) + " at " + std::to_string(size.x) + "x" +
                                     std::to_string(size.y);
            struct Run {
                const Copy* copy;
                GLShader* target;
                std::function<void()> write;
            };
            const Run runs[] = {
                {&kLine, shader.get(),
                 [&] { CalculateLineTransitionCorner(shader.get(), a.degrees, size, "startPoint", "corner"); }},
                {&kBlinds, shader.get(),
                 [&] { CalculateCorner(shader.get(), a.degrees, size, "startPoint", "corner"); }},
                {&kPattern, shader.get(),
                 [&] {
                     CalculatePatternLineTransitionCorner(shader.get(), a.degrees, size, "startPoint", "corner");
                 }},
                {&kLinear, linear.shader(),
                 [&] { linear.calculateCorner(a.degrees, size, "startPoint", "corner", "corner2"); }},
            };
            for (const Run& run : runs) {
                const Written got = readBack(*run.target, run.write);
                if (a.quarter < 0) {
                    expectNothing(got, std::string(run.copy->name) + " " + what);
                } else {
                    expectCorners(got, *run.copy, a.quarter, w, h, std::string(run.copy->name) + " " + what);
                }
            }
            // Its program does not read the second diagonal: that one is
            // checked on the values the routine computes.
            const Written got =
                readBack(*adbe.shader(), [&] { adbe.CalculateCorner(a.degrees, size, "startPoint", "corner", "corner2"); });
            const WipeCorner::Result computed =
                WipeCorner::compute(a.degrees, Vec2(w, h), WipeCorner::kFromTopTurningLeft);
            if (a.quarter < 0) {
                expectNothing(got, std::string(kAdbe.name) + " " + what);
                EXPECT_FALSE(computed.valid);
            } else {
                Written withSecond = got;
                withSecond.corner2[0] = computed.corner2.x;
                withSecond.corner2[1] = computed.corner2.y;
                withSecond.corner2[2] = computed.corner2.z;
                withSecond.corner2[3] = computed.corner2.w;
                expectCorners(withSecond, kAdbe, a.quarter, w, h, std::string(kAdbe.name) + " " + what);
            }
        }
    }
}

TEST_F(WipeCornerTest, ANullShaderIsLeftAlone) {
    CalculateCorner(nullptr, 10, Vec2i(10, 10), "startPoint", "corner");
    CalculateLineTransitionCorner(nullptr, 10, Vec2i(10, 10), "startPoint", "corner");
    CalculatePatternLineTransitionCorner(nullptr, 10, Vec2i(10, 10), "startPoint", "corner");
    EXPECT_EQ(WipeCorner::quarter(360.0f), -1);
    EXPECT_EQ(WipeCorner::quarter(WipeCorner::normalise(360.0f)), 0);
    // Without the reduction an angle outside [0, 360) selects nothing.
    EXPECT_FALSE(WipeCorner::compute(-10, Vec2(4, 4), WipeCorner::kFromOrigin, false).valid);
    EXPECT_TRUE(WipeCorner::compute(359.9f, Vec2(4, 4), WipeCorner::kFromOrigin, false).valid);
}

// Each wipe's direction along the front for the angle it hands to the
// routine, and the routine's orientation: the start corner has every other
// corner on one side of the front line through it, and the extent the
// shaders compute (the diagonal's end points measured from the parallel
// line through the origin) is the opposite corner's distance.
TEST(WipeCornerGeometry, TheStartIsNearestTheFrontAndTheExtentReachesTheOppositeCorner) {
    struct Wipe {
        const char* name;
        WipeCorner::Orientation orientation;
        // The shader's unit vector along the front for the routine's angle.
        Vec2 (*direction)(double radians);
    };
    const Wipe wipes[] = {
        // angle = direction: on = (sin a, cos a)
        {"blinds", WipeCorner::kFromTopTurningRight,
         [](double a) { return Vec2(static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))); }},
        // routine and shader both take -angle: on = (sin a, cos a)
        {"linear wipe", WipeCorner::kFromTopTurningRight,
         [](double a) { return Vec2(static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))); }},
        // routine takes -direction; on = rotate(direction) (0, 1) = (sin(-a), cos(-a))
        {"mosaic", WipeCorner::kFromOrigin,
         [](double a) { return Vec2(static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a))); }},
        // on = (0, 1) turned by 270 - a
        {"adbe linear wipe", WipeCorner::kFromTopTurningLeft,
         [](double a) { return Vec2(static_cast<float>(-std::cos(a)), static_cast<float>(-std::sin(a))); }},
    };
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> angles(-720.0, 720.0);
    std::uniform_real_distribution<double> sizes(1.0, 4000.0);
    for (const Wipe& wipe : wipes) {
        for (int i = 0; i < 1000; ++i) {
            const float degrees = static_cast<float>(angles(random));
            const float w = static_cast<float>(sizes(random));
            const float h = static_cast<float>(sizes(random));
            SCOPED_TRACE(std::string(wipe.name) + " " + std::to_string(degrees) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            const WipeCorner::Result r = WipeCorner::compute(degrees, Vec2(w, h), wipe.orientation);
            ASSERT_TRUE(r.valid);
            const Vec2 on = wipe.direction(static_cast<double>(degrees) * M_PI / 180.0);
            const double nx = on.y;
            const double ny = -on.x;
            auto across = [&](double x, double y) { return x * nx + y * ny; };
            const double s0 = across(r.start.x, r.start.y);
            double lowest = 0;
            double highest = 0;
            for (const Vec2& c : {Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)}) {
                const double s = across(c.x, c.y) - s0;
                lowest = std::min(lowest, s);
                highest = std::max(highest, s);
            }
            const double tolerance = 1e-3 * (w + h);
            // All corners on one side of the start line.
            EXPECT_TRUE(lowest > -tolerance || highest < tolerance) << lowest << " " << highest;
            const double extent =
                std::fabs(across(r.corner.x, r.corner.y)) + std::fabs(across(r.corner.z, r.corner.w));
            EXPECT_NEAR(extent, std::max(-lowest, highest), tolerance);
        }
    }
}
