/*
 * Answers questions about an ordered lane of tracks: neighbours, lookup by id and total duration.
 * The readers of mTracks take mMutex and, where they need a position, call indexOf, whose result
 * equals the list size when the id is unknown. The calls that would change the lane leave mTracks
 * alone and report failure by false or null where they return a value; only addTrack logs as well.
 */
#include "Edit/QKTrackGroupImpl.h"

#include "Base/Unique.h"
#include "Log/corelog.h"
#include "QKDNTrack.h"

using Orvanta::Core::Unique;

namespace QKEdit {

namespace {

// Tracks join lanes through their kinds, none of which this build makes, so
// every lane stays empty and the operations that change one find nothing.
void laneNotBuilt(const char* operation) {
    DNLogError("QKTrackGroupImpl::%s: tracks cannot join groups in this version", operation);
}

}  // namespace

QKTrackGroupImpl::QKTrackGroupImpl(QKCompositeImpl* composite)
    : mComposite(composite), mId(Unique::GenerateID()) {}

QKTrackGroupImpl::~QKTrackGroupImpl() = default;

bool QKTrackGroupImpl::addTrack(const std::string& trackId, double time) {
    (void)trackId;
    (void)time;
    laneNotBuilt("addTrack");
    return false;
}

bool QKTrackGroupImpl::addTrack(QKDNTrack* track, double time) {
    (void)track;
    (void)time;
    laneNotBuilt("addTrack");
    return false;
}

bool QKTrackGroupImpl::removeTrack(const std::string& trackId) {
    (void)trackId;
    return false;
}

void QKTrackGroupImpl::clearTracks() {
}

bool QKTrackGroupImpl::moveTrackTo(const std::string& trackId, int index) {
    (void)trackId;
    (void)index;
    return false;
}

QKDNTrack* QKTrackGroupImpl::findNextTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    // One test covers both the last track and an unknown id. With three tracks, the last gives 3 <
    // 3 and an unknown id 4 < 3, so both return null.
    return i + 1 < mTracks.size() ? mTracks[i + 1] : nullptr;
}

QKDNTrack* QKTrackGroupImpl::findPreviousTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    // The first test rejects an unknown id, the second the first track, for which i - 1 would wrap
    // around. With three tracks, index 2 returns the track at 1.
    return i < mTracks.size() && i > 0 ? mTracks[i - 1] : nullptr;
}

QKDNTrack* QKTrackGroupImpl::track(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    return i < mTracks.size() ? mTracks[i] : nullptr;
}

QKDNTrack* QKTrackGroupImpl::splitTrack(const std::string& trackId, double time) {
    (void)trackId;
    (void)time;
    return nullptr;
}

// The caller must already hold mMutex. Locking it here would deadlock, because std::mutex is not
// recursive.
size_t QKTrackGroupImpl::indexOf(const std::string& trackId) const {
    for (size_t i = 0; i < mTracks.size(); ++i) {
        if (mTracks[i]->trackId() == trackId) {
            return i;
        }
    }
    return mTracks.size();
}

std::vector<QKDNTrack*> QKTrackGroupImpl::tracks() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The vector is copied under the lock, so callers can iterate without it, but the pointers
    // still refer to the same tracks.
    return mTracks;
}

double QKTrackGroupImpl::duration(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Starting at 0 makes an empty lane last 0 and keeps the result from going negative.
    double end = 0;
    for (QKDNTrack* t : mTracks) {
        if (excludeAudio && t->trackType() == QKDNTrackTypeAudio) {
            continue;
        }
        // The latest end counts, not the sum of lengths, so gaps are included: tracks at 0 lasting
        // 4 and at 6 lasting 3 give 9.
        const double trackEnd = t->trackDisplayTime() + t->trackDuration();
        if (trackEnd > end) {
            end = trackEnd;
        }
    }
    return end;
}

std::string QKTrackGroupImpl::uuid() {
    return mId;
}

void QKTrackGroupImpl::arrangeTracks(bool withTransitions) {
    (void)withTransitions;
}

}  // namespace QKEdit
