// A text provider that composites every character over the characters
// before it: one indexed draw per character with blending off, the shader
// reading the result so far from one of two textures that take turns as
// target and source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

class TextSourceProviderPrecise : public TextSourceProvider {
public:
    TextSourceProviderPrecise(TextBuilder* builder, RenderManager* manager, bool animationFlag);
    TextSourceProviderPrecise(const std::string& path, RenderManager* manager, bool animationFlag);
    TextSourceProviderPrecise(const rapidjson::Value& json, RenderManager* manager, bool animationFlag);

    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) override;
    // Needs the GL context current.
    ~TextSourceProviderPrecise() override;

    void buildVertexBuffer(std::vector<AnimationData>& records) override;
    void buildVBO() override;
    void buildShader() override;

    // Both textures, of that size, without contents.
    void generateTexture(int width, int height);
    // Turns the textures: the one drawn into becomes the one read. With
    // clear both are cleared to (0, 0, 0, 0) on the way. The destination
    // must be bound.
    void swapTexture(bool clear);

    int vertexStride() const { return cornerStride(); }
    const std::vector<uint32_t>& indices() const { return mIndices; }
    uint32_t pingPongTexture(int index) const { return mPingPongTextures[index & 1]; }
    int32_t preTextureIndex() const { return mPreTextureIndex; }
    std::string preciseFragmentShaderText() const;

protected:
    std::vector<uint32_t> mIndices;
    uint32_t mIndexBuffer = 0;
    uint32_t mPingPongTextures[2] = {0, 0};
    int32_t mPreTextureIndex = 0;

private:
    void deleteTextures();
    // The output pixels (x, y, width, height) the character's draw can
    // change: its corners' bounds a pixel wider, within the frame.
    void characterPixels(size_t character, const DrawFrame& frame, int box[4]) const;
};

}  // namespace Core
}  // namespace Orvanta
