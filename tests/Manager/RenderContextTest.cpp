/*
 * Loads small template texts into a RenderContext and checks what the load leaves behind: layers,
 * compositions, sources and helper managers. The texts change the order of the compositions, mix
 * in malformed entries, or let a composition show itself. Each text reaches the context through
 * the Config of a template folder. The last test uses the GL fixture to draw and read with a
 * context that has zero width.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Composition/RenderComp.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/CameraTemplateManager.h"
#include "Manager/FilterManager.h"
#include "Manager/RenderContext.h"
#include "Manager/StickerManager.h"
#include "ManagerFixtures.h"
#include "Template/Config.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

// Main shows Inner through the key "innerSrc", and both compositions show "solid", so one load
// covers nesting and a shared asset.
const char* const kMain = R"({"name": "Main", "size": [64, 48], "duration": 10, "layers": [
    {"type": 1, "uuid": "bg", "source": "solid"}, {"type": 1, "uuid": "nested", "source": "innerSrc"}]})";
const char* const kInner = R"({"name": "Inner", "size": [32, 24], "duration": 10, "layers": [
    {"type": 1, "uuid": "fill", "source": "solid"}]})";

// Both arguments are pasted in as raw JSON. comps is a comma-separated list of elements without
// the brackets, which lets a test pass broken elements too.
std::string templateText(const std::string& comps, const std::string& type = "1") {
    return R"({"version": "2.0.0", "type": )" + type + R"(, "fps": 25, "main": "Main",
      "assets": [{"type": 4, "key": "solid", "name": "#FF336699", "size": [64, 48]},
                 {"type": 3, "key": "innerSrc", "name": "Inner"}],
      "comps": [)" + comps + "]}";
}

}  // namespace

TEST(RenderContextLoad, CompositionOrderDoesNotMatterAndTheMainCompIsTheRoot) {
    // With Main first, its nested layer refers to a composition that stands later in the list.
    for (const std::string& comps :
         {std::string(kMain) + "," + kInner, std::string(kInner) + "," + kMain}) {
        SCOPED_TRACE(comps.substr(0, 20));
        TemplateFolder folder(templateText(comps));
        ASSERT_TRUE(folder.config()->mValid);
        RenderContext context(folder.config(), false, 0, -1);
        EXPECT_TRUE(context.isValid());
        // The root took the main element's layers (beside the camera
        // template's holder); only "Inner" is registered.
        EXPECT_EQ(context.layerCount(), 3u);
        EXPECT_NE(context.layer("bg"), nullptr);
        ASSERT_EQ(context.allComps().size(), 1u);
        // Compositions are registered under the configuration's prefix plus the name, while the
        // layer above is found by its uuid as written.
        RenderComp* inner = context.comp(folder.config()->prefix() + "Inner");
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->layerCount(), 1u);
        EXPECT_EQ(inner->width(false), 32);
        // The two are "solid" and "innerSrc": the layers "bg" and "fill" share one source.
        EXPECT_EQ(context.allSources().size(), 2u);
        EXPECT_NE(context.filterManager(), nullptr);
        EXPECT_NE(context.stickerManager(), nullptr);
        EXPECT_NE(context.cameraTemplateManager(), nullptr);
        EXPECT_EQ(context.dynamicConstructResult(0), nullptr);
        EXPECT_EQ(context.entranceComp(), nullptr);
        EXPECT_EQ(context.exitComp(), nullptr);
    }
}

TEST(RenderContextLoad, MalformedCompositionListsAreSkipped) {
    // In the first text "comps" is an object and not a list. The second has a number, an element
    // without a name and one whose name is a number, followed by a valid Inner but no Main.
    const std::vector<std::string> texts = {
        R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "comps": {"name": "Main"}})",
        templateText(R"(5, {"size": [3, 3]}, {"name": 7}, )" + std::string(kInner)),
    };
    for (const std::string& text : texts) {
        TemplateFolder folder(text);
        RenderContext context(folder.config(), false, 0, -1);
        // Only the camera template's holder layer.
        EXPECT_EQ(context.layerCount(), 1u);
        EXPECT_LE(context.allComps().size(), 1u);
    }
}

TEST(RenderContextLoad, OnlyTheContextWithAGLContextFormAsksForTheSourceCache) {
    TemplateFolder folder(templateText(std::string(kMain) + "," + kInner));
    // The cache is switched on for both contexts, so the constructor form is the only difference
    // between them.
    folder.config()->getSettings()->enableSourceCache(true);
    {
        RenderContext context(folder.config(), false, 0, -1);
        EXPECT_EQ(context.sourceManager(), nullptr);
    }
    {
        // The pointer is null, so what counts is the constructor that takes it and not a live GL
        // context.
        RenderContext context(folder.config(), nullptr, false, 0, -1);
        EXPECT_NE(context.sourceManager(), nullptr);
    }
}

TEST(RenderContextLoad, ATemplateThatContainsItselfBecomesInvalid) {
    // Inner's layer "back" shows "innerSrc", which is Inner again, so the loop closes one level
    // below Main.
    const std::string loop = R"({"name": "Main", "size": [64, 48], "duration": 10, "layers": [
        {"type": 1, "uuid": "self", "source": "innerSrc"}]},
        {"name": "Inner", "size": [32, 24], "duration": 10, "layers": [
        {"type": 1, "uuid": "back", "source": "innerSrc"}]})";
    TemplateFolder folder(templateText(loop));
    // The flag is still true after parsing and turns false while the context is built, so the
    // context writes to the Config it was given.
    ASSERT_TRUE(folder.config()->mValid);
    RenderContext context(folder.config(), false, 0, -1);
    EXPECT_FALSE(folder.config()->mValid);
}

namespace {

class RenderContextDraw : public TestUtil::GLTestFixture {};

}  // namespace

TEST_F(RenderContextDraw, AnInvalidContextStillDrawsAndReadsNothing) {
    std::unique_ptr<Config> config = ManagerTest::plainConfig(0, 48, 25, 10);
    GLContext* gl = context();
    RenderContext root(config.get(), gl, true, 0, -1);
    EXPECT_FALSE(root.isValid());
    root.draw(GLTexture{0, false});
    // Begin and end are compared with the same starting destination, because a switch made by only
    // one of them would send later drawing to the wrong target.
    GLRenderDestination* before = root.frameBufferManager()->currentDestination();
    root.beginReadContent();
    EXPECT_EQ(root.frameBufferManager()->currentDestination(), before);
    root.endReadContent();
    EXPECT_EQ(root.frameBufferManager()->currentDestination(), before);
    EXPECT_FALSE(root.stepForward());
}
