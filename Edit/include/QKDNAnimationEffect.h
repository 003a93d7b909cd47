// An overlay animation package drawn over a track.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNErrorCode.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNAnimationEffect : public virtual QKDNBaseEffect {
public:
    virtual bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNResource* resource() = 0;
    ~QKDNAnimationEffect() override = default;
};

}  // namespace QKEdit
