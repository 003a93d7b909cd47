// The scene of the layer-style tests: an audio-visual layer in the root
// composition of an effect scene, textures made from RGBA bytes, and a
// style drawn the way its layer draws it (the style's textures set, a
// cleared destination of the composition's size bound) and read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderLayerStyle.h"
#include "GL/GLTexture.h"
#include "support/EffectScene.h"

namespace StyleTest {

// A texture that deletes itself.
class Texture {
public:
    Texture(const std::vector<uint8_t>& rgba, int width, int height, bool flip = false);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Orvanta::Core::GLTexture get() const { return mTexture; }

private:
    Orvanta::Core::GLTexture mTexture;
};

class StyleScene {
public:
    StyleScene(int width, int height, int ratio = 100);
    TestUtil::EffectScene& scene() { return mScene; }
    Orvanta::Core::RenderAVLayer* layer() const { return mLayer; }
    // The composition's size at the resolution ratio.
    int width() const;
    int height() const;

    // A style of the registry for the layer, loaded from the JSON text.
    Orvanta::Core::RenderLayerStyle* create(const std::string& text);
    // Draws the style at the frame with the input (the result so far), the
    // layer's picture and what lies below; returns the output, rows in
    // texture order.
    std::vector<uint8_t> draw(Orvanta::Core::RenderLayerStyle* style, Orvanta::Core::GLTexture input,
                              Orvanta::Core::GLTexture layerPicture, Orvanta::Core::GLTexture below,
                              long frame = 0);

private:
    TestUtil::EffectScene mScene;
    Orvanta::Core::RenderAVLayer* mLayer;
};

// An opaque disc of the colour (centre and radius in pixels, pixel
// centres inside or on the circle), transparent elsewhere.
std::vector<uint8_t> disc(int width, int height, double cx, double cy, double radius,
                          const std::array<int, 3>& colour);

}  // namespace StyleTest
