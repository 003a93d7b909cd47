// Camera templates: the timing rules of the camera block, the settings and
// the effects they put on the camera layers, and templates whose
// placeholder layers show the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Effects/ChromaKeyEffect.h"
#include "Effects/FaceBeauty.h"
#include "Effects/FaceTouch.h"
#include "Manager/CameraTemplateManager.h"
#include "Manager/RenderContext.h"
#include "ManagerFixtures.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"
#include "Template/CameraTemplateData.h"
#include "Template/Config.h"

using namespace Orvanta::Core;
using ManagerTest::TemplateFolder;

namespace {

struct Frame {
    long asked;
    long shown;
};

// Reports a 32x24 picture and reads nothing.
class FixedProvider : public BaseVideoSourceProvider {
public:
    FixedProvider() {
        mMetadata.valid = true;
        mMetadata.width = 32;
        mMetadata.height = 24;
        mMetadata.frameRate = 25;
        mMetadata.colorFormat = kColorFormatRGBA;
    }
    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mPath; }
    bool readNextFrame(RenderManager*) override { return false; }
    bool updateTextureWithCurrentFrameData(RenderManager*, GLTexture*) override { return false; }
    unsigned char* getCurrentFrameData() override { return nullptr; }
    ColorFormat outputColorFormat() override { return kColorFormatRGBA; }

private:
    std::string mPath;
};

std::string hostText() {
    return R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [{"type": 4, "key": "solid",)"
           R"( "name": "#FF000000", "size": [64, 48]}], "comps": [{"name": "Main", "size": [64, 48],)"
           R"( "duration": 200, "layers": [{"type": 1, "uuid": "fill", "source": "solid", "range": [0, 200]}]}]})";
}

// A camera template whose main composition holds one placeholder layer of
// the camera key and a nested composition that is not listed.
std::string cameraText(const std::string& camera) {
    return R"({"version": "2.0.0", "type": 256, "fps": 25, "main": "Cam", "camera": )" + camera +
           R"(, "assets": [{"type": 4, "key": "cam", "name": "#FFFFFFFF", "size": [32, 24]}],)"
           R"( "comps": [{"name": "Cam", "size": [64, 48], "duration": 100,)"
           R"( "layers": [{"type": 1, "uuid": "placeholder", "source": "cam", "range": [0, 100]}]}]})";
}

struct Scene {
    Scene() : host(hostText()), context(host.config(), false, 0, -1) {}
    CameraTemplateManager* camera() { return context.cameraTemplateManager(); }
    TemplateFolder host;
    RenderContext context;
    FixedProvider provider;
};

bool hasEffect(RenderAVLayer* layer, const char* name) { return layer->getEffectByName(name) != nullptr; }

}  // namespace

TEST(CameraTiming, TheCameraBlockRules) {
    CameraTemplateData hold;
    hold.loopType = 1;
    hold.interval = 20;
    for (const Frame& f : {Frame{0, 0}, Frame{50, 50}, Frame{99, 99}, Frame{100, 99}, Frame{119, 99},
                           Frame{120, 0}, Frame{245, 5}}) {
        EXPECT_EQ(CameraTemplateManager::cameraFrame(&hold, f.asked, 100), f.shown) << f.asked;
    }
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
    segments.loop = true;
    for (const Frame& f : {Frame{10, 10}, Frame{29, 29}, Frame{30, 10}, Frame{31, 11}, Frame{55, 15}}) {
        EXPECT_EQ(CameraTemplateManager::cameraFrame(&segments, f.asked, 50), f.shown) << f.asked;
    }
    EXPECT_EQ(CameraTemplateManager::cameraFrame(nullptr, 130, 50), 30);
    // Periods of no length show frame 0 rather than dividing by zero.
    EXPECT_EQ(CameraTemplateManager::cameraFrame(nullptr, 7, 0), 0);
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
    EXPECT_FALSE(camera->setTemplate(nullptr, nullptr));
    EXPECT_EQ(camera->chromaKeySettings().similarity, 70u);
    EXPECT_EQ(camera->faceBeautySettings().whiten, 30);
    camera->setChromaKeySettings(ChromaKeySettings());
    camera->setFaceBeautySettings(FaceBeautySettings());
    camera->setFaceBeautySettings2(FaceBeautySettings2());
    camera->setFaceReshapeSettings(FaceReshapeSettings());
    EXPECT_EQ(camera->changedGroups(), 0);

    camera->setProvider(&scene.provider);
    ASSERT_FALSE(camera->cameraSourceKey().empty());
    camera->checkTemplateChange();
    // Without a template the raw camera covers the frame.
    RenderAVLayer* holder = camera->holderLayer();
    EXPECT_TRUE(holder->enabled());
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    EXPECT_EQ(camera->cameraLayers()[0], holder);
    EXPECT_FLOAT_EQ(holder->getScale(0).x, 2);
    EXPECT_FLOAT_EQ(holder->getPosition(0).x, 32);
    EXPECT_FLOAT_EQ(holder->getAnchor(0).x, 16);
    EXPECT_FALSE(hasEffect(holder, "DN_Chroma_Key"));

    ChromaKeySettings key;
    key.enabled = true;
    key.similarity = 200;
    camera->setChromaKeySettings(key);
    EXPECT_EQ(camera->changedGroups() & CameraTemplateManager::ChromaKey, CameraTemplateManager::ChromaKey);
    camera->checkTemplateChange();
    auto* chroma = dynamic_cast<ChromaKeyEffect*>(holder->getEffectByName("DN_Chroma_Key"));
    ASSERT_NE(chroma, nullptr);
    EXPECT_FLOAT_EQ(chroma->settings().similarity, 200);
    // The same values again: nothing changes, the effect stays.
    camera->setChromaKeySettings(key);
    EXPECT_EQ(camera->changedGroups() & 15, 0);
    camera->checkTemplateChange();
    EXPECT_EQ(holder->getEffectByName("DN_Chroma_Key"), chroma);
    key.enabled = false;
    camera->setChromaKeySettings(key);
    camera->checkTemplateChange();
    EXPECT_FALSE(hasEffect(holder, "DN_Chroma_Key"));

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
    reshape.enabled = false;
    camera->setFaceReshapeSettings(reshape);
    camera->checkTemplateChange();
    EXPECT_FALSE(hasEffect(holder, "DN_Face_ReShape_Mediapipe"));
}

TEST(CameraTemplates, PlaceholderLayersShowTheCameraAndTheTemplateIsSwapped) {
    Scene scene;
    CameraTemplateManager* camera = scene.camera();
    TemplateFolder cam(cameraText(R"({"filling": 2, "loop_type": 1, "interval": 20, "camera_Key": "cam"})"));
    TemplateFolder normal(hostText());
    // No provider yet.
    int ready = 0;
    EXPECT_FALSE(camera->setTemplate(cam.config(), [&]() { ++ready; }));
    camera->setProvider(&scene.provider);
    EXPECT_FALSE(camera->setTemplate(normal.config(), nullptr));
    ASSERT_TRUE(camera->setTemplate(cam.config(), [&]() { ++ready; }));
    const size_t compsBefore = scene.context.allComps().size();
    camera->checkTemplateChange();
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    RenderAVLayer* placeholder = camera->cameraLayers()[0];
    EXPECT_NE(placeholder, camera->holderLayer());
    EXPECT_EQ(placeholder->sourceID(), camera->cameraSourceKey());
    // Fit 2: the smaller ratio, 64/32 and 48/24 are both 2.
    EXPECT_FLOAT_EQ(placeholder->getScale(0).x, 2);
    EXPECT_TRUE(camera->holderLayer()->enabled());
    EXPECT_EQ(scene.context.allComps().size(), compsBefore + 1);

    // The main composition follows the camera block.
    RenderComp* main = placeholder->parentComp();
    ASSERT_NE(main, nullptr);
    for (const Frame& f : {Frame{50, 50}, Frame{110, 99}, Frame{120, 0}}) {
        EXPECT_TRUE(main->setCurrentCompTime(TimeUnit(f.asked, 25.0)));
        EXPECT_EQ(main->currentLocalTime().frame(false), f.shown) << f.asked;
    }

    ChromaKeySettings key;
    key.enabled = true;
    camera->setChromaKeySettings(key);
    camera->checkTemplateChange();
    EXPECT_TRUE(hasEffect(placeholder, "DN_Chroma_Key"));

    // An unusable argument removes the template at the next frame.
    EXPECT_FALSE(camera->setTemplate(nullptr, nullptr));
    camera->checkTemplateChange();
    EXPECT_EQ(scene.context.allComps().size(), compsBefore);
    // Then the raw camera, with the stored settings.
    ASSERT_EQ(camera->cameraLayers().size(), 1u);
    EXPECT_EQ(camera->cameraLayers()[0], camera->holderLayer());
    EXPECT_TRUE(hasEffect(camera->holderLayer(), "DN_Chroma_Key"));
}

namespace {

class CameraDrawing : public TestUtil::GLTestFixture {};

// RGBA at a point of the frame, rows counted from the top.
std::vector<uint8_t> pixelAt(RenderContext& context, long frame, int x, int y) {
    context.setCurrentCompTime(TimeUnit(frame, 25.0));
    context.draw(GLTexture{0, false});
    context.beginReadContent();
    std::vector<uint8_t> pixel = TestUtil::readPixelsRGBA(x, 48 - 1 - y, 1, 1);
    context.endReadContent();
    return pixel;
}

}  // namespace

// The left half of the clip is green, the right half red; chroma key takes
// the green out of the drawn frame and leaves the red.
TEST_F(CameraDrawing, ChromaKeyMakesTheGreenOfTheCameraTransparent) {
    TestUtil::TempDir dir("orvanta-camera");
    const std::string clip = dir.path() + "/camera.mp4";
    const TestUtil::ChildResult made = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x00FF00:s=16x24:r=25:d=1", "-f",
         "lavfi", "-i", "color=c=0xFF0000:s=16x24:r=25:d=1", "-filter_complex", "hstack", "-c:v", "libx264",
         "-pix_fmt", "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    TemplateFolder host(R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [],)"
                        R"( "comps": [{"name": "Main", "size": [64, 48], "duration": 50, "layers": []}]})");
    RenderContext context(host.config(), false, 0, -1);
    context.setGLContext(this->context());
    VideoSourceProvider provider(clip, this->context());
    ASSERT_TRUE(provider.isValid());
    CameraTemplateManager* camera = context.cameraTemplateManager();
    camera->setProvider(&provider);

    std::vector<uint8_t> left = pixelAt(context, 0, 12, 24);
    std::vector<uint8_t> right = pixelAt(context, 0, 52, 24);
    EXPECT_GT(left[1], 200);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(right[0], 200);

    ChromaKeySettings key;
    key.enabled = true;
    camera->setChromaKeySettings(key);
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
    camera->setProvider(nullptr);
}

// A camera template draws the camera picture in its placeholder layer.
TEST_F(CameraDrawing, ACameraTemplateDrawsTheCameraInItsPlaceholder) {
    TestUtil::TempDir dir("orvanta-camera");
    const std::string clip = dir.path() + "/camera.mp4";
    const TestUtil::ChildResult made = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x00FF00:s=16x24:r=25:d=1", "-f",
         "lavfi", "-i", "color=c=0xFF0000:s=16x24:r=25:d=1", "-filter_complex", "hstack", "-c:v", "libx264",
         "-pix_fmt", "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    TemplateFolder host(R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main", "assets": [],)"
                        R"( "comps": [{"name": "Main", "size": [64, 48], "duration": 50, "layers": []}]})");
    TemplateFolder cam(cameraText(R"({"filling": 2, "loop_type": 1, "camera_Key": "cam"})"));
    RenderContext context(host.config(), false, 0, -1);
    context.setGLContext(this->context());
    VideoSourceProvider provider(clip, this->context());
    ASSERT_TRUE(provider.isValid());
    CameraTemplateManager* camera = context.cameraTemplateManager();
    camera->setProvider(&provider);
    ASSERT_TRUE(camera->setTemplate(cam.config(), nullptr));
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
