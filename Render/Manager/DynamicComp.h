// A composition that is a building block of a dynamic template: a source
// slot, a segment, the entrance or exit, the foreground or the background.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

enum DynamicElementType : int32_t {
    kDynamicElementSource = 0,
    kDynamicElementBackground = 1,
    kDynamicElementForeground = 2,
    kDynamicElementEntrance = 3,
    kDynamicElementExit = 4,
    kDynamicElementSegment = 5,
};

enum DynamicStyle : int32_t {
    kDynamicStyleNormal = 0,
    // The block lies below the blocks placed before it.
    kDynamicStyleBelow = 1,
};

class DynamicComp : public RenderComp {
public:
    // Registered with the parent's render manager under the name.
    DynamicComp(RenderComp* parent, std::string name, DynamicElementType element);
    DynamicComp(RenderComp* parent, int width, int height, int frames, std::string name,
                DynamicElementType element);
    // Copies as RenderComp copies, with entrance duration, style and
    // element.
    DynamicComp(const DynamicComp& other);
    DynamicComp(DynamicComp* other, std::map<std::string, std::string>& keyMap);
    ~DynamicComp() override;

    // Plain composition loading.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool isDynamic() const override;
    int dynamicElement() const override;

    // Frames at the configuration's rate.
    void setEntranceDuration(int frames) { mEntranceDuration = frames; }
    int entranceDuration() const { return mEntranceDuration; }
    void setDynamicStyle(DynamicStyle style) { mDynamicStyle = style; }
    DynamicStyle getDynamicStyle() const { return mDynamicStyle; }

protected:
    int32_t mEntranceDuration = 0;
    DynamicStyle mDynamicStyle = kDynamicStyleNormal;
    DynamicElementType mElement;
};

}  // namespace Core
}  // namespace Orvanta
