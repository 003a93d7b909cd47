/*
 * Checks the blend mode tables as text and a few formulas on the GPU. The text tests run over the
 * mode values and need no GL: they compare names, lookups outside the range and the helper
 * functions that each GLSL definition must bring along. For the formulas, evaluate puts a mode's
 * definition in front of a tiny fragment shader, draws a quad with two constant colours and reads
 * one pixel. The values chosen sit where formulas switch branch or would divide by zero.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "GL/BlendModes.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "GLTestHelpers.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace {

class BlendModesGLTest : public TestUtil::GLTestFixture {};

}  // namespace

TEST(BlendModesTest, NamesOfEveryMode) {
    // The order is that of the enum, since the index is cast to the mode below. A name too many
    // would not compile, while a missing one would leave a null pointer at the end.
    const char* const kDisplay[kBlendModeCount] = {
        "Normal",       "Lighten",     "Darken",      "Multiply",   "Average",      "Add",
        "Subtract",     "Difference",  "Negation",    "Exclusion",  "Screen",       "Overlay",
        "Soft Light",   "Hard Light",  "Color Dodge", "Color Burn", "Linear Dodge", "Linear Burn",
        "Linear Light", "Vivid Light", "Pin Light",   "Hard Mix",   "Reflect",      "Glow",
        "Phoenix",      "Hue",         "Saturation",  "Color",      "Luminosity",
    };
    std::set<std::string> names;
    for (int i = 0; i < kBlendModeCount; ++i) {
        BlendMode mode = static_cast<BlendMode>(i);
        // The entry for a mode has to sit at the index equal to its value.
        EXPECT_EQ(BlendModes::kBlendNames[i].mode, mode);
        std::string display = kDisplay[i];
        EXPECT_EQ(BlendModes::GetBlendDisplayName(mode), display);
        // The GLSL name is "Blend" and the display name without spaces.
        std::string glsl = "Blend";
        // "Soft Light", for example, becomes BlendSoftLight.
        for (char c : display) {
            if (c != ' ') {
                glsl += c;
            }
        }
        EXPECT_EQ(BlendModes::GetBlendName(mode), glsl);
        EXPECT_LE(glsl.size(), 39u);
        names.insert(glsl);
    }
    // A set drops duplicates, so a smaller size means that two modes share a GLSL name.
    EXPECT_EQ(names.size(), static_cast<size_t>(kBlendModeCount));
    // 29 is the first value after the last mode. Values on either side of the range must give
    // empty strings.
    for (int outside : {-1, 29, 1000}) {
        BlendMode mode = static_cast<BlendMode>(outside);
        EXPECT_EQ(BlendModes::GetBlendName(mode), "");
        EXPECT_EQ(BlendModes::GetBlendDefineStr(mode), "");
        EXPECT_EQ(BlendModes::GetBlendDisplayName(mode), "");
    }
}

TEST(BlendModesTest, DefinitionTextsCarryTheirHelpers) {
    for (int i = 0; i < kBlendModeCount; ++i) {
        BlendMode mode = static_cast<BlendMode>(i);
        std::string text = BlendModes::GetBlendDefineStr(mode);
        SCOPED_TRACE(text);
        // Has to be an ASSERT, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        // The exact signature matters, as evaluate calls the function by this name with two vec3
        // colours.
        EXPECT_NE(text.find("vec3 " + BlendModes::GetBlendName(mode) + "(vec3 base, vec3 blend)"),
                  std::string::npos);
    }
    auto has = [](BlendMode mode, const std::string& part) {
        return BlendModes::GetBlendDefineStr(mode).find(part) != std::string::npos;
    };
    // GLSL needs a function declared before it is called, so a mode built on another one must
    // carry that one's text too. Hard Light is Overlay with its arguments swapped, and Glow is
    // Reflect in the same way.
    EXPECT_TRUE(has(kBlendModeHardLight, "float BlendOverlayf(float base, float blend)"));
    EXPECT_TRUE(has(kBlendModeHardLight, "BlendOverlay(blend, base)"));
    EXPECT_TRUE(has(kBlendModeGlow, "float BlendReflectf("));
    EXPECT_TRUE(has(kBlendModeGlow, "BlendReflect(blend, base)"));
    EXPECT_TRUE(has(kBlendModeLinearLight, "float BlendLinearBurnf("));
    EXPECT_TRUE(has(kBlendModeLinearLight, "float BlendLinearDodgef("));
    EXPECT_TRUE(has(kBlendModeVividLight, "float BlendColorDodgef("));
    EXPECT_TRUE(has(kBlendModeVividLight, "float BlendColorBurnf("));
    EXPECT_TRUE(has(kBlendModePinLight, "float BlendLightenf("));
    EXPECT_TRUE(has(kBlendModePinLight, "float BlendDarkenf("));
    EXPECT_TRUE(has(kBlendModeHardMix, "float BlendVividLightf("));
    for (BlendMode hsl : {kBlendModeHue, kBlendModeSaturation, kBlendModeColor, kBlendModeLuminosity}) {
        EXPECT_TRUE(has(hsl, "vec3 RGBToHSL(vec3 color)"));
        EXPECT_TRUE(has(hsl, "float HueToRGB(float f1, float f2, float hue)"));
        EXPECT_TRUE(has(hsl, "vec3 HSLToRGB(vec3 hsl)"));
    }
    // Whole-colour modes have no float helper.
    for (BlendMode whole :
         {kBlendModeNormal, kBlendModeMultiply, kBlendModeAdd, kBlendModeNegation, kBlendModeLinearBurn}) {
        // The trailing space makes this match a float declaration or return type.
        EXPECT_FALSE(has(whole, "float "));
    }
}

namespace {

// Evaluates one mode on the GPU for a base and a blend colour.
std::vector<uint8_t> evaluate(BlendMode mode, const float base[3], const float blend[3]) {
    // Nothing but the mode's own text comes before main, so a definition that lacks a helper fails
    // to build here.
    std::string fragment = BlendModes::GetBlendDefineStr(mode) +
                           "uniform vec3 base;\nuniform vec3 blend;\nvarying vec2 uv;\n"
                           "void main() { gl_FragColor = vec4(" +
                           BlendModes::GetBlendName(mode) + "(base, blend), 1.0); }\n";
    GLShader shader(GLTest::kQuadVertex, fragment);
    shader.useProgram();
    EXPECT_NE(shader.program(), 0u) << fragment;
    shader.setUniform3f("base", base[0], base[1], base[2]);
    shader.setUniform3f("blend", blend[0], blend[1], blend[2]);
    shader.setUniform1f("flip", 1.0f);
    GLTest::drawQuad(shader);
    // Both colours are uniforms, so one pixel stands for the whole quad.
    return TestUtil::readPixelsRGBA(0, 0, 1, 1);
}

}  // namespace

TEST_F(BlendModesGLTest, EdgeValuesOfTheFormulas) {
    struct Case {
        BlendMode mode;
        float base[3];
        float blend[3];
        uint8_t expected[3];
    };
    // Overlay with base 0.25 and blend 0.5 gives 2 * 0.25 * 0.5 = 0.25, or 64. Phoenix is min -
    // max + 1 per channel: 0.2 - 0.6 + 1 = 0.6 gives 153, 0.1 - 0.9 + 1 = 0.2 gives 51, and equal
    // values give 255.
    const Case cases[] = {
        // 0.25 either way round.
        {kBlendModeOverlay, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}, {64, 64, 64}},
        {kBlendModeHardLight, {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}, {64, 64, 64}},
        // Exactly 1 dodges to 1, exactly 0 burns to 0, whatever the base.
        {kBlendModeColorDodge, {0.0f, 0.3f, 1.0f}, {1.0f, 1.0f, 1.0f}, {255, 255, 255}},
        {kBlendModeColorBurn, {1.0f, 0.3f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0, 0, 0}},
        // A grey blend colour gives a grey result.
        {kBlendModeHue, {0.8f, 0.2f, 0.4f}, {0.5f, 0.5f, 0.5f}, {128, 128, 128}},
        {kBlendModePhoenix, {0.2f, 0.9f, 0.5f}, {0.6f, 0.1f, 0.5f}, {153, 51, 255}},
    };
    GLFrameBufferManager manager;
    manager.pushDestination(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(BlendModes::GetBlendName(c.mode));
        std::vector<uint8_t> out = evaluate(c.mode, c.base, c.blend);
        for (int i = 0; i < 3; ++i) {
            // A result such as 0.5 * 255 = 127.5 may be rounded either way, hence the tolerance of
            // 1.
            EXPECT_NEAR(out[i], c.expected[i], 1) << i;
        }
    }
    manager.popDestination(true);
}
