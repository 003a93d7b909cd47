/*
 * Registers the edit's audio tracks with one mixer and pulls mixed blocks from it. Registration
 * gives a track its mixer id and the manager's mutex. Later changes mark the track dirty, and the
 * next sync maps a copy of its record onto the edit's timeline and hands that copy to the mixer.
 * Pulling a block, or asking for the duration or the last out point, syncs first, so the result
 * includes pending changes. Seeking, stopping and reading the position go straight to the mixer.
 */
#include "Edit/Model/QKAudioManagerImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/AudioTrackManager.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Log/corelog.h"
#include "QKDNResource.h"

using Orvanta::Audio::AudioBuffer;
using Orvanta::Audio::AudioSourceChannelInfo;
using Orvanta::Audio::AudioTrackInfo;
using Orvanta::Audio::AudioTrackManager;

namespace QKEdit {

namespace {

void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

}  // namespace

QKAudioManagerImpl::QKAudioManagerImpl(QKEditManagerInternal* editManager)
    : mEditManager(editManager), mMixer(new AudioTrackManager) {}

// The tracks are not deleted here and may outlive the manager, so each one first loses its pointer
// to the mutex that is about to be destroyed.
QKAudioManagerImpl::~QKAudioManagerImpl() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& entry : mTracks) {
        entry.second->setManagerLock(nullptr);
    }
    mTracks.clear();
    delete mMixer;
}

// ---- registration ----

QKAudioTrackImpl* QKAudioManagerImpl::registerTrack(QKAudioTrackImpl* track, QKDN_ERROR_CODE* error) {
    std::lock_guard<std::mutex> lock(mMutex);
    AudioTrackInfo* info = track->audioTrackInfo();
    // A second track under one id would leave the first in the mixer.
    const bool taken = !info->id.empty() && mTracks.count(info->id) != 0;
    if (taken) {
        DNLogError("QKAudioManagerImpl: an audio track with id %s is registered already", info->id.c_str());
    }
    // An empty id stands for both kinds of refusal, a taken id and a track the mixer turned down,
    // so one branch below cleans up after either.
    const std::string id = taken ? std::string() : mMixer->addTrack(*info);
    if (id.empty()) {
        // The track belongs to this method from the moment it is passed in. On refusal it is
        // deleted here, and the caller gets null and must not touch the old pointer.
        delete track;
        setError(error, -1);
        return nullptr;
    }
    // The id the mixer returns becomes the record's id, the map key and the key for later updates
    // and removal, so the three must stay equal.
    info->id = id;
    mTracks[id] = track;
    track->setManagerLock(&mMutex);
    setError(error, 0);
    return track;
}

QKAudioTrackImpl* QKAudioManagerImpl::addAudioTrack(QKCompositeImpl* owner, const QKDNResource& resource,
                                                    double duration, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    // Either property is enough: a video sequence is accepted for its sound whatever its resource
    // type is.
    if (resource.resourceType() != QKDNResourceTypeAudioFile &&
        resource.fileType() != QKDNResourceFileVideoSequence) {
        setError(error, -202);
        return nullptr;
    }
    return registerTrack(new QKAudioTrackImpl(owner, resource, duration), error);
}

QKAudioTrackImpl* QKAudioManagerImpl::addTrackByCopy(QKCompositeImpl* owner, QKAudioTrackImpl* source,
                                                     QKDN_ERROR_CODE* error) {
    if (!source) {
        setError(error, -1);
        return nullptr;
    }
    return registerTrack(new QKAudioTrackImpl(owner, source), error);
}

QKAudioTrackImpl* QKAudioManagerImpl::addTrackFromJson(QKCompositeImpl* owner, const rapidjson::Value& json,
                                                       QKDN_ERROR_CODE* error) {
    return registerTrack(new QKAudioTrackImpl(owner, json), error);
}

void QKAudioManagerImpl::removeTrack(const std::string& id) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mTracks.find(id);
    if (it == mTracks.end()) {
        return;
    }
    // The track lives on after removal, so it must stop locking through a manager that may be
    // destroyed before it.
    it->second->setManagerLock(nullptr);
    mTracks.erase(it);
    mMixer->removeTrack(id);
}

QKAudioTrackImpl* QKAudioManagerImpl::track(const std::string& id) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mTracks.find(id);
    return it == mTracks.end() ? nullptr : it->second;
}

std::vector<QKDNAudioTrack*> QKAudioManagerImpl::tracks() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<QKDNAudioTrack*> list;
    list.reserve(mTracks.size());
    for (auto& entry : mTracks) {
        list.push_back(entry.second);
    }
    return list;
}

// ---- sync ----

void QKAudioManagerImpl::updateTrackData() {
    std::lock_guard<std::mutex> lock(mMutex);
    syncLocked();
}

void QKAudioManagerImpl::syncLocked() {
    for (auto& entry : mTracks) {
        QKAudioTrackImpl* track = entry.second;
        if (!track->isDirty()) {
            continue;
        }
        // The mapping is applied to a copy. The track's own record stays in composite time;
        // converting it in place would apply speed and offset again at every sync.
        AudioTrackInfo copy = *track->audioTrackInfo();
        QKCompositeImpl::QKAudioExtraData extra;
        if (track->owner()) {
            extra = track->owner()->audioExtraData();
        }
        float speed = extra.speed;
        // The speed is a divisor below, so zero, negative, infinite and NaN values are replaced by
        // 1 before use.
        if (!std::isfinite(speed) || !(speed > 0)) {
            DNLogError("QKAudioManagerImpl: composite audio speed %f taken as 1", static_cast<double>(speed));
            speed = 1.0f;
        }
        // Composite time is divided by the composite's speed and then shifted. With speed 2 and
        // offset 3, a start of 4 becomes 4 / 2 + 3 = 5. The in and out points are mapped likewise
        // and then cut to the clip: an out point of 10 becomes 8, or 7 if the clip ends at 7.
        copy.start = static_cast<float>(static_cast<double>(copy.start / speed) + extra.timeOffset);
        copy.inPoint = static_cast<float>(
            std::max(static_cast<double>(copy.inPoint / speed) + extra.timeOffset, extra.clipStart));
        copy.outPoint = static_cast<float>(
            std::min(static_cast<double>(copy.outPoint / speed) + extra.timeOffset, extra.clipEnd));
        // Speeds multiply: a track at 1.5 inside a composite running at 2 plays at 3.
        copy.speed = track->speed() * speed;
        copy.enabled = copy.enabled && extra.enabled;
        mMixer->updateTrackInfo(entry.first, copy);
        // The flag is cleared under the same hold of the mutex that copied the record, so a setter
        // cannot slip in between and have its change forgotten.
        track->clearDirty();
    }
}

// ---- the mix ----

void QKAudioManagerImpl::setDuration(double seconds) {
    mMixer->setTotalLength(static_cast<float>(seconds));
}

double QKAudioManagerImpl::duration() {
    updateTrackData();
    return mMixer->getDuration();
}

double QKAudioManagerImpl::maxTrackOutPoint() {
    updateTrackData();
    return mMixer->getMaxOutPoint();
}

void QKAudioManagerImpl::seek(double seconds) {
    mMixer->setPosition(static_cast<float>(seconds));
}

double QKAudioManagerImpl::currentTime() {
    return mMixer->getCurrentPosition();
}

int64_t QKAudioManagerImpl::currentSamplePosition() {
    return mMixer->getPosition();
}

int64_t QKAudioManagerImpl::remainSamples() {
    return mMixer->getTotalLength() - mMixer->getPosition();
}

double QKAudioManagerImpl::outputSampleRate() {
    return mMixer->getSampleRate();
}

int QKAudioManagerImpl::outputChannelCount() {
    return mMixer->getChannelCount();
}

void QKAudioManagerImpl::start(int samplesPerBlock) {
    if (samplesPerBlock <= 0) {
        DNLogError("QKAudioManagerImpl: block size %d refused", samplesPerBlock);
        return;
    }
    {
        // Preparing rebuilds the mixing chain, which a pull must not use
        // meanwhile.
        std::lock_guard<std::mutex> lock(mMutex);
        mMixer->prepareToPlay(samplesPerBlock, outputSampleRate());
    }
    mMixer->start();
}

bool QKAudioManagerImpl::isStreamFinished() {
    return mMixer->isStreamFinished();
}

std::vector<float*> QKAudioManagerImpl::getNextBlock(size_t samples) {
    // The upper bound also keeps the count well inside int32_t for the cast below.
    if (samples == 0 || samples > kMaxBlockSamples) {
        DNLogError("QKAudioManagerImpl: block of %zu samples refused (1 to %zu)", samples, kMaxBlockSamples);
        return {};
    }
    const int channels = outputChannelCount();
    const int32_t count = static_cast<int32_t>(samples);
    std::vector<float*> out;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Sync and pull share one hold of the mutex, so the block is mixed from exactly the state
        // just handed over and no track can be removed halfway through.
        syncLocked();
        AudioBuffer<float> buffer(channels, count);
        buffer.setNotClear();
        mMixer->getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, count));
        for (int c = 0; c < channels; ++c) {
            // Each channel gets its own malloc array of the requested number of floats. The arrays
            // pass to the caller, who must release them with free and not with delete.
            float* channel = static_cast<float*>(std::malloc(samples * sizeof(float)));
            if (!channel) {
                // The vector holds raw pointers and would not free them during unwinding, so the
                // channels already made are released by hand before the throw.
                for (float* p : out) {
                    std::free(p);
                }
                throw std::bad_alloc();
            }
            std::memcpy(channel, buffer.getReadPointer(c), samples * sizeof(float));
            out.push_back(channel);
        }
    }
    return out;
}

void QKAudioManagerImpl::stop() {
    mMixer->stop();
}

}  // namespace QKEdit
