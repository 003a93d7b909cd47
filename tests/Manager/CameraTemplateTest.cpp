// Camera templates: the timing rules of the camera block, the settings and
// the effects they put on the camera layers, and templates whose
// placeholder layers show the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Effects/Face/FaceBeauty.h"
#include "Effects/Face/FaceReshape.h"
#include "Effects/Face/FaceTouch.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Manager/CameraTemplateManager.h"
#include "Manager/RenderContext.h"
#include "ManagerFixtures.h"
#include "Media/AVSource.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "support/FaceLandmarkHost.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"
#include "support/TestUtil.h"
#include "Template/CameraTemplateData.h"
#include "Template/Config.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

// One row of a timing table: the camera frame asked for and the frame of the camera composition
// expected to be shown for it.
struct Frame {
    long asked;
    long shown;
};

// Reports a 32x24 picture and reads nothing.
class FixedProvider : public BaseVideoSourceProvider {
public:
    // The tests work out scales and anchors from this size: in a 64 x 48 composition both ratios,
    // 64/32 and 48/24, are 2, and half of the width gives the anchor x 16.
    FixedProvider() {
        mMetadata.valid = true;
        mMetadata.width = 32;
        mMetadata.height = 24;
        mMetadata.frameRate = 25;
        mMetadata.colorFormat = kColorFormatRGBA;
    }
    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mPath; }
    // Both read methods report failure and there is no frame data, so this provider suits the
    // tests that look at layers, sources and settings without drawing. Tests that compare pixels
    // decode a real clip instead.
    bool readNextFrame(RenderManager*) override { return false; }
    bool updateTextureWithCurrentFrameData(RenderManager*, GLTexture*) override { return false; }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    ColorFormat outputColorFormat() override { return kColorFormatRGBA; }

private:
    std::string mPath;
};

// The host is 64 x 48 at 25 fps, with one solid layer over its 200 frames. The scale and position
// expected of the raw camera follow from this size.
std::string hostText() {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [{"type": 4, "key": "solid",)"
           R"( "name": "#FF000000", "size": [64, 48]}], "comps": [{"name": "Main", "size": [64, 48],)"
           R"( "duration": 200, "layers": [{"type": 1, "uuid": "fill", "source": "solid", "range": [0, 200]}]}]})";
}

// A camera template whose main composition holds one placeholder layer of
// the camera key and a nested composition that is not listed.
std::string cameraText(const std::string& camera) {
    // The camera block is passed in as JSON text and pasted in unquoted, so it has to be a
    // complete object. Its camera_Key must be "cam" for the placeholder layer, whose source is
    // that asset, to be taken as a camera layer.
    return R"({"version": "2.0.0", "type": 256, "fps": 25, "main": "Cam", "camera": )" + camera +
           R"(, "assets": [{"type": 4, "key": "cam", "name": "#FFFFFFFF", "size": [32, 24]}],)"
           R"( "comps": [{"name": "Cam", "size": [64, 48], "duration": 100,)"
           R"( "layers": [{"type": 1, "uuid": "placeholder", "source": "cam", "range": [0, 100]}]}]})";
}

// The member order matters: host is built before context because the context's constructor takes
// its configuration. The provider is not attached here; each test calls setProvider itself, which
// lets a test check what happens before there is a camera.
struct Scene {
    Scene() : host(hostText()), context(host.config(), false, 0, -1) {}
    CameraTemplateManager* camera() { return context.cameraTemplateManager(); }
    TemplateFolder host;
    RenderContext context;
    FixedProvider provider;
};

bool hasEffect(RenderAVLayer* layer, const char* name) { return layer->getEffectByName(name) != nullptr; }

}  // namespace

// cameraFrame is called as a static function with the camera block, the frame asked for and the
// composition's length, so these rules need no context, provider or template.
TEST(CameraTiming, TheCameraBlockRules) {
    // Loop type 1 plays the composition, then holds its last frame for the interval. With length
    // 100 and interval 20 the period is 120: frames 100 to 119 show 99, 120 starts again at 0, and
    // 245 is 2 x 120 + 5, so it shows 5.
    CameraTemplateData hold;
    hold.loopType = 1;
    hold.interval = 20;
    for (const Frame& f : {Frame{0, 0}, Frame{50, 50}, Frame{99, 99}, Frame{100, 99}, Frame{119, 99},
                           Frame{120, 0}, Frame{245, 5}}) {
        EXPECT_EQ(CameraTemplateManager::cameraFrame(&hold, f.asked, 100), f.shown) << f.asked;
    }
    // Loop type 0 repeats the segment from startTime up to, but not including, endTime. Here that
    // is frames 10 to 29, 20 frames long, and loopNum counts the extra passes besides the normal
    // one.
    CameraTemplateData segments;
    segments.loopType = 0;
    segments.loop = false;
    segments.loopNum = 2;
    segments.startTime = 10;
    segments.endTime = 30;
    segments.interval = 0;
    // total = 2 x 20 + 50 = 90.
    for (const Frame& f : {Frame{5, 5}, Frame{35, 15}, Frame{80, 40}, Frame{95, 5}}) {
        EXPECT_EQ(CameraTemplateManager::cameraFrame(&segments, f.asked, 50), f.shown) << f.asked;
    }
    // With loop set the segment repeats without end and loopNum no longer counts. Frame 30 is back
    // at 10, and frame 55 gives 10 + 45 % 20 = 15, so the frames from 30 on are not reached.
    segments.loop = true;
    for (const Frame& f : {Frame{10, 10}, Frame{29, 29}, Frame{30, 10}, Frame{31, 11}, Frame{55, 15}}) {
        EXPECT_EQ(CameraTemplateManager::cameraFrame(&segments, f.asked, 50), f.shown) << f.asked;
    }
    // Without a camera block the composition simply repeats over its own length: 130 % 50 = 30.
    EXPECT_EQ(CameraTemplateManager::cameraFrame(nullptr, 130, 50), 30);
    // Periods of no length show frame 0 rather than dividing by zero.
    EXPECT_EQ(CameraTemplateManager::cameraFrame(nullptr, 7, 0), 0);
    // A length of 0 is tried with each branch in turn: loop type 1, the endless segment, and the
    // counted segment, whose start and end are left at their defaults.
    CameraTemplateData empty;
    empty.loopType = 1;
    EXPECT_EQ(CameraTemplateManager::cameraFrame(&empty, 7, 0), 0);
    empty.loopType = 0;
    empty.loop = true;
    EXPECT_EQ(CameraTemplateManager::cameraFrame(&empty, 7, 0), 0);
    empty.loop = false;
    EXPECT_EQ(CameraTemplateManager::cameraFrame(&empty, 7, 0), 0);
}

TEST(CameraSettings, OnlyChangesSetTheirBitAndTheEffectsFollow) {
    Scene scene;
    CameraTemplateManager* camera = scene.camera();
    // A null configuration is refused through the return value, and the manager stays usable
    // afterwards.
    EXPECT_FALSE(camera->setTemplate(nullptr, nullptr));
    EXPECT_EQ(camera->chromaKeySettings().similarity, 70u);
    EXPECT_EQ(camera->faceBeautySettings().whiten, 30);
    // The stored settings start out equal to default constructed ones, so handing in defaults is
    // no change and no group bit may be set. The setters compare values; a call alone does not
    // mark a group.
    camera->setChromaKeySettings(ChromaKeySettings());
    camera->setFaceBeautySettings(FaceBeautySettings());
    camera->setFaceBeautySettings2(FaceBeautySettings2());
    camera->setFaceReshapeSettings(FaceReshapeSettings());
    EXPECT_EQ(camera->changedGroups(), 0);

    camera->setProvider(&scene.provider);
    // The source key exists as soon as the provider is set, without waiting for
    // checkTemplateChange. The layers are another matter: they are looked at after that call.
    ASSERT_FALSE(camera->cameraSourceKey().empty());
    camera->checkTemplateChange();
    // Without a template the raw camera covers the frame.
    RenderAVLayer* holder = camera->holderLayer();
    EXPECT_TRUE(holder->enabled());
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    EXPECT_EQ(camera->cameraLayers()[0], holder);
    // The 32 x 24 picture is scaled by 2 to fill 64 x 48. Its anchor is its own centre, x 16, and
    // its position the centre of the frame, x 32.
    EXPECT_FLOAT_EQ(holder->getScale(0).x, 2);
    EXPECT_FLOAT_EQ(holder->getPosition(0).x, 32);
    EXPECT_FLOAT_EQ(holder->getAnchor(0).x, 16);
    EXPECT_FALSE(hasEffect(holder, "DN_Chroma_Key"));

    ChromaKeySettings key;
    key.enabled = true;
    key.similarity = 200;
    camera->setChromaKeySettings(key);
    // The setter records the change as a bit and leaves the layers alone; checkTemplateChange then
    // turns it into an effect on the camera layers. A changed setting is therefore visible on a
    // layer after that call, not before.
    EXPECT_EQ(camera->changedGroups() & CameraTemplateManager::ChromaKey, CameraTemplateManager::ChromaKey);
    camera->checkTemplateChange();
    // The lookup goes by effect name and the cast checks the type. The assertion must stop the
    // test on null because the pointer is used on the next line.
    auto* chroma = dynamic_cast<ChromaKeyEffect*>(holder->getEffectByName("DN_Chroma_Key"));
    ASSERT_NE(chroma, nullptr);
    EXPECT_FLOAT_EQ(chroma->settings().similarity, 200);
    // The same values again: nothing changes, the effect stays.
    camera->setChromaKeySettings(key);
    // The mask keeps the four low bits, so the check says nothing about other bits of the value.
    EXPECT_EQ(camera->changedGroups() & 15, 0);
    camera->checkTemplateChange();
    // Comparing pointers shows that the effect object was kept rather than removed and built anew
    // with equal values.
    EXPECT_EQ(holder->getEffectByName("DN_Chroma_Key"), chroma);
    key.enabled = false;
    camera->setChromaKeySettings(key);
    camera->checkTemplateChange();
    // Disabling removes the effect from the layer instead of leaving it there switched off, so the
    // pointer in chroma must not be used from here on.
    EXPECT_FALSE(hasEffect(holder, "DN_Chroma_Key"));

    // The names cross over: FaceBeautySettings drives the effect DN_Face_Touch, while
    // FaceBeautySettings2 drives DN_Face_Beauty. Three groups are changed before a single
    // checkTemplateChange, which has to apply them together.
    FaceBeautySettings touch;
    touch.enabled = true;
    touch.whiten = 60;
    touch.blurAmount = 12;
    camera->setFaceBeautySettings(touch);
    FaceBeautySettings2 beauty;
    beauty.enabled = true;
    beauty.adjustIntensity = 80;
    beauty.complexionIntensity = 20;
    camera->setFaceBeautySettings2(beauty);
    FaceReshapeSettings reshape;
    reshape.enabled = true;
    reshape.eyeEnlarge = 25;
    camera->setFaceReshapeSettings(reshape);
    camera->checkTemplateChange();
    auto* faceTouch = dynamic_cast<FaceTouch*>(holder->getEffectByName("DN_Face_Touch"));
    ASSERT_NE(faceTouch, nullptr);
    EXPECT_FLOAT_EQ(faceTouch->getWhiten(), 60);
    EXPECT_FLOAT_EQ(faceTouch->getBlurAmount(), 12);
    auto* faceBeauty = dynamic_cast<FaceBeauty*>(holder->getEffectByName("DN_Face_Beauty"));
    ASSERT_NE(faceBeauty, nullptr);
    EXPECT_EQ(faceBeauty->adjustIntensity(), 80u);
    EXPECT_EQ(faceBeauty->complexionIntensity(), 20u);
    EXPECT_TRUE(hasEffect(holder, "DN_Face_ReShape_Mediapipe"));
    // Turning one group off removes its own effect; the settings of the other two groups are not
    // handed in again.
    reshape.enabled = false;
    camera->setFaceReshapeSettings(reshape);
    camera->checkTemplateChange();
    EXPECT_FALSE(hasEffect(holder, "DN_Face_ReShape_Mediapipe"));
}

TEST(CameraTemplates, PlaceholderLayersShowTheCameraAndTheTemplateIsSwapped) {
    Scene scene;
    CameraTemplateManager* camera = scene.camera();
    // Length 100 with loop type 1 and interval 20 gives the same period of 120 as the hold case of
    // the timing test.
    TemplateFolder cam(cameraText(R"({"filling": 2, "loop_type": 1, "interval": 20, "camera_Key": "cam"})"));
    TemplateFolder normal(hostText());
    // No provider yet.
    int ready = 0;
    // Without a provider the template is refused. Both callbacks count in the same variable, so
    // the value 1 expected further down also proves that this refused call did not leave its
    // callback behind.
    EXPECT_FALSE(camera->setTemplate(cam.config(), [&]() { ++ready; }));
    camera->setProvider(&scene.provider);
    // A loaded configuration of type 1 is refused even with a provider present; the camera
    // template accepted next has type 256.
    EXPECT_FALSE(camera->setTemplate(normal.config(), nullptr));
    ASSERT_TRUE(camera->setTemplate(cam.config(), [&]() { ++ready; }));
    // setTemplate has only queued the template at this point. Its composition joins the context in
    // checkTemplateChange, so the count taken here is still the one without it, and the later
    // check expects exactly one more.
    const size_t compsBefore = scene.context.allComps().size();
    camera->checkTemplateChange();
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    RenderAVLayer* placeholder = camera->cameraLayers()[0];
    // With a template the camera moves from the holder layer to the placeholder, which now takes
    // its picture from the camera source instead of the white solid. The holder stays enabled,
    // since it is what shows the template's main composition in the host.
    EXPECT_NE(placeholder, camera->holderLayer());
    EXPECT_EQ(placeholder->sourceID(), camera->cameraSourceKey());
    // Fit 2: the smaller ratio, 64/32 and 48/24 are both 2.
    EXPECT_FLOAT_EQ(placeholder->getScale(0).x, 2);
    EXPECT_TRUE(camera->holderLayer()->enabled());
    EXPECT_EQ(scene.context.allComps().size(), compsBefore + 1);

    // The main composition follows the camera block.
    RenderComp* main = placeholder->parentComp();
    ASSERT_NE(main, nullptr);
    // These are the hold rules of cameraFrame seen through a real composition: 110 lies in the
    // interval and shows 99, and 120 starts the next period at 0. Both templates run at 25 fps, so
    // frame numbers need no conversion.
    for (const Frame& f : {Frame{50, 50}, Frame{110, 99}, Frame{120, 0}}) {
        EXPECT_TRUE(main->setCurrentCompTime(TimeUnit(f.asked, 25.0)));
        EXPECT_EQ(main->currentLocalTime().frame(false), f.shown) << f.asked;
    }

    ChromaKeySettings key;
    key.enabled = true;
    camera->setChromaKeySettings(key);
    camera->checkTemplateChange();
    // The settings belong to the manager, not to a layer, and are put on whichever layers
    // currently show the camera. With a template that is the placeholder.
    EXPECT_TRUE(hasEffect(placeholder, "DN_Chroma_Key"));

    // An unusable argument removes the template at the next frame.
    EXPECT_FALSE(camera->setTemplate(nullptr, nullptr));
    camera->checkTemplateChange();
    EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    // Then the raw camera, with the stored settings.
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    EXPECT_EQ(camera->cameraLayers()[0], camera->holderLayer());
    // The chroma key was set while the template was showing and is not set again, so finding it
    // here proves that a template swap reapplies the stored settings to the new camera layer.
    EXPECT_TRUE(hasEffect(camera->holderLayer(), "DN_Chroma_Key"));
}

TEST(CameraTemplates, OnlyALoadedConfigurationIsTaken) {
    // A camera template that failed its validity checks is refused and the
    // current template goes at the next frame, even though its text is kept.
    const std::string good = cameraText(R"({"camera_Key": "cam"})");
    // Replaces the first match only. A piece that is not in the text makes std::string::replace
    // throw, so a later change to cameraText cannot quietly leave a "broken" text intact. The size
    // is searched together with the duration key, which ties the match to the composition.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string broken[] = {
        replaced(R"("fps": 25)", R"("fps": 0)"),
        replaced(R"("fps": 25)", R"("fps": -25)"),
        // The main composition without a size: a zero size.
        replaced(R"("size": [64, 48], "duration")", R"("duration")"),
    };
    for (const std::string& text : broken) {
        // Each text gets its own scene, so a template or callback left by one case cannot affect
        // the next.
        Scene scene;
        CameraTemplateManager* camera = scene.camera();
        camera->setProvider(&scene.provider);
        TemplateFolder cam(good);
        const size_t compsBefore = scene.context.allComps().size();
        ASSERT_TRUE(camera->setTemplate(cam.config(), nullptr));
        camera->checkTemplateChange();
        // Establishes that a valid template is really in place; otherwise its removal below would
        // prove nothing.
        ASSERT_EQ(scene.context.allComps().size(), compsBefore + 1);

        TemplateFolder invalid(text);
        // These two checks fix the precondition: the configuration is invalid although its text is
        // there. The refusal therefore has to come from the validity flag and not from missing
        // text.
        ASSERT_FALSE(invalid.config()->mValid) << text;
        ASSERT_FALSE(invalid.config()->configContent().empty()) << text;
        int ready = 0;
        // The refusal has two effects: the new callback is dropped, and the template now showing
        // is marked for removal, which checkTemplateChange carries out.
        EXPECT_FALSE(camera->setTemplate(invalid.config(), [&]() { ++ready; })) << text;
        camera->checkTemplateChange();
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(scene.context.allComps().size(), compsBefore) << text;
        ASSERT_EQ(camera->cameraLayers().size(), 1u);
        EXPECT_EQ(camera->cameraLayers()[0], camera->holderLayer());

        // It also drops a template still pending.
        ASSERT_TRUE(camera->setTemplate(cam.config(), [&]() { ++ready; }));
        EXPECT_FALSE(camera->setTemplate(invalid.config(), nullptr));
        camera->checkTemplateChange();
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    }
}

namespace {

class CameraDrawing : public TestUtil::GLTestFixture {};

// A host template of 64 x 48 without layers.
const char* const kEmptyHost = R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [],)"
                               R"( "comps": [{"name": "Main", "size": [64, 48], "duration": 50, "layers": []}]})";

// An H.264 clip of the lavfi source, or of two sources side by side; "" when
// ffmpeg fails.
std::string cameraClip(const TestUtil::TempDir& dir, const std::string& left, const std::string& right) {
    const std::string clip = dir.path() + "/camera.mp4";
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", left};
    if (!right.empty()) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", right, "-filter_complex", "hstack"});
    }
    argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
    const TestUtil::ChildResult made = TestUtil::runCommand(argv);
    // A function that returns a value cannot use ASSERT, so a failed run is recorded here and the
    // caller stops the test when it gets the empty path.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.exitCode == 0 ? clip : std::string();
}

// RGBA at a point of the frame, rows counted from the top.
std::vector<uint8_t> pixelAt(RenderContext& context, long frame, int x, int y) {
    context.setCurrentCompTime(TimeUnit(frame, 25.0));
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    // OpenGL counts rows from the bottom, so row 24 from the top is read as 48 - 1 - 24 = 23. The
    // height is fixed at 48 and fits hosts of that height only.
    std::vector<uint8_t> pixel = TestUtil::readPixelsRGBA(x, 48 - 1 - y, 1, 1);
    context.endReadContent();
    return pixel;
}

}  // namespace

// The left half of the clip is green, the right half red; chroma key takes
// the green out of the drawn frame and leaves the red.
TEST_F(CameraDrawing, ChromaKeyMakesTheGreenOfTheCameraTransparent) {
    TestUtil::TempDir dir("orvanta-camera");
    const std::string clip = cameraClip(dir, "color=c=0x00FF00:s=16x24:r=25:d=1", "color=c=0xFF0000:s=16x24:r=25:d=1");
    ASSERT_FALSE(clip.empty());
    TemplateFolder host(kEmptyHost);
    RenderContext context(host.config(), false, 0, -1);
    // The local variable named context hides the fixture's method of the same name, hence the
    // explicit this. The provider is given the same GL context as the renderer.
    context.setGLContext(this->context());
    VideoSourceProvider provider(clip, this->context());
    ASSERT_TRUE(provider.isValid());
    CameraTemplateManager* camera = context.cameraTemplateManager();
    camera->setProvider(&provider);

    // The clip is scaled by 2, so its green half covers x 0 to 31 and its red half 32 to 63. The
    // points at 12 and 52 lie well inside each, away from the seam where scaling and chroma
    // subsampling mix the colours. This first frame, without the key, is the reference.
    std::vector<uint8_t> left = pixelAt(context, 0, 12, 24);
    std::vector<uint8_t> right = pixelAt(context, 0, 52, 24);
    EXPECT_GT(left[1], 200);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(right[0], 200);

    ChromaKeySettings key;
    key.enabled = true;
    camera->setChromaKeySettings(key);
    // Several frames are drawn so that the key is seen to hold as the clip moves on, not just on
    // the frame where the effect is added.
    for (long frame = 1; frame < 4; ++frame) {
        left = pixelAt(context, frame, 12, 24);
        right = pixelAt(context, frame, 52, 24);
        // The green is gone: the white behind the camera shows.
        EXPECT_GT(left[0], 200) << frame;
        EXPECT_GT(left[2], 200) << frame;
        EXPECT_GT(right[0], 200) << frame;
        EXPECT_GT(right[3], 200) << frame;
    }
    key.enabled = false;
    camera->setChromaKeySettings(key);
    left = pixelAt(context, 4, 12, 24);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(left[1], 200);
    // The provider was declared after the context and is destroyed before it, so the manager has
    // to let go of it while it still exists.
    camera->setProvider(nullptr);
}

// A camera template draws the camera picture in its placeholder layer.
TEST_F(CameraDrawing, ACameraTemplateDrawsTheCameraInItsPlaceholder) {
    TestUtil::TempDir dir("orvanta-camera");
    const std::string clip = cameraClip(dir, "color=c=0x00FF00:s=16x24:r=25:d=1", "color=c=0xFF0000:s=16x24:r=25:d=1");
    ASSERT_FALSE(clip.empty());
    TemplateFolder host(kEmptyHost);
    TemplateFolder cam(cameraText(R"({"filling": 2, "loop_type": 1, "camera_Key": "cam"})"));
    RenderContext context(host.config(), false, 0, -1);
    context.setGLContext(this->context());
    VideoSourceProvider provider(clip, this->context());
    ASSERT_TRUE(provider.isValid());
    CameraTemplateManager* camera = context.cameraTemplateManager();
    camera->setProvider(&provider);
    ASSERT_TRUE(camera->setTemplate(cam.config(), nullptr));
    // The placeholder's own asset is white, which would also pass the high limits. The upper
    // limits on the other channel are what prove that the camera is drawn in its place.
    for (long frame = 0; frame < 3; ++frame) {
        const std::vector<uint8_t> left = pixelAt(context, frame, 12, 24);
        const std::vector<uint8_t> right = pixelAt(context, frame, 52, 24);
        EXPECT_GT(left[1], 200) << frame;
        EXPECT_LT(left[0], 60) << frame;
        EXPECT_GT(right[0], 200) << frame;
        EXPECT_LT(right[1], 60) << frame;
    }
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    EXPECT_NE(camera->cameraLayers()[0], camera->holderLayer());
    camera->setProvider(nullptr);
}

TEST(CameraSettings, FaceReshapeStrengthsReadBack) {
    Scene scene;
    CameraTemplateManager* camera = scene.camera();
    camera->setProvider(&scene.provider);
    FaceReshapeSettings reshape;
    reshape.enabled = true;
    // The eight values lead to eight different strengths, so two fields mixed up on the way to the
    // effect would be noticed. Negative values are included to show that the sign is kept: a chin
    // change of -20 gives -0.4.
    reshape.faceShave = 10;
    reshape.eyeEnlarge = 25;
    reshape.chinChange = -20;
    reshape.faceSlim = 40;
    reshape.mouthAdjust = 30;
    reshape.noseAdjust = 5;
    reshape.noseWidth = 15;
    reshape.foreHead = -50;
    camera->setFaceReshapeSettings(reshape);
    camera->checkTemplateChange();
    auto* effect = dynamic_cast<FaceReshape*>(camera->holderLayer()->getEffectByName("DN_Face_ReShape_Mediapipe"));
    ASSERT_NE(effect, nullptr);
    // value / 50, the mouth / 100 and the nose width / -50.
    EXPECT_FLOAT_EQ(effect->faceShaveStrength(), 0.2f);
    EXPECT_FLOAT_EQ(effect->eyeEnlargeStrength(), 0.5f);
    EXPECT_FLOAT_EQ(effect->chinChangeStrength(), -0.4f);
    EXPECT_FLOAT_EQ(effect->faceSlimStrength(), 0.8f);
    EXPECT_FLOAT_EQ(effect->mouthAdjustStrength(), 0.3f);
    EXPECT_FLOAT_EQ(effect->noseAdjustStrength(), 0.1f);
    EXPECT_FLOAT_EQ(effect->noseWidthStrength(), -0.3f);
    EXPECT_FLOAT_EQ(effect->foreHeadStrength(), -1.0f);
}

namespace {

// A camera template whose main composition of 96 x 48 holds one placeholder
// layer; the 32 x 24 camera gives rw 3 and rh 2.
std::string wideCameraText(int filling, int start = 0) {
    return R"({"version": "2.0.0", "type": 256, "fps": 25, "main": "Cam", "camera": {"filling": )" +
           std::to_string(filling) +
           R"(, "loop_type": 1, "camera_Key": "cam"}, "assets": [{"type": 4, "key": "cam", "name": "#FFFFFFFF",)"
           R"( "size": [32, 24]}], "comps": [{"name": "Cam", "size": [96, 48], "duration": 100,)"
           R"( "layers": [{"type": 1, "uuid": "placeholder", "source": "cam", "range": [)" + std::to_string(start) +
           R"(, 90]}]}]})";
}

}  // namespace

TEST(CameraTemplates, BlurredFillTypesLayABackdropUnderTheCamera) {
    struct Row {
        int filling;
        float scale;
        bool backdrop;
    };
    // Types 1, 4 and 6 add a backdrop. Type 4 does so even though its camera layer already has the
    // larger scale 3, so a backdrop does not depend on free space being left. The scale given for
    // type 7 is not compared; that row checks that no backdrop appears.
    const Row rows[] = {{0, 3, false}, {1, 2, true}, {2, 2, false}, {3, 3, false},
                        {4, 3, true},  {5, 2, false}, {6, 2, true}, {7, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filling);
        Scene scene;
        CameraTemplateManager* camera = scene.camera();
        camera->setProvider(&scene.provider);
        // A start other than 0 lets the timing comparisons below tell a backdrop that copies the
        // placeholder's timing from one left at a start of 0.
        TemplateFolder cam(wideCameraText(row.filling, 5));
        const size_t compsBefore = scene.context.allComps().size();
        ASSERT_TRUE(camera->setTemplate(cam.config(), nullptr));
        camera->checkTemplateChange();
        ASSERT_EQ(camera->cameraLayers().size(), 1u);
        RenderAVLayer* placeholder = camera->cameraLayers()[0];
        // The configuration's text is not kept; its camera block is.
        ASSERT_NE(camera->currentTemplate(), nullptr);
        EXPECT_TRUE(camera->currentTemplate()->configContent().empty());
        ASSERT_NE(camera->currentTemplate()->cameraTemplateData(), nullptr);
        // The main comp's source has the size the comp loaded.
        AVSource* shown = scene.context.source(camera->holderLayer()->sourceID());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->width(false), 96);
        EXPECT_EQ(shown->height(false), 48);
        if (row.filling <= 6) {
            EXPECT_FLOAT_EQ(placeholder->getScale(0).x, row.scale);
        }
        RenderComp* main = placeholder->parentComp();
        ASSERT_NE(main, nullptr);
        // This has to be an assertion, because the first backdrop is read right after it.
        ASSERT_EQ(camera->cameraBackdrops().size(), row.backdrop ? 1u : 0u);
        EXPECT_EQ(main->layers().size(), row.backdrop ? 2u : 1u);
        if (row.backdrop) {
            RenderAVLayer* backdrop = camera->cameraBackdrops()[0];
            // The backdrop goes in at index 0, ahead of the placeholder, which places it under the
            // camera picture.
            EXPECT_EQ(main->layers()[0], backdrop);
            EXPECT_EQ(backdrop->sourceID(), camera->cameraSourceKey());
            // The backdrop uses the larger ratio, 3, for every type that has one, whatever the
            // scale of the camera layer. It is centred: anchor 16 is half of 32 and position 48
            // half of 96.
            EXPECT_FLOAT_EQ(backdrop->getScale(0).x, 3);
            EXPECT_FLOAT_EQ(backdrop->getAnchor(0).x, 16);
            EXPECT_FLOAT_EQ(backdrop->getPosition(0).x, 48);
            EXPECT_EQ(backdrop->layerStartTime().frame(false), placeholder->layerStartTime().frame(false));
            EXPECT_EQ(backdrop->layerInPoint().frame(false), placeholder->layerInPoint().frame(false));
            EXPECT_EQ(backdrop->layerDuration().frame(false), placeholder->layerDuration().frame(false));
            EXPECT_NE(backdrop->getEffectByName("DN_Gaussian_Blur"), nullptr);
            // A new provider: the backdrop follows the camera layer.
            FixedProvider other;
            camera->setProvider(&other);
            EXPECT_EQ(backdrop->sourceID(), camera->cameraSourceKey());
            EXPECT_NE(backdrop->layerSource(), nullptr);
            // The first provider must be put back before this block ends, because the other one is
            // destroyed there and the manager would be left pointing at it.
            camera->setProvider(&scene.provider);
        }
        EXPECT_FALSE(camera->setTemplate(nullptr, nullptr));
        camera->checkTemplateChange();
        // Removing the template must also clear the list of backdrops, as its composition, which
        // holds those layers, leaves the context.
        EXPECT_TRUE(camera->cameraBackdrops().empty());
        EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    }
}

// Fill type 1 lays the camera picture blurred over the slot's free width:
// left of the fitted picture a red stripe of the clip meets its green with a
// soft edge, where fill type 0 (the same scale, no blur) shows it sharp and
// fill type 2 leaves the white behind the camera; the picture itself is the
// same with and without backdrop.
TEST_F(CameraDrawing, TheBackdropIsTheCameraBlurred) {
    TestUtil::TempDir dir("orvanta-camera");
    // Camera column c lies at x = 3c in the backdrop (red up to x 12), the
    // picture from x 16 on.
    const std::string clip = cameraClip(dir, "color=c=0xFF0000:s=4x24:r=25:d=1", "color=c=0x00FF00:s=28x24:r=25:d=1");
    ASSERT_FALSE(clip.empty());
    TemplateFolder host(kEmptyHost);
    // Builds a new context, template and provider for each fill type, so the three rows differ in
    // nothing but that type. The checks inside are EXPECT because the lambda returns a value.
    auto row = [&](int filling) {
        TemplateFolder cam(wideCameraText(filling));
        RenderContext context(host.config(), false, 0, -1);
        context.setGLContext(this->context());
        VideoSourceProvider provider(clip, this->context());
        EXPECT_TRUE(provider.isValid());
        CameraTemplateManager* camera = context.cameraTemplateManager();
        camera->setProvider(&provider);
        EXPECT_TRUE(camera->setTemplate(cam.config(), nullptr));
        context.setCurrentCompTime(TimeUnit(1, 25.0));
        context.draw(GLTexture{0, false});
        context.beginReadContent();
        // The clip consists of upright stripes, so the rows look alike and no flip is needed. The
        // 64 pixels cover the free strip, x 0 to 15, and the picture from (96 - 64) / 2 = 16
        // onwards.
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 24, 64, 1);
        context.endReadContent();
        camera->setProvider(nullptr);
        return pixels;
    };
    const std::vector<uint8_t> sharp = row(0);
    const std::vector<uint8_t> blurred = row(1);
    const std::vector<uint8_t> plain = row(2);
    ASSERT_EQ(sharp.size(), 64u * 4);
    ASSERT_EQ(blurred.size(), sharp.size());
    ASSERT_EQ(plain.size(), sharp.size());
    // Columns left of the picture whose red share is well between red and
    // green.
    auto mixed = [](const std::vector<uint8_t>& p) {
        int n = 0;
        for (int x = 0; x < 16; ++x) {
            const float r = p[x * 4];
            const float g = p[x * 4 + 1];
            const float share = r + g > 0 ? r / (r + g) : 0;
            n += share > 0.15f && share < 0.85f ? 1 : 0;
        }
        return n;
    };
    // In the sharp row the stripe is 4 x 3 = 12 columns wide, so x 4 is red and x 15 green. Up to
    // two blended columns are allowed for the edge itself, against at least ten of the sixteen
    // once blurred.
    EXPECT_GT(sharp[4 * 4], 200);
    EXPECT_LT(sharp[4 * 4 + 1], 60);
    EXPECT_GT(sharp[15 * 4 + 1], 200);
    EXPECT_LE(mixed(sharp), 2);
    EXPECT_GE(mixed(blurred), 10);
    // Green spreads into the stripe and red right of its edge.
    EXPECT_GT(blurred[4 * 4 + 1], sharp[4 * 4 + 1] + 30);
    EXPECT_GT(blurred[15 * 4], sharp[15 * 4] + 30);
    // Blue separates the cases: neither stripe contains any, so a low value means that the
    // backdrop covers the strip, while the high value of fill type 2 is the white showing through.
    for (int x = 0; x < 16; ++x) {
        EXPECT_LT(blurred[x * 4 + 2], 40) << x;
        EXPECT_GT(plain[x * 4 + 2], 200) << x;
    }
    // The picture lies over the backdrop unchanged.
    int pictureDiff = 0;
    // The comparison starts two columns inside the picture, leaving out its edge, where what lies
    // behind could mix in. The limit of 3 allows for rounding.
    for (int x = 18; x < 64; ++x) {
        for (int c = 0; c < 3; ++c) {
            pictureDiff = std::max(pictureDiff, std::abs(int(blurred[x * 4 + c]) - int(plain[x * 4 + c])));
        }
    }
    EXPECT_LE(pictureDiff, 3);
}

// Face reshape on the raw camera through the host's landmark table: the
// eyes of the face the host reports are enlarged in the drawn frame, the
// corners far from the face stay as they were.
TEST_F(CameraDrawing, FaceReshapeWarpsTheFaceTheHostReports) {
    TestUtil::TempDir dir("orvanta-camera");
    // A detailed test picture is used because a warp would not show in a plain colour. It has the
    // size of the frame, 64 x 48, so the landmarks can be given in frame coordinates: the face is
    // centred at 32, 24 and its width of 40 spans x 12 to 52.
    const std::string clip = cameraClip(dir, "testsrc=s=64x48:r=25:d=1", "");
    ASSERT_FALSE(clip.empty());
    TemplateFolder host(kEmptyHost);
    RenderContext context(host.config(), false, 0, -1);
    context.setGLContext(this->context());
    VideoSourceProvider provider(clip, this->context());
    ASSERT_TRUE(provider.isValid());
    CameraTemplateManager* camera = context.cameraTemplateManager();
    camera->setProvider(&provider);
    TestUtil::FaceLandmarkHost faces;
    TestUtil::FacePlacement placement;
    placement.centerX = 32;
    placement.centerY = 24;
    placement.width = 40;
    faces.setFaces({TestUtil::FaceLandmarkHost::face468(placement)}, 64, 48);

    auto frame = [&](long index) {
        context.setCurrentCompTime(TimeUnit(index, 25.0));
        context.draw(GLTexture{0, false});
        context.beginReadContent();
        std::vector<uint8_t> pixels = TestUtil::readPixelsRGBA(0, 0, 64, 48);
        context.endReadContent();
        return pixels;
    };
    // The same frame index is drawn before, during and after the reshape, so a difference comes
    // from the effect and not from the moving test picture.
    const std::vector<uint8_t> plain = frame(2);
    // The host attaches its graph once the camera shows (the first frame
    // releases the graph of a source without face reshape).
    AVSource* source = context.source(camera->cameraSourceKey());
    ASSERT_NE(source, nullptr);
    source->setFaceLandmarkGraph(faces.graph());
    FaceReshapeSettings reshape;
    reshape.enabled = true;
    // By the rule value / 50 this is a strength of 1, strong enough for a clear difference.
    reshape.eyeEnlarge = 50;
    camera->setFaceReshapeSettings(reshape);
    const std::vector<uint8_t> warped = frame(2);
    // Shows that the effect really asked the host for landmarks; without this a changed picture
    // alone would not prove where the face came from.
    EXPECT_GT(faces.landmarkCalls(), 0);
    ASSERT_EQ(warped.size(), plain.size());
    int nearFace = 0;
    int corners = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Byte offset of the pixel in tightly packed rows of 64 RGBA pixels; d is then the
            // largest difference among its three colour channels, alpha left out.
            const size_t i = (static_cast<size_t>(y) * 64 + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                d = std::max(d, std::abs(int(warped[i + c]) - int(plain[i + c])));
            }
            // The corners are the four squares of 4 x 4 pixels, outside the face's span of x 12 to
            // 52. Everything else counts as near the face, where one strongly changed pixel is
            // enough.
            const bool corner = (x < 4 || x >= 60) && (y < 4 || y >= 44);
            if (corner) {
                corners = std::max(corners, d);
            } else {
                nearFace = std::max(nearFace, d);
            }
        }
    }
    EXPECT_GT(nearFace, 20);
    EXPECT_LE(corners, 2);
    // Without the setting the frame is the plain one again.
    reshape.enabled = false;
    camera->setFaceReshapeSettings(reshape);
    EXPECT_LE(TestUtil::maxDifference(frame(2), plain), 2);
    // Drawing with the reshape off releases the graph from the source, so a host that turns the
    // effect on again has to attach its graph once more.
    EXPECT_EQ(source->faceLandmarkGraph(), 0);
    camera->setProvider(nullptr);
}
