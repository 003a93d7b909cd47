/*
 * Mixes a list of sources: the first renders straight into the caller's buffer, and the others go
 * through a scratch buffer and are added on top. One lock guards the list, the prepared settings
 * and the scratch, and it is held for a whole block. Removal unlinks an input under that lock and
 * releases and deletes it afterwards, when no block can still be rendering it. The last prepared
 * block size and rate are kept so that inputs added later can be prepared to match.
 */
#include "Audio/MixerAudioSource.h"

#include <algorithm>

namespace Orvanta {
namespace Audio {

MixerAudioSource::~MixerAudioSource() {
    removeAllInputs();
}

void MixerAudioSource::addInputSource(AudioSource* input, bool) {
    if (!input) {
        return;
    }
    int32_t blockSize = 0;
    double rate = 0;
    {
        ScopedLock lock(mLock);
        blockSize = mPreparedBlockSize;
        rate = mPreparedRate;
    }
    // A rate of 0 means the mixer is not prepared; the input then waits for the mixer's own
    // prepareToPlay.
    if (rate > 0) {
        input->prepareToPlay(blockSize, rate);
    }
    ScopedLock lock(mLock);
    mInputs.push_back(input);
}

void MixerAudioSource::removeInputSource(AudioSource* input) {
    if (!input) {
        return;
    }
    bool found = false;
    {
        ScopedLock lock(mLock);
        auto it = std::find(mInputs.begin(), mInputs.end(), input);
        if (it != mInputs.end()) {
            mInputs.erase(it);
            found = true;
        }
    }
    // This also runs for a source that was not in the list, so the pointer must still be valid;
    // such a source is released but not deleted.
    input->releaseResources();
    if (found) {
        delete input;
    }
}

void MixerAudioSource::removeAllInputs() {
    std::vector<AudioSource*> removed;
    {
        ScopedLock lock(mLock);
        while (!mInputs.empty()) {
            // Inserting at the front undoes the back-to-front popping: A, B, C is popped as C, B,
            // A and stored as A, B, C.
            removed.insert(removed.begin(), mInputs.back());
            mInputs.pop_back();
        }
    }
    for (AudioSource* input : removed) {
        input->releaseResources();
        delete input;
    }
}

bool MixerAudioSource::containsTrack(const std::string& name) const {
    ScopedLock lock(mLock);
    return std::find(mTrackNames.begin(), mTrackNames.end(), name) != mTrackNames.end();
}

int32_t MixerAudioSource::getNumInputs() const {
    ScopedLock lock(mLock);
    return static_cast<int32_t>(mInputs.size());
}

void MixerAudioSource::prepareToPlay(int32_t samplesPerBlock, double sampleRate) {
    ScopedLock lock(mLock);
    if (mScratch.getNumChannels() != 2 || mScratch.getNumSamples() != samplesPerBlock) {
        mScratch.setSize(2, samplesPerBlock);
    }
    mPreparedBlockSize = samplesPerBlock;
    mPreparedRate = sampleRate;
    for (AudioSource* input : mInputs) {
        input->prepareToPlay(samplesPerBlock, sampleRate);
    }
}

void MixerAudioSource::releaseResources() {
    ScopedLock lock(mLock);
    for (AudioSource* input : mInputs) {
        input->releaseResources();
    }
    if (mScratch.getNumChannels() != 2 || mScratch.getNumSamples() != 0) {
        mScratch.setSize(2, 0);
    }
    mPreparedRate = 0;
    mPreparedBlockSize = 0;
}

void MixerAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    if (mInputs.empty()) {
        info.clearActiveBufferRegion();
        return;
    }
    mInputs.front()->getNextAudioBlock(info);
    if (mInputs.size() < 2 || !info.output) {
        return;
    }
    const int32_t channels = std::max(1, info.output->getNumChannels());
    // The scratch follows the output's channel count so that addFrom finds channel c in both
    // buffers; a mono block shrinks the two-channel scratch to one.
    if (mScratch.getNumChannels() != channels || mScratch.getNumSamples() != info.sampleCount) {
        mScratch.setSize(channels, info.sampleCount);
    }
    const AudioSourceChannelInfo scratchInfo(&mScratch, 0, info.sampleCount);
    for (size_t i = 1; i < mInputs.size(); ++i) {
        mInputs[i]->getNextAudioBlock(scratchInfo);
        if (info.sampleCount <= 0 || mScratch.hasBeenCleared()) {
            continue;
        }
        for (int32_t c = 0; c < info.output->getNumChannels(); ++c) {
            info.output->addFrom(c, info.outputOffset, mScratch, c, 0, info.sampleCount);
        }
    }
}

}  // namespace Audio
}  // namespace Orvanta
