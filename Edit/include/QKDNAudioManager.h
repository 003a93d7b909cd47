// The sound of an edit: one mixer of 2 channels at 44100 samples per second
// for every audio track of the edit. Times are seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNNoneCopyable.h"

namespace QKEdit {

class QKDNAudioTrack;

class DN_EXPORT QKDNAudioManager : public QKDNNoneCopyable {
public:
    ~QKDNAudioManager() override = default;

    // Below one sample: no fixed length.
    virtual void setDuration(double seconds) = 0;
    virtual double duration() = 0;
    virtual double maxTrackOutPoint() = 0;
    virtual void seek(double seconds) = 0;
    virtual double currentTime() = 0;
    virtual int64_t currentSamplePosition() = 0;
    // The fixed length minus the position.
    virtual int64_t remainSamples() = 0;
    virtual double outputSampleRate() = 0;
    virtual int outputChannelCount() = 0;
    virtual void start(int samplesPerBlock) = 0;
    virtual bool isStreamFinished() = 0;
    // One array of samples floats per channel, each allocated with malloc
    // and released by the caller with free.
    virtual std::vector<float*> getNextBlock(size_t samples) = 0;
    virtual void stop() = 0;
    // In ascending order of id.
    virtual std::vector<QKDNAudioTrack*> tracks() = 0;
};

}  // namespace QKEdit
