// "DN_Lego": a mosaic of square bricks, each in the colour of the picture
// at its corner, shaded with a round stud, a ring and darker right and
// bottom seams. A brick below one output pixel, or larger than the
// picture, passes the picture through.
#pragma once

#include <cstdint>

#include "Base/Vec2.h"
#include "Effects/Common/GeneralEffectBase.h"

namespace Orvanta {
namespace Core {

class Lego : public GeneralEffectBase {
public:
    explicit Lego(RenderLayer* layer);
    // The parameter bound again, the brick size at its default.
    Lego(const Lego& other);
    ~Lego() override;

    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;

    static const char* const kFragmentShader;

    int32_t brickSize() const { return mBrickSize; }
    // Whole bricks across and down for a view size; (0, 0) for a brick
    // below one pixel.
    Vec2 gridRes(const Vec2i& view) const;

protected:
    void loadParams() override;
    void setUniforms(GLShader& shader, const TimeUnit& time) override;

private:
    int32_t mBrickSize = 0;
    GeneralEffectParam1* mSizeParam = nullptr;
    bool mReported = false;
};

}  // namespace Core
}  // namespace Orvanta
