/*
 * Builds a one-composition template in a temporary folder and runs single effects on it. JSON text
 * is parsed and loaded into an effect with the scene's config, the effect is drawn with the stored
 * input texture, and its output texture is read back as RGBA bytes. Call setInput before draw,
 * since draw passes on whatever input is stored. Once an input has been set, the scene must be
 * destroyed while a GL context is current, because the destructor deletes that texture.
 */
#include "support/EffectScene.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderSettings.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace TestUtil {

namespace {

// For 64, 32, 25 and 100 this gives fps 25.000000, size [64, 32], duration 100 and an empty layer
// list.
std::string configText(int width, int height, double fps, int frames) {
    return "{\"version\": \"1.5.0\", \"type\": 1, \"fps\": " + std::to_string(fps) +
           ", \"main\": \"Main\", \"comps\": [{\"name\": \"Main\", \"size\": [" + std::to_string(width) + ", " +
           std::to_string(height) + "], \"duration\": " + std::to_string(frames) + ", \"layers\": []}]}";
}

}  // namespace

EffectScene::EffectScene(int width, int height, int ratio, double fps, int frames)
    : mWidth(width), mHeight(height), mFps(fps), mDir("orvanta-effect") {
    // Made up front because writeData writes straight into it.
    mkdir((mDir.path() + "/datas").c_str(), 0755);
    mConfig.reset(new Config(configText(width, height, fps, frames), mDir.path() + "/"));
    mConfig->getSettings()->setResolutionRatio(ratio);
    mManager.reset(new RenderManager(mConfig.get(), false, 0, -1));
    mLayer = new RenderLayer(mManager.get(), RenderLayer::kLayerTypeAudioVisual, false);
    mManager->addLayer(mLayer, false, GroupLayers);
    mLayer->setWidth(width);
    mLayer->setHeight(height);
    LayerSizeExtendData& size = mLayer->layerSizeExtendData();
    size.finalSize.set(width, height);
    size.previousSize.set(width, height);
    size.contentSize.set(width, height);
}

EffectScene::~EffectScene() {
    deleteInput();
}

void EffectScene::writeData(const std::string& name, const std::string& text) const {
    // A failed write fails the test but only returns from here; the caller's next lines still run.
    ASSERT_TRUE(writeFile(mDir.path() + "/datas/" + name, text));
}

rapidjson::Document EffectScene::parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // EXPECT, as gtest's ASSERT macros need a function returning void; after a parse error the
    // caller still gets a document.
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

void EffectScene::load(RenderPass* pass, const std::string& text) const {
    // The document dies on return, so a pass must not keep references into it.
    rapidjson::Document doc = parse(text);
    pass->loadFromJson(doc, mConfig.get());
}

std::unique_ptr<RenderEffect> EffectScene::create(const std::string& text) const {
    rapidjson::Document doc = parse(text);
    auto name = doc.IsObject() ? doc.FindMember("name") : doc.MemberEnd();
    if (!doc.IsObject() || name == doc.MemberEnd() || !name->value.IsString()) {
        ADD_FAILURE() << "no effect name in " << text;
        return nullptr;
    }
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name->value.GetString(), mLayer));
    if (effect) {
        effect->loadFromJson(doc, mConfig.get());
    }
    return effect;
}

void EffectScene::deleteInput() {
    // Id 0 means no input, which lets a scene that never had one be destroyed without a GL call.
    if (mInput.id != 0) {
        GLuint name = mInput.id;
        Driver::GL()->glDeleteTextures(1, &name);
        mInput = GLTexture();
    }
}

GLTexture EffectScene::setInput(const std::vector<uint8_t>& rgba, int width, int height, bool flip) {
    deleteInput();
    // The texture call gets a writable pointer, so it works on a copy of the const argument.
    std::vector<uint8_t> copy = rgba;
    mInput.id = CreateTexture(width, height, true, copy.data());
    mInput.flip = flip;
    return mInput;
}

TimeUnit EffectScene::time(long frame) const {
    return TimeUnit(frame, mFps);
}

std::vector<uint8_t> EffectScene::draw(RenderEffect* effect, long frame) {
    effect->draw(mInput, time(frame));
    return readOutput(effect);
}

Vec2i EffectScene::destinationSize(RenderEffect* effect) {
    GLRenderDestination* destination = effect->getDestination();
    return destination ? Vec2i(destination->width(), destination->height()) : Vec2i();
}

std::vector<uint8_t> EffectScene::readOutput(RenderEffect* effect) const {
    Vec2i size = destinationSize(effect);
    if (size.x == 0 && size.y == 0) {
        size.set(mManager->renderSettings().convertByResolutionRatio(mWidth),
                 mManager->renderSettings().convertByResolutionRatio(mHeight));
    }
    const GLTexture output = effect->getOutputTexture();
    // An effect without an output texture reads as transparent black: 32 zero bytes for a 4 x 2
    // size.
    if (output.id == 0) {
        return std::vector<uint8_t>(static_cast<size_t>(size.x) * size.y * 4, 0);
    }
    return readTextureRGBA(output.id, size.x, size.y);
}

}  // namespace TestUtil
