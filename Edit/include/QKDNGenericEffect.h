// An effect over one engine effect whose parameters are named attributes.
#pragma once

#include <map>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNVariant.h"

namespace QKEdit {

enum QKDNGenericEffectType : int {
    QKDNGenericEffectColorAdjustment = 0,
    QKDNGenericEffectChromaKey = 1,
    QKDNGenericEffectGaussianBlur = 2,
    QKDNGenericEffectFaceBeauty = 3,
    QKDNGenericEffectMultipleColorKey = 4,
    QKDNGenericEffectTrackMatte = 5,
    QKDNGenericEffectFastBlur = 6,
};

class DN_EXPORT QKDNGenericEffect : public virtual QKDNBaseEffect {
public:
    virtual QKDNGenericEffectType genericEffectType() = 0;
    virtual void resetAttributes() = 0;
    // False for a name the effect does not hold.
    virtual bool setAttribute(const std::string& name, QKDNVariant value) = 0;
    virtual bool setAttributeFloat(const std::string& name, float value) = 0;
    // The text is a hex colour ("#" and 3, 4, 6 or 8 digits, alpha first).
    virtual bool setAttributeColor(const std::string& name, const std::string& text) = 0;
    virtual bool attribute(const std::string& name, QKDNVariant& out) = 0;
    virtual std::map<std::string, QKDNVariant>& getAttributes() = 0;
    ~QKDNGenericEffect() override = default;
};

}  // namespace QKEdit
