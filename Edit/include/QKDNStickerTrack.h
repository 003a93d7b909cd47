// Public interface of a sticker clip: a sticker package (a template folder)
// played as a clip of the edit, looping by default.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNRenderTrack.h"

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKDNStickerTrack : public virtual QKDNRenderTrack {
public:
    // The sticker's resource; null when the track has no package.
    virtual QKDNResource* resource() = 0;
};

}  // namespace QKEdit
