/*
 * Keeps an ordered list of borrowed track pointers and mirrors membership on the track side by
 * handing each one the group's id. Adding goes from the composite's lookup through an ownership
 * check and removal from the previous group to the append; removing and clearing undo both sides.
 * List order is separate from time order until arrangeTracks sorts the list by display time. The
 * mutex is not recursive, so methods that build on other public ones, such as splitTrack, call
 * those before taking the lock themselves.
 */
#include "Edit/Model/QKTrackGroupImpl.h"

#include <algorithm>
#include <cstddef>

#include "Base/Unique.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "Log/corelog.h"
#include "QKDNRenderTrack.h"
#include "QKDNTrack.h"
#include "QKUtilTools.h"

using Orvanta::Core::Unique;

namespace QKEdit {

namespace {

// The kind-specific side of a track: audio tracks and visual tracks.
QKAudioTrackImpl* audioOf(QKDNTrack* track) {
    // The type is tested before the cast, so a track goes down the audio path only if both agree;
    // otherwise the result is null.
    return track->trackType() == QKDNTrackTypeAudio ? dynamic_cast<QKAudioTrackImpl*>(track) : nullptr;
}

QKRenderTrackImpl* visualOf(QKDNTrack* track) {
    return track->trackType() == QKDNTrackTypeAudio ? nullptr : dynamic_cast<QKRenderTrackImpl*>(track);
}

// A track that casts to neither kind is passed over silently and receives no id.
void joinGroup(QKDNTrack* track, const std::string& id) {
    if (QKAudioTrackImpl* audio = audioOf(track)) {
        audio->addToGroup(id);
    } else if (QKRenderTrackImpl* visual = visualOf(track)) {
        visual->addToGroup(id);
    }
}

void leaveGroup(QKDNTrack* track) {
    if (QKAudioTrackImpl* audio = audioOf(track)) {
        audio->removeFromGroup();
    } else if (QKRenderTrackImpl* visual = visualOf(track)) {
        visual->removeFromGroup();
    }
}

}  // namespace

QKTrackGroupImpl::QKTrackGroupImpl(QKCompositeImpl* composite)
    : mComposite(composite), mId(Unique::GenerateID()) {}

// Tracks are released from the group, not deleted. They must still be alive here, because
// clearTracks calls into each one.
QKTrackGroupImpl::~QKTrackGroupImpl() {
    clearTracks();
}

bool QKTrackGroupImpl::addTrack(const std::string& trackId, double time) {
    QKDNTrack* found = mComposite->track(trackId);
    if (!found) {
        DNLogWarn("QKTrackGroupImpl: no track %s in the composition of this group", trackId.c_str());
        return false;
    }
    return addTrack(found, time);
}

bool QKTrackGroupImpl::addTrack(QKDNTrack* track, double time) {
    if (!track) {
        return false;
    }
    // Composites are compared by uuid, and a track without a composite is refused as well.
    QKDNComposite* owner = track->composite();
    if (!owner || owner->uuid() != mComposite->uuid()) {
        DNLogWarn("This track is not found in the composition where this group is located");
        return false;
    }
    const std::string trackId = track->trackId();
    // A track already listed is only moved in time and keeps its place in the order. The class
    // name is needed because the parameter hides the method called track.
    if (QKTrackGroupImpl::track(trackId)) {
        track->moveToTime(time);
        return true;
    }
    // Leaving the old group comes first: its removeTrack ends in removeFromGroup on this same
    // track, which must not run after joinGroup has handed over the new id. The lock is taken
    // later because removeTrack locks a mutex itself.
    const std::string previous = track->groupId();
    if (!previous.empty()) {
        if (QKDNTrackGroup* other = mComposite->group(previous)) {
            other->removeTrack(trackId);
        }
    }
    joinGroup(track, mId);
    track->moveToTime(time);
    std::lock_guard<std::mutex> lock(mMutex);
    mTracks.push_back(track);
    return true;
}

bool QKTrackGroupImpl::removeTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    // indexOf answers with the list's size for an unknown id, so this one comparison is the
    // not-found test.
    if (i >= mTracks.size()) {
        return false;
    }
    QKDNTrack* track = mTracks[i];
    mTracks.erase(mTracks.begin() + static_cast<std::ptrdiff_t>(i));
    leaveGroup(track);
    return true;
}

void QKTrackGroupImpl::clearTracks() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (QKDNTrack* track : mTracks) {
        leaveGroup(track);
    }
    mTracks.clear();
}

// The index counts positions after the track has been taken out. In A, B, C, moving A to 1 gives
// B, A, C; moving it to 2, or to a negative index, puts it last.
bool QKTrackGroupImpl::moveTrackTo(const std::string& trackId, int index) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    if (i >= mTracks.size()) {
        return false;
    }
    QKDNTrack* track = mTracks[i];
    mTracks.erase(mTracks.begin() + static_cast<std::ptrdiff_t>(i));
    if (index < 0 || static_cast<size_t>(index) >= mTracks.size()) {
        mTracks.push_back(track);
    } else {
        mTracks.insert(mTracks.begin() + index, track);
    }
    return true;
}

QKDNTrack* QKTrackGroupImpl::findNextTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    // Covers two cases at once: for the last track and for an unknown id, i + 1 is not below the
    // size.
    return i + 1 < mTracks.size() ? mTracks[i + 1] : nullptr;
}

QKDNTrack* QKTrackGroupImpl::findPreviousTrack(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    // The unknown id needs its own test here, since i would be the size and i - 1 the last track.
    return i < mTracks.size() && i > 0 ? mTracks[i - 1] : nullptr;
}

QKDNTrack* QKTrackGroupImpl::track(const std::string& trackId) {
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t i = indexOf(trackId);
    return i < mTracks.size() ? mTracks[i] : nullptr;
}

// The time counts from the start of the track. Splitting a track with display time 10, offset 2
// and duration 8 at 3 leaves the original with duration 3 and gives the copy offset 5, duration 5
// and display time 13.
QKDNTrack* QKTrackGroupImpl::splitTrack(const std::string& trackId, double time) {
    QKDNTrack* original = track(trackId);
    if (!original) {
        return nullptr;
    }
    const double length = original->trackDuration();
    // Written as negated comparisons so that a NaN time is refused too, along with both ends of
    // the track.
    if (!(time > 0) || !(time < length)) {
        return nullptr;
    }
    QKDNComposite* owner = original->composite();
    QKDNTrack* copy = owner ? owner->cloneTrack(trackId) : nullptr;
    if (!copy) {
        return nullptr;
    }
    copy->setOffsetTime(original->trackOffsetTime() + time);
    copy->setDuration(length - time);
    original->setDuration(time);
    addTrack(copy, original->trackDisplayTime() + time);
    // Locked only now because addTrack takes the same mutex. The last entry is compared with the
    // copy before it is popped, so another track is not removed if the copy did not end up there.
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mTracks.empty() && mTracks.back() == copy) {
        mTracks.pop_back();
        const size_t i = indexOf(trackId);
        mTracks.insert(mTracks.begin() + static_cast<std::ptrdiff_t>(std::min(i, mTracks.size())), copy);
    }
    return copy;
}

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
    // Returns a copy of the list, which callers can walk without the lock while the group changes;
    // the pointers stay borrowed.
    return mTracks;
}

// The latest end of the tracks, not the sum of their lengths: tracks at 0 to 4 and 6 to 9 give 9,
// and an empty lane gives 0.
double QKTrackGroupImpl::duration(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mMutex);
    double end = 0;
    for (QKDNTrack* t : mTracks) {
        if (excludeAudio && t->trackType() == QKDNTrackTypeAudio) {
            continue;
        }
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

// Lays the visual tracks end to end from 0. Audio tracks are sorted along but keep their time.
// With visual durations 5, 4, 3 and a transition of 1 on the first, the starts are 0, 4 and 8.
void QKTrackGroupImpl::arrangeTracks(bool withTransitions) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Sorting finishes before any track moves, as moveToTime changes the key; being stable, it
    // keeps lane order for equal display times.
    std::stable_sort(mTracks.begin(), mTracks.end(),
                     [](QKDNTrack* a, QKDNTrack* b) { return a->trackDisplayTime() < b->trackDisplayTime(); });
    double cursor = 0;
    for (size_t i = 0; i < mTracks.size(); ++i) {
        QKDNTrack* current = mTracks[i];
        if (current->trackType() == QKDNTrackTypeAudio) {
            continue;
        }
        current->moveToTime(cursor);
        const double length = current->trackDuration();
        cursor += length;
        // The last track has nothing to overlap with, and stopping here also keeps the i + 1
        // access below in range.
        if (!withTransitions || i + 1 >= mTracks.size()) {
            continue;
        }
        auto* visual = static_cast<QKDNRenderTrack*>(visualOf(current));
        if (visual && visual->hasTransition()) {
            const double transition = visual->transitionDuration();
            if (transition != 0) {
                // The overlap is capped by both neighbouring durations, so the next start never
                // falls before the current one.
                cursor -= std::min({transition, length, mTracks[i + 1]->trackDuration()});
            }
        }
    }
}

// ---- document ----

void QKTrackGroupImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("id");
    writer.String(mId.data(), static_cast<rapidjson::SizeType>(mId.size()));
    writer.Key("tracks");
    writer.StartArray();
    for (QKDNTrack* listed : tracks()) {
        const std::string id = listed->trackId();
        writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    }
    writer.EndArray();
    QKUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

// The composite must already hold its tracks, because ids it does not know are skipped. An id
// listed twice is added once, through the check in addTrack.
void QKTrackGroupImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    // The id is taken first so that every added track records the final one.
    for (const auto& member : json.GetObject()) {
        if (member.name == "id" && member.value.IsString()) {
            mId.assign(member.value.GetString(), member.value.GetStringLength());
        }
    }
    for (const auto& member : json.GetObject()) {
        if (!(member.name == "tracks") || !member.value.IsArray()) {
            continue;
        }
        for (const auto& element : member.value.GetArray()) {
            if (!element.IsString()) {
                continue;
            }
            QKDNTrack* found = mComposite->track(std::string(element.GetString(), element.GetStringLength()));
            if (found) {
                // Passing the track's own display time keeps loading from shifting it.
                addTrack(found, found->trackDisplayTime());
            }
        }
    }
    QKUtilTools::jsonToExtraData(json, fields());
}

}  // namespace QKEdit
