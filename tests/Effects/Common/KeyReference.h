// CPU references of the keys, written from their steps: the chroma of the
// fixed matrix's rows, the key with or without the five-tap box, the edge
// erosion on a circle of 16 reads, and the alpha-only Gaussian of the
// feather with the engine's weights.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/ImageUtil.h"

namespace KeyTest {

using Chroma = std::array<double, 2>;

// (U, V) of an rgb in 0..1 by the rows of the matrix.
Chroma chromaOf(double r, double g, double b);

struct KeyValues {
    std::vector<Chroma> keys;
    // Fractions (the thousandths divided by 1000).
    double similarity = 0.15;
    double smoothness = 0.07;
    double spill = 0.3;
    // The five-tap box of the chroma key; off for the multiple-colour key.
    bool box = true;
};

// The key pass over a picture (rows in texture order), its result in bytes.
std::vector<uint8_t> keyPicture(const std::vector<uint8_t>& rgba, int width, int height,
                                const KeyValues& values);
// Erosion by width pixels: alpha times the smallest alpha on the circle.
std::vector<uint8_t> erode(const std::vector<uint8_t>& rgba, int width, int height, double edgeWidth);
// The feather of size pixels: vertical then horizontal blur of alpha (the
// first pass kept in 8 bits), colour of the source.
std::vector<uint8_t> featherAlpha(const std::vector<uint8_t>& rgba, int width, int height, float size);

// Four quadrants of green, grey, skin and half-green, blended over soft
// borders.
std::vector<uint8_t> patches(int width, int height);

}  // namespace KeyTest
