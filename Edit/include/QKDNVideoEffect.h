// A video effect package that processes a track's picture.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNBaseEffect.h"
#include "QKDNErrorCode.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNVideoEffect : public virtual QKDNBaseEffect {
public:
    virtual bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNResource* resource() = 0;
    ~QKDNVideoEffect() override = default;
};

}  // namespace QKEdit
