// What an audio composer hands its mixed frames to: the encoder is prepared
// once before mixing starts, then every mixed frame arrives in order, and
// a null frame with last set ends the mix.
#pragma once

#include "Common.h"

struct AVFrame;

namespace Orvanta {
namespace Core {

class DN_EXPORT FFAudioComposerDelegate {
public:
    virtual ~FFAudioComposerDelegate() {}

    virtual void prepareAudioEncoder() = 0;
    virtual void addAudioNewFrame(AVFrame* frame, long position, bool last) = 0;
};

}  // namespace Core
}  // namespace Orvanta
