// The fill table of slots that show a picture (a replaceable slot, a camera
// layer): the picture's scale by fill type and the blurred backdrop that
// lies under it for the blurred types.
#pragma once

namespace Orvanta {
namespace Core {

class RenderAVLayer;
class RenderComp;

class FillTable {
public:
    // Scale and backdrop of fill types 0 to 6 (rw, rh: slot size over
    // picture size): 0 the larger ratio, 1 and 2 the smaller, 3 and 4 rw, 5
    // and 6 rh; 1, 4 and 6 over a blurred backdrop. False for other types.
    static bool scaleFor(int fill, float rw, float rh, float& scale, bool& backdrop);
    // A layer at index 0 of comp's ordinary layers showing target's source,
    // with target's times, anchor and position, the given scale and a
    // "DN_Gaussian_Blur" of blur scale 20; owned by comp.
    static RenderAVLayer* addBlurredBackdrop(RenderComp* comp, RenderAVLayer* target, float scale);
};

}  // namespace Core
}  // namespace Orvanta
