// Public interface of every effect on a visual track. Times are display
// seconds relative to the track.
#pragma once

#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNEffectType.h"
#include "QKDNNoneCopyable.h"

namespace QKEdit {

// Lets callers identify, place and pace an effect without knowing its kind. The stored start has
// meaning only together with the follow type, which anchors it to the track. QKDNAnimationEffect
// inherits this virtually, so getting back to it from a pointer of this type takes dynamic_cast;
// static_cast does not compile.
class DN_EXPORT QKDNBaseEffect : public QKDNNoneCopyable {
public:
    ~QKDNBaseEffect() override = default;

    virtual bool isValid() = 0;
    virtual QKDNEffectType type() = 0;
    virtual double startTime() const = 0;
    virtual double duration() const = 0;
    virtual QKDNEffectTimeFollowType followType() = 0;
    virtual QKDNEffectTimeExtendType extendType() = 0;
    virtual std::string uuid() const = 0;
    virtual void setStartTime(double seconds) = 0;
    virtual void setDuration(double seconds) = 0;
    virtual void setEffectFollowType(QKDNEffectTimeFollowType type) = 0;
    virtual void setEffectExtendType(QKDNEffectTimeExtendType type) = 0;
    virtual void setSpeed(float speed) = 0;
    virtual void setDurationOfOneCycle(double seconds) = 0;
    virtual float speed() const = 0;
    virtual double durationOfOneCycle() = 0;
};

}  // namespace QKEdit
