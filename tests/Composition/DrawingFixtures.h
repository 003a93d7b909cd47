// Helpers of the drawing tests: reading textures back, writing exact
// images with the ffmpeg command, and an effect that inverts colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Composition/RenderEffect.h"
#include "GL/GLTexture.h"

namespace CompositionTest {

using Rgba = std::array<int, 4>;

// RGBA bytes of a texture, rows from the bottom (GL order).
std::vector<uint8_t> readTexture(unsigned int texture, int width, int height);

// The pixel at column x and row y counted from the top of the picture.
Rgba pixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x, int y);

// Whether every channel is within tolerance.
bool near(const Rgba& a, const Rgba& b, int tolerance);

// Writes an RGBA picture (rows from the top) as a PNG with the ffmpeg
// command.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
// A picture of one colour.
std::vector<uint8_t> solidPixels(int width, int height, const Rgba& colour);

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
