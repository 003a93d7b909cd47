// The weighted sum of up to five textures in one pass (the levels of the
// glow's blur pyramid): colour = sum of texture k times multiplier k plus
// addend k, drawn into the current attachment.
#pragma once

#include <vector>

namespace Orvanta {
namespace Core {

class GLShader;

struct MergeData {
    unsigned int texture = 0;
    float multiplier = 0;
    float addend = 0;

    // Only when weights holds two numbers (multiplier, addend) per texture:
    // out gets one entry per texture; otherwise out is left as it is.
    static void Alloc(const std::vector<unsigned int>& textures, const std::vector<float>& weights,
                      std::vector<MergeData>& out);
};

class MergeRender {
public:
    static constexpr int kSlots = 5;
    static const char* const kVertexShader;
    static const char* const kFragmentShader;

    // The shader is made here; no GL call until the first draw.
    MergeRender();
    ~MergeRender();
    MergeRender(const MergeRender&) = delete;
    MergeRender& operator=(const MergeRender&) = delete;

    // Slots without an entry add nothing.
    void draw(const std::vector<unsigned int>& textures, const std::vector<float>& weights);

private:
    unsigned int mVertexBuffer = 0;
    GLShader* mShader;
};

}  // namespace Core
}  // namespace Orvanta
