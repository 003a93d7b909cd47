// A track animation package that moves, scales, turns and fades a track.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNErrorCode.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNTrackAnimationEffect : public virtual QKDNBaseEffect {
public:
    virtual bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNResource* resource() = 0;
    ~QKDNTrackAnimationEffect() override = default;
};

}  // namespace QKEdit
