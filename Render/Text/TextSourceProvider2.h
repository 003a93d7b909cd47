// A text provider that computes the four corners of every character on the
// processor and draws all characters with one indexed call, blended into
// its destination as the base provider blends its instances.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

class TextSourceProvider2 : public TextSourceProvider {
public:
    TextSourceProvider2(TextBuilder* builder, RenderManager* manager, bool animationFlag);
    TextSourceProvider2(const std::string& path, RenderManager* manager, bool animationFlag);
    TextSourceProvider2(const rapidjson::Value& json, RenderManager* manager, bool animationFlag);

    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) override;
    // Needs the GL context current.
    ~TextSourceProvider2() override;

    void buildVertexBuffer(std::vector<AnimationData>& records) override;
    void buildVBO() override;
    void buildShader() override;

    // Floats per vertex and the element data, six per character.
    int vertexStride() const { return cornerStride(); }
    const std::vector<uint32_t>& indices() const { return mIndices; }

protected:
    std::vector<uint32_t> mIndices;
    uint32_t mIndexBuffer = 0;
};

}  // namespace Core
}  // namespace Orvanta
