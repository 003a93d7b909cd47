// The values of a key: similarity, smoothness and spill in thousandths of
// a chroma distance ([1, 1000]) and the edge thin and feather widths in
// pixels ([0, 10]), with the clamps every source of a value goes through.
#pragma once

namespace Orvanta {
namespace Core {

struct KeySettings {
    float similarity = 150;
    float smoothness = 70;
    float spill = 300;
    float edgeThin = 0;
    float edgeFeather = 0;

    // [1, 1000]; NaN gives 1.
    static float clampThousandths(float value);
    // [0, 10]; NaN gives 0.
    static float clampEdgeWidth(float pixels);

    void setSimilarity(float value) { similarity = clampThousandths(value); }
    void setSmoothness(float value) { smoothness = clampThousandths(value); }
    void setSpillReduce(float value) { spill = clampThousandths(value); }
    void setEdgeThin(float pixels) { edgeThin = clampEdgeWidth(pixels); }
    void setEdgeFeather(float pixels) { edgeFeather = clampEdgeWidth(pixels); }
};

}  // namespace Core
}  // namespace Orvanta
