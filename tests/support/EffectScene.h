// The scene of the effect tests: a render manager of a given size and
// resolution ratio over a template folder of its own (with "datas/"), a
// layer of that size in its root composition, an input texture made from
// RGBA bytes, and an effect drawn with it and read back. Construction and
// loading make no GL call; textures and draws need a current context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/TimeUnit.h"
#include "Composition/RenderEffect.h"
#include "Composition/RenderLayer.h"
#include "GL/GLTexture.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "support/TestUtil.h"

namespace TestUtil {

class EffectScene {
public:
    EffectScene(int width, int height, int ratio = 100, double fps = 25, int frames = 100);
    ~EffectScene();
    EffectScene(const EffectScene&) = delete;
    EffectScene& operator=(const EffectScene&) = delete;

    Orvanta::Core::Config* config() const { return mConfig.get(); }
    Orvanta::Core::RenderManager* manager() const { return mManager.get(); }
    // A layer of the root composition with the scene's size as its own and
    // extended size.
    Orvanta::Core::RenderLayer* layer() const { return mLayer; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const std::string& folder() const { return mDir.path(); }

    // Writes datas/<name> of the template.
    void writeData(const std::string& name, const std::string& text) const;
    // Parses a JSON text; a parse error fails the test.
    static rapidjson::Document parse(const std::string& text);
    // Loads an effect (or any pass) from a JSON text with the scene's
    // configuration.
    void load(Orvanta::Core::RenderPass* pass, const std::string& text) const;
    // An effect made by the registry for the layer from the block's "name"
    // and loaded from it; owned by the caller, null when not registered.
    std::unique_ptr<Orvanta::Core::RenderEffect> create(const std::string& text) const;

    // Replaces the input texture with one made from RGBA bytes (rows as
    // given: the first row is texture row 0), linear and clamped.
    Orvanta::Core::GLTexture setInput(const std::vector<uint8_t>& rgba, int width, int height, bool flip = false);
    Orvanta::Core::GLTexture input() const { return mInput; }

    Orvanta::Core::TimeUnit time(long frame) const;
    // Draws the effect with the input at the frame and reads its output.
    std::vector<uint8_t> draw(Orvanta::Core::RenderEffect* effect, long frame = 0);
    // The effect's output texture at the size of its destination (the
    // working size when it has none); rows in texture order.
    std::vector<uint8_t> readOutput(Orvanta::Core::RenderEffect* effect) const;
    // The size of the effect's destination, (0, 0) without one.
    static Orvanta::Core::Vec2i destinationSize(Orvanta::Core::RenderEffect* effect);

private:
    void deleteInput();

    int mWidth;
    int mHeight;
    double mFps;
    TempDir mDir;
    std::unique_ptr<Orvanta::Core::Config> mConfig;
    std::unique_ptr<Orvanta::Core::RenderManager> mManager;
    Orvanta::Core::RenderLayer* mLayer = nullptr;
    Orvanta::Core::GLTexture mInput;
};

}  // namespace TestUtil
