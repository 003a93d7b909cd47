/*
 * Drives the one mixer of an edit, which is made in the constructor and deleted in the destructor.
 * Length and position go in as seconds and can be read back as seconds or samples. start()
 * prepares the mixer for a block size and sets it going, and getNextBlock() then pulls sound as
 * one array per channel.
 */
#include "Edit/QKAudioManagerImpl.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/AudioTrackManager.h"

using Orvanta::Audio::AudioBuffer;
using Orvanta::Audio::AudioSourceChannelInfo;
using Orvanta::Audio::AudioTrackManager;

namespace QKEdit {

QKAudioManagerImpl::QKAudioManagerImpl(QKEditManagerInternal* editManager)
    : mEditManager(editManager), mMixer(new AudioTrackManager) {}

QKAudioManagerImpl::~QKAudioManagerImpl() {
    delete mMixer;
    mTracks.clear();
}

void QKAudioManagerImpl::setDuration(double seconds) {
    mMixer->setTotalLength(static_cast<float>(seconds));
}

double QKAudioManagerImpl::duration() {
    return mMixer->getDuration();
}

double QKAudioManagerImpl::maxTrackOutPoint() {
    return mMixer->getMaxOutPoint();
}

void QKAudioManagerImpl::seek(double seconds) {
    // Narrowing to float costs precision: near 600 seconds neighbouring values lie about 0.00006
    // apart, some 2.7 samples at 44100 per second.
    mMixer->setPosition(static_cast<float>(seconds));
}

double QKAudioManagerImpl::currentTime() {
    return mMixer->getCurrentPosition();
}

int64_t QKAudioManagerImpl::currentSamplePosition() {
    return mMixer->getPosition();
}

int64_t QKAudioManagerImpl::remainSamples() {
    // Not clamped, so it turns negative once the position passes the total.
    return mMixer->getTotalLength() - mMixer->getPosition();
}

double QKAudioManagerImpl::outputSampleRate() {
    return mMixer->getSampleRate();
}

int QKAudioManagerImpl::outputChannelCount() {
    return mMixer->getChannelCount();
}

void QKAudioManagerImpl::start(int samplesPerBlock) {
    mMixer->prepareToPlay(samplesPerBlock, outputSampleRate());
    mMixer->start();
}

bool QKAudioManagerImpl::isStreamFinished() {
    return mMixer->isStreamFinished();
}

std::vector<float*> QKAudioManagerImpl::getNextBlock(size_t samples) {
    const int channels = outputChannelCount();
    AudioBuffer<float> buffer(channels, static_cast<int32_t>(samples));
    buffer.setNotClear();
    mMixer->getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, static_cast<int32_t>(samples)));
    std::vector<float*> out;
    for (int c = 0; c < channels; ++c) {
        // Each channel is a malloc block that the caller must release with free(); 1024 samples
        // take 4096 bytes. Ask for at least one sample, as malloc(0) may return null and would
        // count as a failure.
        float* channel = static_cast<float*>(std::malloc(samples * sizeof(float)));
        if (!channel) {
            // The vector would release only its pointers, not the blocks behind them.
            for (float* p : out) {
                std::free(p);
            }
            throw std::bad_alloc();
        }
        std::memcpy(channel, buffer.getReadPointer(c), samples * sizeof(float));
        out.push_back(channel);
    }
    return out;
}

void QKAudioManagerImpl::stop() {
    mMixer->stop();
}

std::vector<QKDNAudioTrack*> QKAudioManagerImpl::tracks() {
    // The audio tracks register here once they exist.
    return {};
}

}  // namespace QKEdit
