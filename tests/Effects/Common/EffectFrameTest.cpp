/*
 * Tests the frame that effects are built on: the shared quad, passing an input on undrawn,
 * copying, lending out a render destination, and the sizes an effect works at. PassingEffect is a
 * small effect whose shader multiplies the input by a tint, so a test can tell a real draw from a
 * passed-on texture by its pixels. One test runs with the GL function table cleared to show that
 * creating, loading and copying effects needs no GL, and the last one loads a whole template
 * layer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "EffectsTestUtil.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Color/GammaEffect.h"
#include "Effects/Common/DestinationBorrow.h"
#include "Effects/Common/EffectQuad.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "support/EffectScene.h"

using namespace Orvanta::Core;
using EffectsTest::TestGeneralEffect;
using TestUtil::EffectScene;

namespace {

class EffectFrameTest : public TestUtil::GLTestFixture {};

// Hands its input on when asked to, else draws it unchanged.
class PassingEffect : public EffectFrame {
public:
    explicit PassingEffect(RenderLayer* layer) : EffectFrame(layer) {
        // textureCoords has to carry the same name in the vertex stage, or the program does not
        // link.
        setShader(
            "varying highp vec2 textureCoords;\n"
            "uniform sampler2D texture_d1n;\n"
            "uniform vec4 tint;\n"
            "void main() { gl_FragColor = texture2D(texture_d1n, textureCoords) * tint; }\n");
    }
    // Takes the tint and the passing flag along, which the copy test needs to get equal pixels.
    PassingEffect(const PassingEffect& other) = default;
    std::string matchName() const override { return "TEST_Passing"; }
    void drawSelf(GLTexture input, const TimeUnit& time) override {
        if (passing) {
            // Returns before the base class draws, so the input goes on without being rendered.
            passThrough(input);
            return;
        }
        EffectFrame::drawSelf(input, time);
    }
    bool passing = false;
    float tint[4] = {1, 1, 1, 1};

protected:
    void setUniforms(GLShader& shader, const TimeUnit&) override {
        shader.setUniform4f("tint", tint[0], tint[1], tint[2], tint[3]);
    }
};

// Red tells the column and green the row, so a flipped or shifted picture is noticed. Values stay
// distinct up to 32 columns or rows; 32 * 8 would wrap to 0.
std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8),
                                         static_cast<uint8_t>(200), static_cast<uint8_t>(255)});
        }
    }
    return pixels;
}

void runOnThread(const std::function<void()>& body) {
    std::thread thread(body);
    // Waiting here lets the body capture the caller's locals by reference.
    thread.join();
}

}  // namespace

TEST(EffectQuadTest, TheQuadAndTheVertexStage) {
    EXPECT_EQ(sizeof(EffectQuad::kVertices), 64u);
    // Four corners of x, y, u, v, counter-clockwise from the top left, with v = 1 at the top: 16
    // floats, 64 bytes.
    const float expected[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(EffectQuad::kVertices, expected, sizeof(expected)), 0);
    const std::string vertex = EffectQuad::kVertexShader;
    // The sign and step term gives 1 for flip 1 and 0 for flip -1, the two values flipValue
    // returns below.
    for (const char* part : {"attribute vec2 position;", "attribute vec2 inCoords;", "uniform lowp float flip;",
                             "varying highp vec2 textureCoords;", "sign(flip) + step(flip, 0.0)"}) {
        EXPECT_NE(vertex.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(EffectQuad::vertexShader("textureCoords"), vertex);
    // The argument replaces the name of the varying, for fragment stages that call it something
    // else.
    EXPECT_NE(EffectQuad::vertexShader("uv").find("varying highp vec2 uv;"), std::string::npos);
    GLTexture flipped;
    flipped.flip = true;
    EXPECT_EQ(EffectQuad::flipValue(flipped), -1.0f);
    EXPECT_EQ(EffectQuad::flipValue(GLTexture()), 1.0f);
}

TEST(EffectFrameNoGL, ConstructorsLoadsAndCopiesMakeNoGLCall) {
    EffectScene scene(64, 64);
    scene.writeData("sizes.json", "[4, 8]");
    scene.writeData("params.json", "[{\"param_index\": 1, \"type\": 5, \"frames\": 1, \"value\": 2}]");
    int failures = 0;
    // The results are counted in failures and checked after the thread has ended.
    runOnThread([&] {
        // Declared before the effects and so destroyed after them: their destructors run against
        // the cleared table as well.
        TestUtil::ScopedDriver empty(kGLDeviceDefault);
        // Any GL call would now jump to null.
#define DN_CLEAR_ENTRY(name, type) Driver::GL()->name = nullptr;
        // Expands the macro once for every function in the list. This has to come before the first
        // effect is made, or an early GL call would still succeed.
        DN_OPENGL_FUNCTIONS(DN_CLEAR_ENTRY)
#undef DN_CLEAR_ENTRY
        GammaEffect gamma(scene.layer());
        scene.load(&gamma, "{\"data\": \"sizes.json\"}");
        GammaEffect gammaCopy(gamma);
        GaussianBlurEffect blur(scene.layer());
        scene.load(&blur, "{\"data\": \"sizes.json\"}");
        blur.setBlurScale(12);
        blur.setColor(Color(1, 0, 0, 1));
        blur.addAnimation(3);
        GaussianBlurEffect managerBlur(scene.manager(), true);
        GaussianBlurEffect blurCopy(blur);
        TestGeneralEffect general(scene.layer());
        scene.load(&general, "{\"name\": \"TEST_General\", \"data\": \"params.json\"}");
        TestGeneralEffect generalCopy(general);
        std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("DN_Gaussian_Blur", scene.layer()));
        std::unique_ptr<RenderEffect> cloned(RenderEffectManager::cloneEffect(&gamma, scene.layer()));
        // Two sizes from the file and the one added by addAnimation, all carried over by the copy.
        failures += blurCopy.sizes().size() == 3 ? 0 : 1;
        failures += generalCopy.first ? 0 : 1;
        failures += cloned ? 0 : 1;
    });
    EXPECT_EQ(failures, 0);
}

TEST_F(EffectFrameTest, ThePassThroughSlot) {
    EffectScene scene(16, 8);
    GLTexture input = scene.setInput(pattern(16, 8), 16, 8, true);
    PassingEffect effect(scene.layer());
    effect.passing = true;
    effect.draw(input, scene.time(0));
    // The output is the input texture itself, flip flag included, and not a copy of it.
    EXPECT_EQ(effect.getOutputTexture().id, input.id);
    EXPECT_TRUE(effect.getOutputTexture().flip);
    ASSERT_NE(effect.getDestination(), nullptr);
    // The destination exists even when the effect passes its input on; its texture is remembered
    // to recognise the real draw later.
    const unsigned int own = effect.getDestination()->texture();
    EXPECT_TRUE(effect.getDestination()->ownsTexture());
    // The next real draw empties the slot.
    effect.passing = false;
    // Without green the result differs from the input, which proves that the shader ran.
    effect.tint[1] = 0;
    const std::vector<uint8_t> drawn = scene.draw(&effect);
    EXPECT_EQ(effect.getOutputTexture().id, own);
    EXPECT_FALSE(effect.getOutputTexture().flip);
    // The input was marked as flipped. Drawing settles that: the rows come out reversed and the
    // output no longer carries the flag.
    std::vector<uint8_t> expected = TestUtil::flipRows(pattern(16, 8), 16, 8, 4);
    for (size_t i = 1; i < expected.size(); i += 4) {
        expected[i] = 0;
    }
    EXPECT_LE(TestUtil::maxDifference(drawn, expected), 1);
    effect.passing = true;
    effect.draw(input, scene.time(1));
    // The effect is passing again at this point, so the zero ids show that unprepare empties the
    // slot too.
    effect.unprepare();
    EXPECT_EQ(effect.passThroughTexture().id, 0u);
    EXPECT_EQ(effect.getOutputTexture().id, 0u);
}

TEST_F(EffectFrameTest, ACopyBuildsTheSameShaderAndItsOwnBuffer) {
    EffectScene scene(16, 8);
    scene.setInput(pattern(16, 8), 16, 8);
    PassingEffect effect(scene.layer());
    effect.tint[0] = 0.5f;
    const std::vector<uint8_t> drawn = scene.draw(&effect);
    PassingEffect copy(effect);
    EXPECT_NE(copy.shader(), nullptr);
    // Sharing one shader object would tie the two effects' lifetimes together, so the copy has its
    // own.
    EXPECT_NE(copy.shader(), effect.shader());
    // The vertex buffer is not copied. Its name stays 0 until the first draw of the copy makes
    // one.
    EXPECT_EQ(copy.vertexBuffer(), 0u);
    // Equal pixels show that the changed tint came along with the copy.
    EXPECT_EQ(scene.draw(&copy), drawn);
    EXPECT_NE(copy.vertexBuffer(), 0u);
    EXPECT_NE(copy.vertexBuffer(), effect.vertexBuffer());
}

TEST_F(EffectFrameTest, BorrowingADestination) {
    GLFrameBufferManager buffers;
    GLRenderDestination* destination = buffers.pushDestination(8, 8);
    const unsigned int own = destination->texture();
    const unsigned int other = CreateTexture(8, 8, true, nullptr);
    auto* gl = Driver::GL();
    {
        DestinationBorrow borrow(destination);
        ASSERT_TRUE(borrow.valid());
        EXPECT_EQ(borrow.texture(), own);
        EXPECT_TRUE(borrow.ownedTexture());
        // While the borrow lasts, the destination does not count as the owner of its texture.
        EXPECT_FALSE(destination->ownsTexture());
        // Red is cleared into the other texture and, after giveBack, blue into the destination's
        // own. Reading both back shows that the framebuffer attachment moved, not just the
        // reported name.
        borrow.retarget(other);
        EXPECT_EQ(destination->texture(), other);
        gl->glClearColor(1, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        // The end of the block follows a give-back by hand, and ending the borrow must then change
        // nothing more.
        borrow.giveBack();
        EXPECT_EQ(destination->texture(), own);
        EXPECT_TRUE(destination->ownsTexture());
        gl->glClearColor(0, 0, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    EXPECT_EQ(TestUtil::readTextureRGBA(other, 8, 8), TestUtil::solidPixels(8, 8, {255, 0, 0, 255}));
    EXPECT_EQ(TestUtil::readTextureRGBA(own, 8, 8), TestUtil::solidPixels(8, 8, {0, 0, 255, 255}));
    // A borrow that is not given back by hand gives back when it ends.
    {
        DestinationBorrow borrow(destination);
        borrow.retarget(other);
    }
    EXPECT_EQ(destination->texture(), own);
    EXPECT_TRUE(destination->ownsTexture());
    // A borrow of no destination is allowed: it reports itself invalid, and its calls do nothing.
    DestinationBorrow none(nullptr);
    EXPECT_FALSE(none.valid());
    none.retarget(other);
    none.giveBack();
    buffers.popDestination(true);
    // This texture was made by the test itself, so the test deletes it.
    GLuint name = other;
    gl->glDeleteTextures(1, &name);
}

TEST_F(EffectFrameTest, WorkingSizeAndDestinations) {
    struct Case {
        int ratio;
        Vec2i extended;
        Vec2i working;
    };
    // The working size is the extended size times the ratio in percent, so 1920 x 1080 at 50 gives
    // 960 x 540. An extended size of zero falls back to the layer's own size: 64 x 32 becomes 32 x
    // 16.
    for (const Case& c : {Case{100, Vec2i(40, 30), Vec2i(40, 30)}, Case{50, Vec2i(1920, 1080), Vec2i(960, 540)},
                          Case{50, Vec2i(0, 0), Vec2i(32, 16)}}) {
        SCOPED_TRACE(c.ratio);
        EffectScene scene(64, 32, c.ratio);
        GammaEffect effect(scene.layer());
        scene.layer()->layerSizeExtendData().finalSize = c.extended;
        EXPECT_EQ(effect.workingSize(), c.working);
        effect.prepareForFrame(scene.time(0));
        ASSERT_NE(effect.getDestination(), nullptr);
        // With no extended size only the existence of the destination is checked, not its size.
        if (c.extended.x != 0) {
            EXPECT_EQ(EffectScene::destinationSize(&effect), c.working);
        }
    }
    // A manager effect works at its own size (the manager's by default).
    EffectScene scene(200, 100, 50);
    GaussianBlurEffect blur(scene.manager(), true);
    // The manager is 200 x 100 and the ratio 50. Width and height set by hand are scaled as well,
    // 40 x 20 to 20 x 10, and so are plain lengths.
    EXPECT_EQ(blur.workingSize(), Vec2i(100, 50));
    blur.setWidth(40);
    blur.setHeight(20);
    EXPECT_EQ(blur.workingSize(), Vec2i(20, 10));
    EXPECT_FLOAT_EQ(blur.scaleByRatio(10), 5);
    // The destination follows the layer's extended size.
    GammaEffect gamma(scene.layer());
    scene.layer()->layerSizeExtendData().finalSize.set(100, 60);
    gamma.prepareForFrame(scene.time(0));
    EXPECT_EQ(EffectScene::destinationSize(&gamma), Vec2i(50, 30));
    // The size changes between two frames of one effect, so the destination must be resized and
    // not kept from the first.
    scene.layer()->layerSizeExtendData().finalSize.set(120, 60);
    gamma.prepareForFrame(scene.time(1));
    EXPECT_EQ(EffectScene::destinationSize(&gamma), Vec2i(60, 30));
}

TEST_F(EffectFrameTest, EffectsOfATemplateLayerDrawInTheComposition) {
    // A layer loaded from template JSON creates its effects by name.
    EffectScene scene(32, 32);
    auto* layer = new RenderLayer(scene.manager(), RenderLayer::kLayerTypeAudioVisual, false);
    scene.manager()->addLayer(layer, false, GroupLayers);
    // Written before the layer is loaded, since the blur reads its sizes from this file during the
    // load.
    scene.writeData("blur.json", "[3, 5]");
    scene.load(layer,
               "{\"uuid\": \"fx\", \"range\": [0, 10], \"effects\": [{\"name\": \"DN_Gamma\", \"data\": 0.5},"
               " {\"name\": \"ADBE Gaussian Blur 2\", \"data\": \"blur.json\"}, {\"name\": \"DN_Unknown\"}]}");
    // The unknown third name is left out without failing the load, and the two others keep their
    // order.
    ASSERT_EQ(layer->numEffects(), 2u);
    EXPECT_EQ(layer->getEffectByIndex(0)->matchName(), "DN_Gamma");
    // The blur was listed as "ADBE Gaussian Blur 2" but is found under "DN_Gaussian_Blur": both
    // names lead to the same effect.
    EXPECT_EQ(layer->getEffectByName("DN_Gaussian_Blur"), layer->getEffectByIndex(1));
    // The animation comes from the blur with its two sizes; the gamma has just one value.
    EXPECT_TRUE(layer->hasAnimation());
}
