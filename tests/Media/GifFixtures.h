// GIF files written byte by byte for the GIF tests: screen, colour maps,
// loop extension, graphics control blocks and LZW data kept at a fixed code
// width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GifTest {

struct Rgb {
    uint8_t r, g, b;
};

// Red, green, blue, white. Inline, so that it is ready before the
// constants that tests build from it.
inline const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
enum : uint8_t { R = 0, G = 1, B = 2, W = 3 };

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width x height
    int disposal = 1;
    int delayCs = 10;
    int transparent = -1;
    std::vector<Rgb> localPalette;
    bool controlBlock = true;
};

struct GifSpec {
    int width = 4, height = 4;
    std::vector<Rgb> globalPalette = kPalette;
    int background = W;
    int loop = -1;  // -1: no loop extension
    std::vector<GifFrame> frames;
};

std::string buildGif(const GifSpec& spec);

// A frame of one palette index.
GifFrame frame(int left, int top, int width, int height, uint8_t fill, int disposal = 1);

}  // namespace GifTest
