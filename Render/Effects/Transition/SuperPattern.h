// "DN_Super_Pattern": a grid of cells, each a shape in a colour or another
// layer's picture, with a transition (a line sweeping across at an angle,
// or a random dissolve over the cells) that moves, turns, scales and fades
// the cells it has reached, with seeded per-cell variation. The grid is
// rebuilt as geometry every draw; the program is assembled from pieces
// (fit, shape, transition, clipping) and rebuilt when one changes. What it
// draws replaces the layer's picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class SuperPattern : public GeneralEffectBase {
public:
    // Six vertices (two triangles) of position (top-left origin, y down),
    // column, row and cell origin: 144 bytes.
    struct RectData {
        float vertices[36];
        RectData(const Vec2& origin, const Vec2& size, int column, int row);
    };

    static constexpr int32_t kMaxCells = 512;

    explicit SuperPattern(RenderLayer* layer);
    // The base copied; no cells, no program, no buffer, an empty layer id;
    // the parameters bound again.
    SuperPattern(const SuperPattern& other);
    ~SuperPattern() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Asks the layer of shape 11 (when it is another layer) for its source
    // times.
    void generateSourceTime(const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& sourceTimes) override;

    // The cells of a frame of w x h pixels, uploaded into the vertex buffer
    // when there is one.
    void buildGrid(int width, int height);
    // Assembles and builds the program when a piece changed or there is none.
    void buildShader();
    static std::string fragmentShader(int32_t fitMode, int32_t shape, bool linearSweep, bool clip);
    static const char* const kVertexShader;

    const std::vector<RectData>& cells() const { return mCells; }
    int32_t columns() const { return mColumns; }
    int32_t rows() const { return mRows; }
    int32_t shape() const { return mShape; }
    int32_t fitMode() const { return mFitMode; }
    bool clip() const { return mClip; }
    bool linearSweep() const { return mTransition == 1; }

protected:
    void loadParams() override;

private:
    void setUniforms(GLShader& shader, const Vec2i& frame);

    std::vector<RectData> mCells;
    bool mRebuild = true;
    unsigned int mVertexBuffer = 0;
    bool mClampLogged = false;

    int32_t mColumns = 1;
    int32_t mRows = 1;
    int32_t mShape = 1;
    Color mContentColor = Color(1, 1, 1, 1);
    std::string mLayerId;
    int32_t mFitMode = 3;
    bool mClip = true;
    int32_t mMirror = 1;
    int32_t mTransition = 0;
    float mAngle = 0;
    float mProgress = 0;
    float mFeather = 0;
    int32_t mAffectSeed = 0;
    Vec2 mOffset;
    float mOffsetRandom = 0;
    bool mOffsetDirection = false;
    int32_t mOffsetSeed = 0;
    float mRotation = 0;
    float mRotationRandom = 0;
    int32_t mRotationSeed = 0;
    float mScale = 0;
    float mScaleRandom = 0;
    int32_t mScaleSeed = 0;
    float mOpacity = 0;
    float mOpacityRandom = 0;
    int32_t mOpacitySeed = 0;
    int32_t mStaggerDirection = 0;
    float mStagger = 0;
    int32_t mColumnsReversed = 0;
    int32_t mRowsReversed = 0;
    Vec2 mSpacing;

    GLTexture mContent;
    Vec2 mTextureSize;
    // Parameters by index; null when absent or not read.
    GeneralEffectParam1* mBound[47] = {};
};

}  // namespace Core
}  // namespace Orvanta
