/*
 * Puts a picture into a scene as a layer for the lifetime of an object, and builds block pictures
 * to show in it. The constructor uploads the bytes, adds a layer and gives it a source that wraps
 * the texture; the destructor undoes this. The scene is held by reference and must outlive the
 * object.
 */
#include "PictureLayer.h"

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Media/AVSource.h"

using namespace Orvanta::Core;

namespace EffectsTest {

PictureLayer::PictureLayer(TestUtil::EffectScene& scene, const std::string& id,
                           const std::vector<uint8_t>& rgba, int width, int height, long type)
    : mScene(scene) {
    std::vector<uint8_t> bytes = rgba;
    mTexture = CreateTexture(width, height, true, bytes.data());
    GLTexture texture;
    texture.id = mTexture;
    // The bytes start with the top row, which the flip flag tells the renderer.
    texture.flip = true;
    mLayer = new RenderAVLayer(scene.manager());
    scene.manager()->addLayer(mLayer, false, GroupLayers);
    // The id is pasted in without escaping, so it must hold no quotes or backslashes.
    rapidjson::Document doc =
        TestUtil::EffectScene::parse("{\"uuid\": \"" + id + "\", \"range\": [0, 100000]}");
    mLayer->loadFromJson(doc, scene.config());
    mLayer->setAVSource(
        new AVSource("picture-" + id, scene.manager(), texture, kColorFormatRGBA, width, height));
    if (type != 0) {
        mLayer->setLayerType(type, true);
    }
}

// The layer leaves the manager before it is deleted, so the manager keeps no dangling pointer; the
// texture it shows goes last.
PictureLayer::~PictureLayer() {
    mScene.manager()->removeLayer(mLayer);
    delete mLayer;
    GLuint name = mTexture;
    Driver::GL()->glDeleteTextures(1, &name);
}

std::vector<uint8_t> blockPicture(const std::vector<int>& columns, const std::vector<int>& rows,
                                  const std::vector<std::array<int, 4>>& colours) {
    const int width = columns.back();
    const int height = rows.back();
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        size_t r = 0;
        // Bounds {0, 4, 10} put x = 3 in block 0 and x = 4 in block 1. The last bound equals the
        // size, which ends the search. A repeated bound makes an empty block that still takes up a
        // colour.
        while (y >= rows[r + 1]) {
            ++r;
        }
        for (int x = 0; x < width; ++x) {
            size_t c = 0;
            while (x >= columns[c + 1]) {
                ++c;
            }
            const std::array<int, 4>& colour = colours[r * (columns.size() - 1) + c];
            for (int k = 0; k < 4; ++k) {
                out[(static_cast<size_t>(y) * width + x) * 4 + k] = static_cast<uint8_t>(colour[k]);
            }
        }
    }
    return out;
}

}  // namespace EffectsTest
