/*
 * Checks the chroma key effect by drawing small pictures through it and comparing the output, byte
 * by byte, with a CPU model of the same key. The expected picture is built from the settings read
 * back from the effect, so it follows the values as stored after clamping; erosion and feathering
 * are then applied on the CPU in the order the GPU passes run. Other tests look at the state
 * behind the picture: uniforms, intermediate destinations, stored and applied widths, JSON
 * parameters per frame, and copies. Effects are drawn or prepared for a frame before that state is
 * read, because drawing creates or drops the edge passes and preparing loads the animated values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Effects/Key/KeyChroma.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Effects/Common/KeyReference.h"
#include "support/EffectScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using TestUtil::EffectScene;

namespace {

// Adds nothing to its base; it gives the tests a suite name of their own, and gtest builds a fresh
// instance for each test.
class ChromaKeyEffectTest : public TestUtil::GLTestFixture {};

// The four colour bands of the conversion test rely on this being 4 x 16.
constexpr int kSize = 64;

// The result is borrowed and lives only as long as the unique_ptr's object. It is null for an
// empty pointer or another effect type, so callers assert on it before use.
ChromaKeyEffect* asKey(const std::unique_ptr<RenderEffect>& effect) {
    return dynamic_cast<ChromaKeyEffect*>(effect.get());
}

// A "DN_Chroma_Key" block with the given parameter objects.
std::string keyBlock(const std::vector<std::string>& params) {
    std::string text = "{\"name\": \"DN_Chroma_Key\", \"data\": [";
    for (size_t i = 0; i < params.size(); ++i) {
        // The separator goes in front of every entry but the first, so an empty list still gives a
        // valid empty array.
        text += (i ? ", " : "") + params[i];
    }
    return text + "]}";
}

// The values text is pasted in as raw JSON: a bare number such as "0.3" for one frame, or an array
// such as "[120, 180]" with frames set to 2. The caller keeps the count and the array in step.
std::string numberParam(int index, const std::string& values, int frames = 1) {
    return "{\"param_index\": " + std::to_string(index) +
           ", \"type\": 5, \"frames\": " + std::to_string(frames) + ", \"value\": " + values + "}";
}

// Turns the effect's stored state into the CPU model's input. Settings are in thousandths, so a
// similarity of 150 becomes 0.15. Edge widths are not carried over; tests that use them apply
// erosion and feathering themselves.
KeyTest::KeyValues valuesOf(const ChromaKeyEffect& effect) {
    KeyTest::KeyValues values;
    const Color& c = effect.keyColor();
    values.keys = {KeyTest::chromaOf(c.r(), c.g(), c.b())};
    values.similarity = effect.settings().similarity / 1000.0;
    values.smoothness = effect.settings().smoothness / 1000.0;
    values.spill = effect.settings().spill / 1000.0;
    return values;
}

// Reads a uniform back from the linked program. The count must cover all the uniform's components,
// since GL writes as many as the uniform has.
std::vector<float> uniformOf(GLShader* shader, const char* name, int count) {
    // For a name that isn't found GL leaves the buffer alone, so the caller sees -1, a value none
    // of the tests expects.
    std::vector<float> values(static_cast<size_t>(count), -1.0f);
    OpenGLSuite* gl = Driver::GL();
    const GLint location = gl->glGetUniformLocation(shader->program(), name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_NE(location, -1) << name;
    gl->glGetUniformfv(shader->program(), location, values.data());
    return values;
}

}  // namespace

// Compares three sources of the same conversion: the production function, the CPU model's matrix
// rows and ffmpeg's own output. It needs no GL context, hence the plain TEST.
TEST(KeyChroma, FollowsTheMatrixRowsAndFfmpegsLimitedRangeConversion) {
    struct Case {
        const char* name;
        double r, g, b;
    };
    const std::vector<Case> cases = {
        {"green", 0, 1, 0}, {"red", 1, 0, 0}, {"blue", 0, 0, 1}, {"grey", 0.5, 0.5, 0.5}};
    // For pure green only the matrix's green column and the offset count: u is about 0.502 - 0.339
    // = 0.163, and v about 0.502 - 0.399 = 0.103.
    const Vec2 green = KeyChroma::of(Color(0, 1, 0, 1));
    EXPECT_NEAR(green.x, 0.163389, 1e-6);
    EXPECT_NEAR(green.y, 0.103019, 1e-6);
    // Four bands of 16 columns, converted by ffmpeg to BT.709 limited range.
    std::vector<uint8_t> bands;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Integer division picks the band: columns 0 to 15 give case 0, 16 to 31 case 1, and
            // so on up to case 3.
            const Case& c = cases[static_cast<size_t>(x / 16)];
            for (double v : {c.r, c.g, c.b}) {
                bands.push_back(static_cast<uint8_t>(std::lround(v * 255)));
            }
            bands.push_back(255);
        }
    }
    TestUtil::TempDir dir("orvanta-key-chroma");
    const std::string png = dir.path() + "/bands.png";
    const std::string yuv = dir.path() + "/bands.yuv";
    TestUtil::writePng(png, kSize, kSize, bands);
    // The 4:4:4 format keeps both chroma planes at full size, so one pixel index serves every
    // plane and no chroma is blended across band borders.
    TestUtil::ffmpeg({"-i", png, "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p", "-f",
                      "rawvideo", yuv});
    const std::string planes = TestUtil::readFile(yuv);
    // Three planes of 64 x 64 make 12288 bytes. The test stops here on any other size, since the
    // indexing below would run past the end.
    ASSERT_EQ(planes.size(), static_cast<size_t>(3 * kSize * kSize));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Repeats the rounding done for the PNG, so both sides convert the same colour: grey 0.5
        // is stored as 128, which reads back as 0.50196 and not 0.5.
        const double r = std::lround(c.r * 255) / 255.0;
        const double g = std::lround(c.g * 255) / 255.0;
        const double b = std::lround(c.b * 255) / 255.0;
        const Vec2 uv =
            KeyChroma::of(Color(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1));
        const KeyTest::Chroma rows = KeyTest::chromaOf(r, g, b);
        EXPECT_NEAR(uv.x, rows[0], 1e-6);
        EXPECT_NEAR(uv.y, rows[1], 1e-6);
        // The middle column of band i in row 32, well away from band borders. For red, i = 1, this
        // is 64 * 32 + 16 + 8 = 2072.
        const size_t at = static_cast<size_t>(kSize * (kSize / 2) + 16 * i + 8);
        // The planes follow each other as Y, U, V, so U starts at 4096 and V at 8192. The cast to
        // uint8_t keeps bytes above 127 from turning negative where char is signed.
        const int u = static_cast<uint8_t>(planes[kSize * kSize + at]);
        const int v = static_cast<uint8_t>(planes[2 * kSize * kSize + at]);
        // ffmpeg's planes hold whole numbers while the function returns a fraction, so a
        // difference of one code is allowed.
        EXPECT_LE(std::fabs(uv.x * 255 - u), 1.0) << u;
        EXPECT_LE(std::fabs(uv.y * 255 - v), 1.0) << v;
    }
    // A second call with the same colour must give exactly the same result as the first.
    const Vec2 first = KeyChroma::of(Color(0, 1, 0, 1));
    EXPECT_EQ(first.x, green.x);
    // The shader uses the same matrix (GLSL takes it column by column).
    EXPECT_NE(KeyChroma::shaderFunctions().find("mat4(0.182586, -0.100644, 0.439216, 0.0, 0.614231"),
              std::string::npos);
}

TEST_F(ChromaKeyEffectTest, TheKeyPassMatchesTheCpuReference) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    struct Case {
        Color key;
        float similarity, smoothness, spill;
    };
    for (const Case& c :
         {Case{Color(0, 1, 0, 1), 150, 70, 300}, Case{Color(0.25f, 0.85f, 0.2f, 1), 40, 150, 250},
          Case{Color(0.5f, 0.5f, 0.5f, 1), 20, 300, 600}}) {
        SCOPED_TRACE(c.similarity);
        // A new effect for each case, so no setting is carried over from the one before.
        ChromaKeyEffect effect(scene.layer());
        effect.setKeyColor(c.key);
        effect.setSimilarity(c.similarity);
        effect.setSmoothness(c.smoothness);
        effect.setSpillReduce(c.spill);
        const std::vector<uint8_t> output = scene.draw(&effect);
        const std::vector<uint8_t> expected = KeyTest::keyPicture(picture, kSize, kSize, valuesOf(effect));
        // A difference of up to 2 levels leaves room for rounding between the GPU and the CPU
        // arithmetic.
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
        // The fixture holds keyed, partly keyed and opaque pixels.
        int keyed = 0;
        int partly = 0;
        // Starts at 3 and steps by 4 to visit the alpha bytes only. Without these counts, a
        // picture that the key leaves untouched would match its reference and prove nothing.
        for (size_t i = 3; i < expected.size(); i += 4) {
            keyed += expected[i] == 0;
            partly += expected[i] > 10 && expected[i] < 245;
        }
        EXPECT_GT(keyed, 100);
        EXPECT_GT(partly, 20);
    }
}

// With no setter called and no JSON loaded, this pins the defaults: green key, similarity 150,
// smoothness 70, spill 300, no thinning and no feather.
TEST_F(ChromaKeyEffectTest, TheDefaultEffectReachesTheShaderWithoutEdgePasses) {
    EffectScene scene(kSize, kSize);
    scene.setInput(KeyTest::patches(kSize, kSize), kSize, kSize);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("DN_Chroma_Key", scene.layer()));
    ChromaKeyEffect* effect = asKey(made);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->matchName(), "DN_Chroma_Key");
    EXPECT_EQ(effect->keyColor(), Color(0, 1, 0, 1));
    // The draw comes first, so the uniforms read below are the ones the pass was drawn with.
    scene.draw(effect);
    GLShader* shader = effect->shader();
    ASSERT_NE(shader, nullptr);
    const std::vector<float> chroma = uniformOf(shader, "chroma_key", 2);
    EXPECT_NEAR(chroma[0], 0.163389f, 1e-6);
    EXPECT_NEAR(chroma[1], 0.103019f, 1e-6);
    // The shader gets the settings divided by 1000, so the default of 150 arrives as 0.15.
    EXPECT_FLOAT_EQ(uniformOf(shader, "similarity", 1)[0], 0.15f);
    EXPECT_FLOAT_EQ(uniformOf(shader, "smoothness", 1)[0], 0.07f);
    EXPECT_FLOAT_EQ(uniformOf(shader, "spill", 1)[0], 0.3f);
    const std::vector<float> pixel = uniformOf(shader, "pixel_size", 2);
    EXPECT_FLOAT_EQ(pixel[0], 1.0f / kSize);
    // With both edge widths at zero the key draws straight to the output, so neither intermediate
    // destinations nor edge passes are created.
    EXPECT_EQ(effect->matte().keyDestination(), nullptr);
    EXPECT_EQ(effect->matte().edgeDestination(), nullptr);
    EXPECT_EQ(effect->matte().edgeRender(), nullptr);
    EXPECT_EQ(effect->matte().blurRender(), nullptr);
}

// Similarity, smoothness and spill are held to 1 to 1000, and the two edge widths to 0 to 10.
// Values inside the range, such as a thin of 2.5, are stored unchanged.
TEST_F(ChromaKeyEffectTest, SettersClamp) {
    EffectScene scene(kSize, kSize);
    struct Case {
        const char* setter;
        float value;
        float stored;
    };
    // NaN compares false with every number, so an ordinary range check can let it through; it has
    // to end up at the lower bound, 1.
    for (const Case& c : {Case{"similarity", 0, 1}, Case{"similarity", 5000, 1000}, Case{"smoothness", 0, 1},
                          Case{"smoothness", 400, 400}, Case{"spill", 5000, 1000}, Case{"spill", NAN, 1},
                          Case{"thin", 25, 10}, Case{"thin", -3, 0}, Case{"thin", 2.5f, 2.5f},
                          Case{"feather", 25, 10}, Case{"feather", -3, 0}, Case{"feather", 7, 7}}) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.value));
        ChromaKeyEffect effect(scene.layer());
        const std::string setter = c.setter;
        // Lies outside every allowed range, so it can't be mistaken for a stored value.
        float stored = -1;
        if (setter == "similarity") {
            effect.setSimilarity(c.value);
            stored = effect.settings().similarity;
        } else if (setter == "smoothness") {
            effect.setSmoothness(c.value);
            stored = effect.settings().smoothness;
        } else if (setter == "spill") {
            effect.setSpillReduce(c.value);
            stored = effect.settings().spill;
        } else if (setter == "thin") {
            effect.setEdgeThin(c.value);
            stored = effect.settings().edgeThin;
        } else {
            // This setter takes whole pixels, unlike the thin setter, so the case's float is
            // converted first.
            effect.setEdgeFeather(static_cast<int>(c.value));
            stored = effect.settings().edgeFeather;
        }
        EXPECT_EQ(stored, c.stored);
    }
}

// Pins the threshold on both sides: 0.05 draws exactly like no thinning, while 0.1 turns the extra
// pass on.
TEST_F(ChromaKeyEffectTest, ThinningStartsAtATenthOfAPixel) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    ChromaKeyEffect effect(scene.layer());
    effect.setEdgeThin(0.05f);
    const std::vector<uint8_t> plain = scene.draw(&effect);
    EXPECT_EQ(effect.matte().keyDestination(), nullptr);
    EXPECT_EQ(effect.matte().edgeRender(), nullptr);
    effect.setEdgeThin(0.1f);
    const std::vector<uint8_t> thinned = scene.draw(&effect);
    ASSERT_NE(effect.matte().keyDestination(), nullptr);
    EXPECT_NE(effect.matte().edgeRender(), nullptr);
    // Thinning is the last pass here and writes to the output, so it needs no destination of its
    // own.
    EXPECT_EQ(effect.matte().edgeDestination(), nullptr);
    // The reference erodes the effect's own unthinned output and not the CPU key, so only the
    // thinning step is being compared.
    EXPECT_LE(TestUtil::maxDifference(thinned, KeyTest::erode(plain, kSize, kSize, 0.1)), 2);
    // Off again: the key destination goes.
    effect.setEdgeThin(0);
    scene.draw(&effect);
    EXPECT_EQ(effect.matte().keyDestination(), nullptr);
}

TEST_F(ChromaKeyEffectTest, ThinAndFeatherMatchCpuReferences) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    struct Case {
        float thin;
        int feather;
    };
    // Thin alone, feather alone and both together, because each combination runs a different chain
    // of passes.
    for (const Case& c : {Case{3, 0}, Case{0, 4}, Case{3, 4}}) {
        SCOPED_TRACE(std::to_string(c.thin) + " " + std::to_string(c.feather));
        ChromaKeyEffect effect(scene.layer());
        effect.setEdgeThin(c.thin);
        effect.setEdgeFeather(c.feather);
        const std::vector<uint8_t> output = scene.draw(&effect);
        std::vector<uint8_t> expected = KeyTest::keyPicture(picture, kSize, kSize, valuesOf(effect));
        if (c.thin > 0) {
            // Erosion has to come before the feather, as in the effect; blurring first would
            // soften the edge that is then eroded and give another matte.
            expected = KeyTest::erode(expected, kSize, kSize, c.thin);
        }
        if (c.feather > 0) {
            expected = KeyTest::featherAlpha(expected, kSize, kSize, static_cast<float>(c.feather));
            ASSERT_NE(effect.matte().blurRender(), nullptr);
            EXPECT_EQ(effect.matte().blurRender()->sigma(), static_cast<float>(c.feather));
        }
        // The thinned picture is stored in between only when a blur still has to read it: of the
        // three cases that is just thin 3 with feather 4.
        EXPECT_EQ(effect.matte().edgeDestination() != nullptr, c.thin > 0 && c.feather > 0);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
        // The thinned or feathered matte differs from the plain key.
        EXPECT_GT(
            TestUtil::maxDifference(output, KeyTest::keyPicture(picture, kSize, kSize, valuesOf(effect))),
            20);
    }
}

TEST_F(ChromaKeyEffectTest, EdgeParametersAndTheResolutionRatio) {
    // A feather of 0.3 blurs with size 1 (radius 4).
    {
        EffectScene scene(kSize, kSize);
        const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
        scene.setInput(picture, kSize, kSize);
        // The width comes from JSON because the setter takes an int, which would cut 0.3 down to 0
        // and switch the feather off.
        std::unique_ptr<RenderEffect> effect = scene.create(keyBlock({numberParam(6, "0.3")}));
        ASSERT_NE(asKey(effect), nullptr);
        const std::vector<uint8_t> output = scene.draw(effect.get());
        ASSERT_NE(asKey(effect)->matte().blurRender(), nullptr);
        EXPECT_EQ(asKey(effect)->matte().blurRender()->sigma(), 1.0f);
        EXPECT_EQ(asKey(effect)->matte().blurRender()->sampleRadius(), 4);
        const std::vector<uint8_t> keyed =
            KeyTest::keyPicture(picture, kSize, kSize, valuesOf(*asKey(effect)));
        EXPECT_LE(TestUtil::maxDifference(output, KeyTest::featherAlpha(keyed, kSize, kSize, 1)), 2);
    }
    // At ratio 50 a parameter 5 of 4 pixels thins by 2 on a half-size picture;
    // setter widths are template pixels too.
    EffectScene half(kSize, kSize, 50);
    const int small = kSize / 2;
    const std::vector<uint8_t> picture = KeyTest::patches(small, small);
    half.setInput(picture, small, small);
    std::unique_ptr<RenderEffect> effect = half.create(keyBlock({numberParam(5, "4")}));
    ASSERT_NE(asKey(effect), nullptr);
    const std::vector<uint8_t> output = half.draw(effect.get());
    // The template width stays as loaded, and the scaled one is kept apart from it. That
    // separation is what lets later draws scale from 4 again.
    EXPECT_EQ(asKey(effect)->settings().edgeThin, 4.0f);
    EXPECT_EQ(asKey(effect)->appliedEdgeThin(), 2.0f);
    const std::vector<uint8_t> keyed = KeyTest::keyPicture(picture, small, small, valuesOf(*asKey(effect)));
    EXPECT_LE(TestUtil::maxDifference(output, KeyTest::erode(keyed, small, small, 2)), 2);
    // Drawing again does not compound the ratio.
    half.draw(effect.get(), 1);
    EXPECT_EQ(asKey(effect)->appliedEdgeThin(), 2.0f);
    ChromaKeyEffect set(half.layer());
    set.setEdgeFeather(6);
    half.draw(&set);
    // If the second draw scaled the already scaled width, a feather of 6 would end at 1.5 and not
    // 3.
    half.draw(&set, 1);
    EXPECT_EQ(set.appliedEdgeFeather(), 3.0f);
    EXPECT_EQ(set.matte().blurRender()->sigma(), 3.0f);
}

// One effect is drawn at changing sizes. The size that comes twice covers a draw in which the
// destinations already fit.
TEST_F(ChromaKeyEffectTest, TheDestinationsFollowTheLayerSize) {
    EffectScene scene(kSize, kSize);
    ChromaKeyEffect effect(scene.layer());
    // Thin and feather are both on, so the key destination and the edge destination must both
    // exist at every size.
    effect.setEdgeThin(2);
    effect.setEdgeFeather(3);
    for (Vec2i size : {Vec2i(64, 64), Vec2i(40, 56), Vec2i(40, 56)}) {
        SCOPED_TRACE(size.x);
        // The layer size has to change together with the input, since the destinations are
        // expected to match it.
        scene.layer()->layerSizeExtendData().finalSize = size;
        const std::vector<uint8_t> picture = KeyTest::patches(size.x, size.y);
        scene.setInput(picture, size.x, size.y);
        const std::vector<uint8_t> output = scene.draw(&effect);
        for (GLRenderDestination* destination :
             {effect.matte().keyDestination(), effect.matte().edgeDestination()}) {
            ASSERT_NE(destination, nullptr);
            EXPECT_EQ(destination->width(), size.x);
            EXPECT_EQ(destination->height(), size.y);
        }
        std::vector<uint8_t> expected = KeyTest::keyPicture(picture, size.x, size.y, valuesOf(effect));
        expected = KeyTest::featherAlpha(KeyTest::erode(expected, size.x, size.y, 2), size.x, size.y, 3);
        EXPECT_LE(TestUtil::maxDifference(output, expected), 2);
    }
    // Unpreparing drops the destinations, and the blur's shader and intermediate, but keeps the
    // pass objects themselves, which is why blurRender() can still be dereferenced below.
    effect.unprepare();
    EXPECT_EQ(effect.matte().keyDestination(), nullptr);
    EXPECT_EQ(effect.matte().edgeDestination(), nullptr);
    EXPECT_EQ(effect.matte().blurRender()->shader(), nullptr);
    EXPECT_EQ(effect.matte().blurRender()->intermediate(), nullptr);
    EXPECT_NE(effect.matte().edgeRender(), nullptr);
}

// Each effect starts with a blue key, similarity 300 and smoothness 80 from its setters, and spill
// 300 with no edges by default. A block then replaces only the parameters it names.
TEST_F(ChromaKeyEffectTest, ParametersPerFrameClampedAndMissingOnesKeepTheSetters) {
    EffectScene scene(kSize, kSize);
    struct Case {
        std::vector<std::string> params;
        long frame;
        Color key;
        KeySettings settings;
    };
    auto settings = [](float similarity, float smoothness, float spill, float thin, float feather) {
        KeySettings s;
        s.similarity = similarity;
        s.smoothness = smoothness;
        s.spill = spill;
        s.edgeThin = thin;
        s.edgeFeather = feather;
        return s;
    };
    const std::string red = "{\"param_index\": 1, \"type\": 6, \"frames\": 1, \"value\": [1, 0, 0, 1]}";
    // Frames 0 to 3 hold 100, 200, 0 and 5000. Frame 2 is raised to 1, and frame 9 lies past the
    // end, so it takes the last value, cut to 1000.
    const std::string ramp = numberParam(2, "[100, 200, 0, 5000]", 4);
    const std::vector<Case> cases = {
        // Zero smoothness and spill would divide by zero in the shader.
        {{red, numberParam(3, "0"), numberParam(4, "0"), numberParam(5, "25"), numberParam(6, "-2")},
         0,
         Color(1, 0, 0, 1),
         settings(300, 1, 1, 10, 0)},
        {{ramp}, 1, Color(0, 0, 1, 1), settings(200, 80, 300, 0, 0)},
        {{ramp}, 2, Color(0, 0, 1, 1), settings(1, 80, 300, 0, 0)},
        {{ramp}, 9, Color(0, 0, 1, 1), settings(1000, 80, 300, 0, 0)},
        // A colour parameter without values reads opaque white.
        {{"{\"param_index\": 1, \"type\": 6, \"frames\": 0}"},
         0,
         Color(1, 1, 1, 1),
         settings(300, 80, 300, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.front() + " at " + std::to_string(c.frame));
        ChromaKeyEffect effect(scene.layer());
        // The setters run before the block is loaded, so a value that survives shows that loading
        // doesn't reset what the block leaves out.
        effect.setKeyColor(Color(0, 0, 1, 1));
        effect.setSimilarity(300);
        effect.setSmoothness(80);
        scene.load(&effect, keyBlock(c.params));
        // Parameters are read and clamped for the given frame here; no draw is needed to see them
        // in the settings.
        effect.prepareForFrame(scene.time(c.frame));
        EXPECT_EQ(effect.keyColor(), c.key);
        const Vec2 chroma = KeyChroma::of(c.key);
        // The cached chroma has to follow the key colour whenever a frame changes it, or the key
        // would go on removing the old colour.
        EXPECT_EQ(effect.keyChroma(), chroma);
        EXPECT_EQ(effect.settings().similarity, c.settings.similarity);
        EXPECT_EQ(effect.settings().smoothness, c.settings.smoothness);
        EXPECT_EQ(effect.settings().spill, c.settings.spill);
        EXPECT_EQ(effect.settings().edgeThin, c.settings.edgeThin);
        EXPECT_EQ(effect.settings().edgeFeather, c.settings.edgeFeather);
    }
}

TEST_F(ChromaKeyEffectTest, ACopyKeepsItsNameAndAnimatesLikeItsSource) {
    EffectScene scene(kSize, kSize);
    auto* target = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(target, false, GroupLayers);
    const std::string block =
        keyBlock({"{\"param_index\": 1, \"type\": 6, \"frames\": 2, \"value\": [[0, 1, 0, 1], "
                  "[0, 0, 1, 1]]}",
                  numberParam(2, "[120, 180]", 2), numberParam(5, "3")});
    std::unique_ptr<RenderEffect> source = scene.create(block);
    ASSERT_NE(asKey(source), nullptr);
    EXPECT_TRUE(source->hasAnimation());
    // The block has no spill parameter, so 450 exists only as a setter value; the copy must take
    // over such state as well as the JSON animation.
    asKey(source)->setSpillReduce(450);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(source.get(), target));
    ASSERT_NE(asKey(copy), nullptr);
    EXPECT_EQ(copy->parent(), target);
    EXPECT_EQ(copy->matchName(), "DN_Chroma_Key");
    EXPECT_EQ(asKey(copy)->settings().spill, 450.0f);
    EXPECT_EQ(asKey(copy)->matte().keyDestination(), nullptr);
    EXPECT_NE(asKey(copy)->shader(), nullptr);
    // The copy has a shader of its own, so the two effects don't share uniforms or shader
    // lifetime.
    EXPECT_NE(asKey(copy)->shader(), asKey(source)->shader());
    // The animation has two frames, so frame 4 lies past its end and holds the last values: blue
    // and 180. The thin of 3 has one value and stays the same throughout.
    for (long frame : {0L, 1L, 4L}) {
        source->prepareForFrame(scene.time(frame));
        copy->prepareForFrame(scene.time(frame));
        EXPECT_EQ(asKey(copy)->keyColor(), asKey(source)->keyColor()) << frame;
        EXPECT_EQ(asKey(copy)->settings().similarity, asKey(source)->settings().similarity) << frame;
        EXPECT_EQ(asKey(copy)->settings().edgeThin, 3.0f);
    }
    EXPECT_EQ(asKey(copy)->keyColor(), Color(0, 0, 1, 1));
    // A copy of a key made without JSON is clonable under the same name.
    ChromaKeyEffect plain(scene.layer());
    std::unique_ptr<RenderEffect> plainCopy(RenderEffectManager::cloneEffect(&plain, target));
    ASSERT_NE(asKey(plainCopy), nullptr);
    EXPECT_EQ(plainCopy->matchName(), "DN_Chroma_Key");
    // A block under another name keeps that name, in the copy too.
    ChromaKeyEffect named(scene.layer());
    scene.load(&named, "{\"name\": \"Studio Key\", \"data\": []}");
    EXPECT_EQ(named.matchName(), "Studio Key");
    // Copy construction is checked directly here, without going through the manager's cloneEffect.
    EXPECT_EQ(ChromaKeyEffect(named).matchName(), "Studio Key");
}

TEST_F(ChromaKeyEffectTest, FoundByNameOnALayerAndDrivenBySetters) {
    EffectScene scene(kSize, kSize);
    const std::vector<uint8_t> picture = KeyTest::patches(kSize, kSize);
    scene.setInput(picture, kSize, kSize);
    scene.layer()->addEffect(RenderEffectManager::createEffect("DN_Chroma_Key", scene.layer()));
    RenderEffect* found = scene.layer()->getEffectByName("DN_Chroma_Key");
    // The lookup returns the base type. A missing effect and one of another type both give null
    // here, so the assert below covers both.
    auto* key = dynamic_cast<ChromaKeyEffect*>(found);
    ASSERT_NE(key, nullptr);
    // These setters act on the effect found on the layer, and the same pointer is then drawn. All
    // the values lie inside the allowed ranges, so none is clamped.
    key->setKeyColor(Color(0.25f, 0.85f, 0.2f, 1));
    key->setSimilarity(60);
    key->setSmoothness(120);
    key->setSpillReduce(200);
    EXPECT_LE(
        TestUtil::maxDifference(scene.draw(key), KeyTest::keyPicture(picture, kSize, kSize, valuesOf(*key))),
        2);
}
