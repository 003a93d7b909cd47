// A text animation package of a text track.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNErrorCode.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNTextAnimationEffect : public virtual QKDNBaseEffect {
public:
    virtual bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNResource* resource() = 0;
    ~QKDNTextAnimationEffect() override = default;
};

}  // namespace QKEdit
