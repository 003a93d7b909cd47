// The receiver of an audio composer's mixed frames (usually an encoder).
#pragma once

struct AVFrame;

namespace Orvanta {
namespace Core {

class FFAudioComposerDelegate {
public:
    virtual ~FFAudioComposerDelegate() = default;
    // Called once before mixing starts.
    virtual void prepareAudioEncoder() = 0;
    // Called for every mixed frame, then once more with a null frame and
    // last set.
    virtual void addAudioNewFrame(AVFrame* frame, long position, bool last) = 0;
};

}  // namespace Core
}  // namespace Orvanta
