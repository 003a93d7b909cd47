// Base of the animated text properties. A property holds values baked per
// frame and moves its current value to the frame it is prepared for; the
// consumer asks changed() and then reads the value.
//
// readValue() is not virtual: every property class has its own, returning
// its own value type. Callers cast a BaseAnimation* to the concrete class by
// the map key under which the animator filed the property, never by mType.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

class BaseAnimation {
public:
    // One bit per kind of property, so kinds combine into masks. 0x200 is
    // not assigned.
    enum AnimationType : uint32_t {
        Document = 0x1,
        Anchor = 0x2,
        Position = 0x4,
        Scale = 0x8,
        Skew = 0x10,
        Rotation = 0x20,
        Opacity = 0x40,
        FillColor = 0x80,
        StrokeColor = 0x100,
        Tracking = 0x400,
        LineSpace = 0x800,
    };

    explicit BaseAnimation(AnimationType type) : mAnimated(false), mType(type) {}
    BaseAnimation(const BaseAnimation&) = delete;
    BaseAnimation& operator=(const BaseAnimation&) = delete;
    virtual ~BaseAnimation();

    // True when the current value moved since it was last read; asking does
    // not clear it, only readValue() does.
    virtual bool changed() const = 0;
    virtual void prepareForFrame(long frame) = 0;
    // Picks or blends the neighbouring frames; a NaN frame changes nothing.
    virtual void prepareForFloatFrame(double frame) = 0;

protected:
    // Set by the parse when some series holds two values or more.
    bool mAnimated;
    const AnimationType mType;
};

}  // namespace Core
}  // namespace Orvanta
