// Helpers of the drawing tests: reading textures back, writing exact
// images with the ffmpeg command, and an effect that inverts colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Composition/RenderEffect.h"
#include "GL/GLTexture.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

namespace CompositionTest {

using Rgba = TestUtil::Rgba;
using TestUtil::near;
using TestUtil::pixelAt;
using TestUtil::solidPixels;
using TestUtil::writePng;

// RGBA bytes of a texture, rows from the bottom (GL order).
inline std::vector<uint8_t> readTexture(unsigned int texture, int width, int height) {
    return TestUtil::readTextureRGBA(texture, width, height);
}

// Draws the inverted colours of its input, alpha kept.
class InvertEffect : public Orvanta::Core::RenderEffect {
public:
    explicit InvertEffect(Orvanta::Core::RenderLayer* layer) : RenderEffect(layer) {}
    InvertEffect(const InvertEffect& other) : RenderEffect(other) {}
    ~InvertEffect() override;
    std::string matchName() const override { return "TEST_Invert"; }
    void drawSelf(Orvanta::Core::GLTexture input, const Orvanta::Core::TimeUnit& time) override;
    void unprepare() override;

    int draws = 0;

private:
    unsigned int mProgram = 0;
    unsigned int mBuffer = 0;
};

}  // namespace CompositionTest
