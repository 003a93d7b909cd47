/*
 * Adds an element kind, a style and an entrance duration to a plain composition and leaves loading
 * wholly to the base class. The kind is given at construction or copied, and is reported through
 * dynamicElement.
 */
#include "Manager/DynamicComp.h"

namespace Orvanta {
namespace Core {

DynamicComp::DynamicComp(RenderComp* parent, std::string name, DynamicElementType element)
    : RenderComp(parent, std::move(name)), mElement(element) {}

// A negative frame count becomes 0; converted to unsigned long as it is, -1 would turn into a huge
// duration.
DynamicComp::DynamicComp(RenderComp* parent, int width, int height, int frames, std::string name,
                         DynamicElementType element)
    : RenderComp(parent, width, height, static_cast<unsigned long>(frames > 0 ? frames : 0), std::move(name)),
      mElement(element) {}

DynamicComp::DynamicComp(const DynamicComp& other)
    : RenderComp(other),
      mEntranceDuration(other.mEntranceDuration),
      mDynamicStyle(other.mDynamicStyle),
      mElement(other.mElement) {}

// The key map concerns only the base class; the three fields here are copied unchanged.
DynamicComp::DynamicComp(DynamicComp* other, std::map<std::string, std::string>& keyMap)
    : RenderComp(other, keyMap),
      mEntranceDuration(other->mEntranceDuration),
      mDynamicStyle(other->mDynamicStyle),
      mElement(other->mElement) {}

DynamicComp::~DynamicComp() = default;

void DynamicComp::loadFromJson(const rapidjson::Value& value, Config* config) {
    RenderComp::loadFromJson(value, config);
}

bool DynamicComp::isDynamic() const {
    return true;
}

int DynamicComp::dynamicElement() const {
    return mElement;
}

}  // namespace Core
}  // namespace Orvanta
