/*
 * Pins down how null and camera layers load from JSON, how they copy, and how a camera turns film
 * size, focal length and clip planes into a projection matrix. Camera tests either call
 * prepareForFrame, which takes the film size from the composition and the focal length from the
 * loaded table, or use setters whose last argument asks for an immediate rebuild. The matrix is
 * then compared with a GLM reference worked out separately from the angle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <rapidjson/document.h>

#include "CompositionScene.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderNullLayer.h"
#include "TestEffects.h"

using namespace Orvanta::Core;
using CompositionTest::RecordingEffect;
using CompositionTest::Scene;

namespace {

// The ASSERT leaves only this helper: on malformed text the failure is recorded, loadFromJson is
// skipped and the calling test goes on with the layer as it was.
void load(RenderLayer* layer, const std::string& text, Config* config) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_FALSE(doc.HasParseError()) << text;
    layer->loadFromJson(doc, config);
}

// Full vertical angle, in degrees, of half the film height at distance f.
double referenceFov(double filmHeight, double focal) {
    // A film 1080 high at distance 1000 gives 2 * atan2(540, 1000), about 56.7 degrees.
    return 2 * std::atan2(filmHeight / 2, focal) * 180 / M_PI;
}

// The projection equals GLM's perspective of the same angle, aspect and
// planes, element by element relative to the element's size.
void expectPerspective(const Mat4& m, double fovDegrees, double aspect, double zNear, double zFar) {
    glm::dmat4 ref = glm::perspective(glm::radians(fovDegrees), aspect, zNear, zFar);
    // value_ptr exposes GLM's column-major storage, so an index-by-index match also requires Mat4
    // to hold its elements column by column.
    const double* r = glm::value_ptr(ref);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i], r[i], 1e-5 * std::max(1.0, std::fabs(r[i]))) << "element " << i;
    }
}

template <class Layer>
Layer* add(Scene& scene, RenderComp* comp = nullptr) {
    // Without a composition the layer goes to the scene's manager, which is itself one. The tests
    // never delete a layer added here, whereas copies that are not added are held in a unique_ptr.
    RenderComp* target = comp ? comp : scene.manager();
    Layer* layer = new Layer(target);
    target->addLayer(layer, false, GroupLayers);
    return layer;
}

}  // namespace

TEST(NullCameraLayerTest, KindsSurviveLoadingAndCopying) {
    Scene scene;
    RenderNullLayer* null = add<RenderNullLayer>(scene);
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    // The percent sign is replaced by each layer's id. The range is read as in-point and duration,
    // not as in and out: [5, 50] gives in-point 5 and duration 50.
    const std::string json =
        "{\"uuid\": \"%\", \"range\": [5, 50], \"enabled\": false, \"parent\": \"p\", \"ui_key\": \"k\"}";
    struct Case {
        RenderLayer* layer;
        const char* id;
        long type;
        bool isCamera;
    };
    for (const Case& c : {Case{null, "null-1", 0x400, false}, Case{camera, "camera-1", 0x404, true}}) {
        SCOPED_TRACE(c.id);
        std::string text = json;
        text.replace(text.find('%'), 1, c.id);
        load(c.layer, text, scene.config());
        EXPECT_EQ(c.layer->layerType(), c.type);
        EXPECT_EQ(c.layer->isCamera(), c.isCamera);
        EXPECT_FALSE(c.layer->layerHasContent());
        EXPECT_EQ(c.layer->layerID(), c.id);
        EXPECT_EQ(c.layer->uiKey(), "k");
        EXPECT_FALSE(c.layer->enabled());
        EXPECT_EQ(c.layer->linkedLayerID(), "p");
        EXPECT_EQ(c.layer->layerInPoint().frame(), 5);
        EXPECT_EQ(c.layer->layerDuration().frame(), 50);
    }
    std::unique_ptr<RenderNullLayer> nullCopy(new RenderNullLayer(*null));
    EXPECT_EQ(nullCopy->layerType(), 0x400);
    EXPECT_EQ(nullCopy->layerID(), "null-1");
    std::unique_ptr<RenderCameraLayer> cameraCopy(new RenderCameraLayer(*camera));
    EXPECT_EQ(cameraCopy->layerType(), 0x404);
    EXPECT_TRUE(cameraCopy->isCamera());

    // Kind bits set before construction are kept.
    null->setLayerType(0x10000, true);
    std::unique_ptr<RenderNullLayer> again(new RenderNullLayer(*null));
    EXPECT_EQ(again->layerType(), 0x10400);
}

TEST(NullCameraLayerTest, ANullLayerNeverRunsItsEffects) {
    Scene scene;
    RenderNullLayer* null = add<RenderNullLayer>(scene);
    auto* effect = new RecordingEffect(null);
    null->addEffect(effect);
    GLTexture input;
    // A non-zero id keeps the input from reading as OpenGL's null texture 0, so an idle effect
    // cannot be put down to an empty input.
    input.id = 5;
    null->draw(input, TimeUnit(3L, 25.0));
    null->drawSelf(input, TimeUnit(3L, 25.0));
    EXPECT_TRUE(effect->inputs.empty());
    EXPECT_EQ(effect->getDestination(), nullptr);
}

TEST(NullCameraLayerTest, TheFilmFollowsTheComposition) {
    Scene scene(1280, 720);
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    EXPECT_EQ(camera->getFilmWidth(), 1280);
    EXPECT_EQ(camera->getFilmHeight(), 720);
    EXPECT_FLOAT_EQ(camera->getAspect(), 1.7777778f);
    EXPECT_FLOAT_EQ(camera->getFov(), 45.0f);
    EXPECT_FLOAT_EQ(camera->getFocalLength(), 0.0f);
    EXPECT_FLOAT_EQ(camera->getNear(), 1.0f);
    EXPECT_FLOAT_EQ(camera->getFar(), 200000.0f);
    expectPerspective(camera->getProjectionMatrix(), 45, 1280.0 / 720.0, 1, 200000);

    // A composition of another size: the film follows at the next frame,
    // the focal length stays.
    RenderComp* comp = scene.addComp("Square");
    comp->setWidth(600);
    comp->setHeight(400);
    RenderCameraLayer* inner = add<RenderCameraLayer>(scene, comp);
    EXPECT_EQ(inner->getFilmWidth(), 600);
    // On the 600 by 400 film this gives 2 * atan2(200, 700), about 31.9 degrees.
    inner->setFocalLength(700, true);
    comp->setWidth(300);
    comp->setHeight(600);
    // With an empty focal table there is no length to apply, so the frame takes over film and
    // aspect but leaves the angle at 31.9 degrees. Recomputing it for height 600 would give about
    // 46.4.
    inner->prepareForFrame(TimeUnit(0L, 25.0));
    EXPECT_EQ(inner->getFilmWidth(), 300);
    EXPECT_EQ(inner->getFilmHeight(), 600);
    EXPECT_FLOAT_EQ(inner->getAspect(), 0.5f);
    EXPECT_FLOAT_EQ(inner->getFocalLength(), 700.0f);
    // The angle was that of the old film height.
    EXPECT_NEAR(inner->getFov(), referenceFov(400, 700), 1e-3);
    expectPerspective(inner->getProjectionMatrix(), referenceFov(400, 700), 0.5, 1, 200000);
}

TEST(NullCameraLayerTest, AFocalLengthGivesTheFieldOfView) {
    Scene scene(1920, 1080);
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    load(camera, "{\"focal\": 1000}", scene.config());
    ASSERT_EQ(camera->focalTable().size(), 1u);
    const double fov = referenceFov(1080, 1000);
    EXPECT_NEAR(fov, 56.7, 0.05);
    for (long frame : {0L, 7L, 100L, -3L}) {
        SCOPED_TRACE(frame);
        camera->prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_FLOAT_EQ(camera->getFocalLength(), 1000.0f);
        EXPECT_NEAR(camera->getFov(), fov, 1e-4);
        expectPerspective(camera->getProjectionMatrix(), fov, 1920.0 / 1080.0, 1, 200000);
    }
    // Loading again appends.
    load(camera, "{\"focal\": 500.5}", scene.config());
    EXPECT_EQ(camera->focalTable().size(), 2u);

    // Half the angle is atan2(540, 0), or 90 degrees. No matrix is compared, because the tangent
    // of 90 degrees has no finite value.
    camera->setFocalLength(0, true);
    EXPECT_NEAR(camera->getFov(), 180.0, 1e-4);
}

TEST(NullCameraLayerTest, AFocalDataFileGivesOneLengthPerFrame) {
    Scene scene(1920, 1080);
    scene.writeData("focal.json", "[800, 900]");
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    load(camera, "{\"focal\": \"focal.json\"}", scene.config());
    ASSERT_EQ(camera->focalTable().size(), 2u);
    struct Case {
        long frame;
        float focal;
    };
    // Frames past the end take the last entry, and so does -1, which does not fall back on the
    // first. Going back to frame 0 at the end shows that the lookup is not stuck on an earlier
    // frame's entry.
    for (const Case& c : {Case{0, 800}, Case{1, 900}, Case{5, 900}, Case{-1, 900}, Case{0, 800}}) {
        SCOPED_TRACE(c.frame);
        camera->prepareForFrame(TimeUnit(c.frame, 25.0));
        EXPECT_FLOAT_EQ(camera->getFocalLength(), c.focal);
        EXPECT_NEAR(camera->getFov(), referenceFov(1080, c.focal), 1e-4);
        expectPerspective(camera->getProjectionMatrix(), referenceFov(1080, c.focal), 1920.0 / 1080.0, 1,
                          200000);
    }
    load(camera, "{\"focal\": \"focal.json\"}", scene.config());
    EXPECT_EQ(camera->focalTable().size(), 4u);
}

TEST(NullCameraLayerTest, FocalValuesThatAreNotATableAddNothing) {
    Scene scene;
    scene.writeData("object.json", "{\"focal\": [1, 2]}");
    scene.writeData("broken.json", "[800, ");
    // A table has to come from a file holding a plain array; inline only a single number counts,
    // so even [1000] is ignored.
    for (const char* focal : {"\"object.json\"", "\"broken.json\"", "\"missing.json\"", "\"../focal.json\"",
                              "\"/etc/hostname\"", "[1000]", "true", "null"}) {
        SCOPED_TRACE(focal);
        // Loads append to the table, so each value gets a fresh camera and its result cannot mix
        // with an earlier one.
        RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
        load(camera, std::string("{\"focal\": ") + focal + "}", scene.config());
        EXPECT_TRUE(camera->focalTable().empty());
        camera->prepareForFrame(TimeUnit(0L, 25.0));
        // Here a focal length of 0 means that none was applied and the angle keeps its default of
        // 45, unlike an explicit setFocalLength(0, true), which opens the angle to 180.
        EXPECT_FLOAT_EQ(camera->getFocalLength(), 0.0f);
        EXPECT_FLOAT_EQ(camera->getFov(), 45.0f);
    }
}

TEST(NullCameraLayerTest, SettersRebuildTheProjectionOnlyOnChange) {
    Scene scene(1920, 1080);
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    // A film change without update leaves the projection as it was.
    camera->setFilmSize(100, 100, false);
    // setFilmSize has already stored aspect 1 (100 / 100), but the matrix is still 16:9. The next
    // three setters repeat stored values, so although they ask for an update none may rebuild; a
    // rebuild would bring in the pending aspect and change the matrix.
    const Mat4 stale = camera->getProjectionMatrix();
    expectPerspective(stale, 45, 1920.0 / 1080.0, 1, 200000);
    camera->setNearFar(1, 200000, true);
    EXPECT_EQ(camera->getProjectionMatrix(), stale);
    camera->setAspect(1.0f, true);
    EXPECT_EQ(camera->getProjectionMatrix(), stale);
    camera->setFov(45, true);
    EXPECT_EQ(camera->getProjectionMatrix(), stale);

    camera->setNearFar(2, 500, true);
    expectPerspective(camera->getProjectionMatrix(), 45, 1.0, 2, 500);

    // The inverse of setFocalLength.
    camera->setFov(60, true);
    // Half the film height is 50 and half the angle 30 degrees, so the length is 50 / tan(30
    // degrees), about 86.6.
    EXPECT_NEAR(camera->getFocalLength(), 50 / std::tan(M_PI / 6), 1e-3);
    expectPerspective(camera->getProjectionMatrix(), 60, 1.0, 2, 500);
    camera->setAspect(2.0f, false);
    expectPerspective(camera->getProjectionMatrix(), 60, 1.0, 2, 500);
    camera->updateProjectionMatrix();
    expectPerspective(camera->getProjectionMatrix(), 60, 2.0, 2, 500);
}

TEST(NullCameraLayerTest, ACopyStartsWithoutFocalLengthUntilItsFirstFrame) {
    Scene scene(1920, 1080);
    scene.writeData("focal.json", "[800, 900]");
    RenderCameraLayer* camera = add<RenderCameraLayer>(scene);
    load(camera, "{\"focal\": \"focal.json\"}", scene.config());
    camera->setNearFar(5, 1000, true);
    camera->prepareForFrame(TimeUnit(1L, 25.0));
    ASSERT_FLOAT_EQ(camera->getFocalLength(), 900.0f);

    // The copy takes over the table, planes, film, angle and matrix, but its focal length restarts
    // at 0. Until prepareForFrame looks one up, angle and length therefore disagree: the angle
    // still belongs to 900.
    std::unique_ptr<RenderCameraLayer> copy(new RenderCameraLayer(*camera));
    EXPECT_FLOAT_EQ(copy->getFocalLength(), 0.0f);
    EXPECT_FLOAT_EQ(copy->getFov(), camera->getFov());
    EXPECT_FLOAT_EQ(copy->getNear(), 5.0f);
    EXPECT_FLOAT_EQ(copy->getFar(), 1000.0f);
    EXPECT_EQ(copy->getFilmWidth(), 1920);
    EXPECT_EQ(copy->focalTable(), camera->focalTable());
    EXPECT_EQ(copy->getProjectionMatrix(), camera->getProjectionMatrix());
    copy->prepareForFrame(TimeUnit(0L, 25.0));
    EXPECT_FLOAT_EQ(copy->getFocalLength(), 800.0f);
    expectPerspective(copy->getProjectionMatrix(), referenceFov(1080, 800), 1920.0 / 1080.0, 5, 1000);
}

TEST(NullCameraLayerTest, ACameraWithoutACompositionKeepsTheDefaultFilm) {
    // No composition means no size to follow, so film and projection must come from the camera's
    // own 1920 by 1080.
    RenderCameraLayer camera(nullptr);
    EXPECT_EQ(camera.getFilmWidth(), 1920);
    EXPECT_EQ(camera.getFilmHeight(), 1080);
    expectPerspective(camera.getProjectionMatrix(), 45, 1920.0 / 1080.0, 1, 200000);
}
