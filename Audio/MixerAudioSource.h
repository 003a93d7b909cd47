// Sums any number of input sources into the caller's buffer, without
// scaling or limiting. The mixer deletes the inputs it removes.
#pragma once

#include <string>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/CriticalSection.h"

namespace Orvanta {
namespace Audio {

class MixerAudioSource : public AudioSource {
public:
    MixerAudioSource() = default;
    ~MixerAudioSource() override;

    // The input is prepared when the mixer is; ownership always passes.
    void addInputSource(AudioSource* input, bool takeOwnership = true);
    // Releases the input; deletes it when it was an input.
    void removeInputSource(AudioSource* input);
    void removeAllInputs();
    bool containsTrack(const std::string& name) const;

    void prepareToPlay(int32_t samplesPerBlock, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override;

    int32_t getNumInputs() const;
    const AudioBuffer<float>& scratchBuffer() const { return mScratch; }

private:
    std::vector<AudioSource*> mInputs;
    std::vector<std::string> mTrackNames;
    CriticalSection mLock;
    AudioBuffer<float> mScratch;
    double mPreparedRate = 0;
    int32_t mPreparedBlockSize = 0;
};

}  // namespace Audio
}  // namespace Orvanta
