/*
 * Sets up a small scene with one layer, loads layer styles from JSON for it and draws them into an
 * offscreen target whose pixels are returned. A test makes its textures, calls create, checks the
 * result and passes the style with the textures to draw. Textures are handed over as plain
 * GLTexture values, so the Texture that owns the name must outlive the draw.
 */
#include "LayerStyleTestUtil.h"

#include <cmath>

#include "Composition/RenderComp.h"
#include "Composition/RenderLayerStyleManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace StyleTest {

Texture::Texture(const std::vector<uint8_t>& rgba, int width, int height, bool flip) {
    std::vector<uint8_t> copy = rgba;
    mTexture.id = CreateTexture(width, height, true, copy.data());
    mTexture.flip = flip;
}

// Needs a current GL context, as the name is deleted through the driver.
Texture::~Texture() {
    GLuint name = mTexture.id;
    Driver::GL()->glDeleteTextures(1, &name);
}

StyleScene::StyleScene(int width, int height, int ratio) : mScene(width, height, ratio) {
    mLayer = new RenderAVLayer(mScene.manager());
    mScene.manager()->addLayer(mLayer, false, GroupLayers);
}

int StyleScene::width() const {
    return mScene.manager()->width(true);
}

int StyleScene::height() const {
    return mScene.manager()->height(true);
}

// The JSON needs a string member "name", which picks the style; the same document then loads its
// values. The result is null when the manager makes no style, and draw does not check for that.
RenderLayerStyle* StyleScene::create(const std::string& text) {
    rapidjson::Document doc = TestUtil::EffectScene::parse(text);
    const std::string name = doc["name"].GetString();
    RenderLayerStyle* style = RenderLayerStyleManager::createLayerStyle(name, mLayer);
    if (style) {
        style->loadFromJson(doc, mScene.config());
    }
    return style;
}

std::vector<uint8_t> StyleScene::draw(RenderLayerStyle* style, GLTexture input, GLTexture layerPicture,
                                      GLTexture below, long frame) {
    GLRenderDestination target(width(), height(), -1, true, -1);
    GLFrameBufferManager* buffers = mScene.manager()->frameBufferManager();
    // The target is pushed before the clear so that the clear reaches it and not the destination
    // below it. The style's textures are set before its draw, and the pixels are read while the
    // local target still exists.
    buffers->pushDestination(&target);
    Driver::GL()->glClearColor(0, 0, 0, 0);
    Driver::GL()->glClear(GL_COLOR_BUFFER_BIT);
    style->setLayerTexture(layerPicture, below);
    style->draw(input, mScene.time(frame));
    buffers->popDestination(false);
    return TestUtil::readTextureRGBA(target.texture(), width(), height());
}

std::vector<uint8_t> disc(int width, int height, double cx, double cy, double radius,
                          const std::array<int, 3>& colour) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Distances are taken from pixel centres: with centre (2, 2) and radius 1, pixel (1,
            // 1) is 0.71 away and filled, while pixel (0, 1) is 1.58 away and stays transparent.
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) {
                uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = static_cast<uint8_t>(colour[0]);
                p[1] = static_cast<uint8_t>(colour[1]);
                p[2] = static_cast<uint8_t>(colour[2]);
                p[3] = 255;
            }
        }
    }
    return out;
}

}  // namespace StyleTest
