// "DN_Super_Frame": a framed picture made of two layers of the composition.
// The frame layer's picture is laid out as a nine-slice border (corners at
// their own size, edges and centre stretched or tiled) and the content
// layer's picture is placed inside it with insets, filled, fitted or
// stretched. Both pictures are the layers' sources before their effects;
// the picture reaching the effect is not used.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Base/Vec4.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

// Writes vertex index of an interleaved buffer of six floats a vertex:
// position.x, position.y, 1, uv.x, uv.y, 1. The buffer must hold it.
void DeSet2DBufferVertex(std::vector<float>& buffer, size_t index, const Vec2& position, const Vec2& uv);

class SuperFrame : public EffectFrame {
public:
    // Top, bottom, left, right in pixels.
    struct Sides {
        int32_t top = 0;
        int32_t bottom = 0;
        int32_t left = 0;
        int32_t right = 0;
    };

    // Tiles the strip may hold before the layout falls back to stretching.
    static constexpr long kMaxTiles = 4096;

    explicit SuperFrame(RenderLayer* layer);
    // The layer ids, the lists and the current values; a new shader, no
    // buffer, an identity projection.
    SuperFrame(const SuperFrame& other);
    ~SuperFrame() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    GLTexture getOutputTexture() override;
    bool hasAnimation() override { return mAnimated; }
    std::string matchName() const override { return "DN_Super_Frame"; }
    void generateSourceTime(const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& sourceTimes) override;

    // The layer that shows the user's picture inside the frame.
    const std::string& contentLayerId() const { return mContentLayerId; }
    const std::string& frameLayerId() const { return mFrameLayerId; }

    // The frame's strip for the rectangle and picture size, in layer pixels
    // (six floats a vertex); buffer is resized to hold it.
    void calculateVertexAndTextureCoords(const Rect& frameRect, const Vec2i& frameSize,
                                         std::vector<float>& buffer);
    // The frame rectangle of the layer size for a content picture size.
    Rect frameRectFor(const Vec2i& layerSize, const Vec2i& contentSize) const;
    // The content quad as four vertices (top left, top right, bottom left,
    // bottom right); empty when the scale type draws nothing.
    std::vector<float> contentVertices(const Vec2i& layerSize, const Vec2i& contentSize) const;

    const Sides& margin() const { return mMargin; }
    const Sides& contentInset() const { return mContentInset; }
    int32_t frameScaleType() const { return mFrameScaleType; }
    int32_t contentOrder() const { return mContentOrder; }
    int32_t contentScaleType() const { return mContentScaleType; }
    void setMargin(const Sides& margin) { mMargin = margin; }
    void setContentInset(const Sides& inset) { mContentInset = inset; }
    void setFrameScaleType(int32_t type) { mFrameScaleType = type; }
    void setContentScaleType(int32_t type) { mContentScaleType = type; }
    void setContentOrder(int32_t order) { mContentOrder = order; }

    // With over, the draw lays its straight colour over what is drawn
    // (blending off); otherwise it replaces it.
    void drawContent(GLTexture content, Mat4& projection, Vec2i layerSize, Vec2i frameSize, Vec2i contentSize,
                     bool over);
    void drawFrame(GLTexture frame, Mat4& projection, Vec2i layerSize, Rect frameRect, Vec2i frameSize,
                   bool over);

private:
    void drawStrip(std::vector<float>& vertices, GLTexture picture, Mat4& projection, const Vec2i& layerSize,
                   bool over);
    // The picture of a layer named by id, prepared for the time; false when
    // there is no such layer.
    bool layerPicture(const std::string& id, const TimeUnit& time, const Vec2i& ownSize, GLTexture& picture,
                      Vec2i& size);

    Mat4 mProjection = Mat4(true);
    Vec2i mProjectionSize;
    bool mAnimated = false;
    std::string mFrameLayerId;
    std::string mContentLayerId;
    std::vector<int32_t> mFrameScaleTypeFrames{1};
    std::vector<int32_t> mContentScaleTypeFrames{1};
    std::vector<int32_t> mContentOrderFrames{1};
    std::vector<Vec4> mMarginFrames{Vec4()};
    std::vector<Vec4> mContentInsetFrames{Vec4()};
    uint32_t mFrameScaleTypeStart = 0;
    uint32_t mContentScaleTypeStart = 0;
    uint32_t mContentOrderStart = 0;
    uint32_t mMarginStart = 0;
    uint32_t mContentInsetStart = 0;
    std::unique_ptr<GLShader> mFrameShader;
    unsigned int mVertexBuffer = 0;
    // A copy of the first draw the second is laid over, of mUnderSize.
    unsigned int mUnderTexture = 0;
    Vec2i mUnderSize;
    GLTexture mOutputTexture;
    Sides mMargin;
    Sides mContentInset;
    int32_t mFrameScaleType = 3;
    int32_t mContentOrder = 1;
    int32_t mContentScaleType = 1;
    bool mTileWarned = false;
};

}  // namespace Core
}  // namespace Orvanta
