// A filter package over a track's picture, with its opacity.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNErrorCode.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNFilterEffect : public virtual QKDNBaseEffect {
public:
    // Clamped to 0..1.
    virtual float getAlpha() = 0;
    virtual void setAlpha(float alpha) = 0;
    virtual bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNResource* resource() = 0;
    ~QKDNFilterEffect() override = default;
};

}  // namespace QKEdit
