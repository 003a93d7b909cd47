/*
 * Runs a composite: a render node carries size, rate, length and clock, a list of groups orders
 * the tracks, and a map from id to track owns them. Audio tracks are made and copied by the edit's
 * audio manager and then entered in mTracks; deletion undoes the group, map and manager entries
 * before the object goes. mGroupMutex is taken to change or search the group list, not for
 * mTracks. A new length also becomes clipEnd of the audio mapping, after which the audio tracks
 * are marked as changed.
 */
#include "Edit/QKCompositeImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/DnTime.h"
#include "Base/TimeUnit.h"
#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Edit/CompositeComp.h"
#include "Edit/QKAudioManagerImpl.h"
#include "Edit/QKAudioTrackImpl.h"
#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKTrackGroupImpl.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "QKDNRenderTrack.h"
#include "QKDNTrack.h"
#include "QKDNTrackGroup.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// Track kinds join the composite with their own issues of the build.
template <typename Track>
Track* trackKindNotBuilt(const char* kind, QKDN_ERROR_CODE* error) {
    // The template argument only sets the type of the null that is returned, so callers can pass
    // the result straight on.
    DNLogError("QKCompositeImpl: %s tracks are not built in this version", kind);
    if (error) {
        *error = -1;
    }
    return nullptr;
}

QKAudioTrackImpl* asAudioTrack(QKDNTrack* track) {
    // The type is asked first and the cast then confirms the class. Null, another kind, or an
    // audio track of a different class all give null.
    return track && track->trackType() == QKDNTrackTypeAudio ? dynamic_cast<QKAudioTrackImpl*>(track) : nullptr;
}

}  // namespace

// Makes no render node; setCurrentComp() can supply one later.
QKCompositeImpl::QKCompositeImpl(QKEditManagerInternal* manager) : mEditManager(manager) {}

QKCompositeImpl::QKCompositeImpl(QKEditManagerInternal* manager, int width, int height, double fps, long frames)
    : mEditManager(manager) {
    createRenderNode(width, height, fps, frames);
}

// Takes size and rate from the edit as they are now. mFollow then makes needRescale() answer true
// for this composite.
QKCompositeImpl::QKCompositeImpl(QKEditManagerInternal* manager, long frames) : mEditManager(manager) {
    mFollow = true;
    createRenderNode(manager->width(), manager->height(), manager->fps(), frames);
}

QKCompositeImpl::~QKCompositeImpl() {
    clear();
}

void QKCompositeImpl::createRenderNode(int width, int height, double fps, long frames) {
    mRenderComp = new CompositeComp(this, width, height, frames, Unique::GenerateID());
    mRenderComp->setFrameRate(fps);
    // The qualified name keeps the call on this class even if a subclass overrides it. It comes
    // last because it needs the node and reads its duration in seconds for the audio mapping.
    QKCompositeImpl::setDurationInFrame(frames);
}

// Replacing a node empties the whole composite first, so groups and tracks made under the old node
// are deleted with it.
void QKCompositeImpl::setCurrentComp(RenderComp* comp) {
    if (mRenderComp) {
        clear();
    }
    mRenderComp = comp;
}

// Tears down in a fixed order: groups, then tracks, then the render node. The edit manager must
// still be usable, since it is asked for the audio and render managers.
void QKCompositeImpl::clear() {
    {
        std::vector<QKDNTrackGroup*> groups;
        {
            std::lock_guard<std::mutex> lock(mGroupMutex);
            // The swap empties the member under the lock, and the groups are deleted after its
            // release, so a group's destructor does not run with the mutex held.
            groups.swap(mGroups);
        }
        for (QKDNTrackGroup* group : groups) {
            delete group;
        }
    }
    for (auto& entry : mTracks) {
        if (asAudioTrack(entry.second)) {
            if (QKAudioManagerImpl* audio = mEditManager->existingAudioManager()) {
                // The audio manager lets go of the track before the object is deleted below.
                audio->removeTrack(entry.first);
            }
        }
        delete entry.second;
    }
    mTracks.clear();
    // The main node is only forgotten, not deleted. Another node is removed through the render
    // manager if that has this very pointer under the name; comparing the pointer as well keeps a
    // different node of the same name in place.
    if (mRenderComp && !mRenderComp->isMainComp()) {
        RenderManager* render = mEditManager->render();
        if (render && render->comp(mRenderComp->name()) == mRenderComp) {
            render->removeComp(mRenderComp->name(), true);
        } else {
            // An invalid render root registers nothing.
            delete mRenderComp;
        }
    }
    // From here on the getters answer 0 or an empty id, and a second clear() finds nothing to do.
    mRenderComp = nullptr;
}

void QKCompositeImpl::unprepare() {
    if (mRenderComp) {
        mRenderComp->unprepare();
    }
}

QKDNEditManager* QKCompositeImpl::editManager() {
    return mEditManager->facade();
}

bool QKCompositeImpl::isEditManager() const {
    // The edit is a composite too, so equal ids mean this object stands for the edit itself. The
    // qualified call reads the id kept by this class, whatever the manager may override.
    return uuid() == mEditManager->QKCompositeImpl::uuid();
}

bool QKCompositeImpl::needRescale() const {
    return mFollow || isEditManager();
}

// ---- size and time ----

int QKCompositeImpl::width() const {
    return mRenderComp ? mRenderComp->width(false) : 0;
}

int QKCompositeImpl::height() const {
    return mRenderComp ? mRenderComp->height(false) : 0;
}

int QKCompositeImpl::fps() const {
    // Rounded to a whole rate, so 29.97 gives 30. setDuration() counts with this value, while the
    // clock setters use the node's exact rate.
    return mRenderComp ? static_cast<int>(std::round(mRenderComp->frameRate())) : 0;
}

long QKCompositeImpl::frames() const {
    return mRenderComp ? static_cast<long>(mRenderComp->durationFrame()) : 0;
}

double QKCompositeImpl::duration() const {
    return mRenderComp ? mRenderComp->duration() : 0;
}

std::string QKCompositeImpl::uuid() const {
    return mRenderComp ? mRenderComp->name() : std::string();
}

void QKCompositeImpl::setDurationInFrame(long frames) {
    if (!mRenderComp) {
        return;
    }
    mRenderComp->setCompDuration(static_cast<unsigned long>(frames));
    // Changes clipEnd alone and stores directly, without the comparison in setAudioExtraData(), so
    // the audio tracks are marked even when the length stays the same.
    QKAudioExtraData data = mAudioExtraData;
    data.clipEnd = duration();
    storeAudioExtraData(data);
}

void QKCompositeImpl::setDuration(double seconds) {
    // Rounds up so that a partial frame is still covered: at 30 fps, 1.01 seconds is 30.3 frames
    // and gives 31. The 0.001 absorbs floating-point noise, so a product of 60.0001 stays at 60
    // instead of becoming 61.
    setDurationInFrame(static_cast<long>(std::ceil(seconds * fps() - 0.001)));
}

void QKCompositeImpl::setCurrentTime(double seconds) {
    if (mRenderComp) {
        mRenderComp->setCurrentCompTime(TimeUnit(seconds, mRenderComp->frameRate()));
    }
}

void QKCompositeImpl::setCurrentFrame(long frame) {
    if (mRenderComp) {
        mRenderComp->setCurrentCompTime(TimeUnit(frame, mRenderComp->frameRate()));
    }
}

long QKCompositeImpl::currentFrame() {
    return mRenderComp ? static_cast<long>(mRenderComp->currentLocalTime().frame()) : 0;
}

void QKCompositeImpl::stepForward() {
    if (mRenderComp) {
        // Counts from the node's own frame, not from an overriding currentFrame(). There is no
        // stop at the last frame; isComeToEnd() tells when it is reached.
        mRenderComp->setCurrentCompTime(TimeUnit(QKCompositeImpl::currentFrame() + 1, mRenderComp->frameRate()));
    }
}

// True from the last frame on: with 90 frames, 88 gives false and 89 gives true.
bool QKCompositeImpl::isComeToEnd() {
    // The frame the render node is at, also for the edit, whose own
    // currentFrame is the frame to draw next.
    return static_cast<uint64_t>(QKCompositeImpl::currentFrame()) >= static_cast<uint64_t>(frames() - 1);
}

// ---- drawing ----

void QKCompositeImpl::drawRenderNode() {
    if (mRenderComp) {
        // The qualified call runs the draw of RenderComp itself, not an override in the node's
        // class.
        mRenderComp->RenderComp::draw(GLTexture(), mRenderComp->currentLocalTime());
    }
}

void QKCompositeImpl::draw() {
    // No group can hold a track in this version: one final pass of an empty
    // layer list, with the node's output pass.
    drawRenderNode();
}

unsigned int QKCompositeImpl::outputTexture() {
    return mRenderComp ? mRenderComp->getOutputTexture().id : 0;
}

// ---- groups ----

QKDNTrackGroup* QKCompositeImpl::addGroupAtIndex(int index) {
    QKDNTrackGroup* group = new QKTrackGroupImpl(this);
    std::lock_guard<std::mutex> lock(mGroupMutex);
    // An index that is negative or not below the current size appends, so -1 is a plain way to add
    // at the end.
    if (index < 0 || static_cast<size_t>(index) >= mGroups.size()) {
        mGroups.push_back(group);
    } else {
        mGroups.insert(mGroups.begin() + index, group);
    }
    return group;
}

QKDNTrackGroup* QKCompositeImpl::group(const std::string& id) {
    std::lock_guard<std::mutex> lock(mGroupMutex);
    for (QKDNTrackGroup* g : mGroups) {
        if (g->uuid() == id) {
            return g;
        }
    }
    return nullptr;
}

QKDNTrackGroup* QKCompositeImpl::groupAtIndex(int index) {
    std::lock_guard<std::mutex> lock(mGroupMutex);
    if (index < 0 || static_cast<size_t>(index) >= mGroups.size()) {
        return nullptr;
    }
    return mGroups[static_cast<size_t>(index)];
}

void QKCompositeImpl::moveGroupTo(const std::string& id, int index) {
    std::lock_guard<std::mutex> lock(mGroupMutex);
    auto it = std::find_if(mGroups.begin(), mGroups.end(), [&](QKDNTrackGroup* g) { return g->uuid() == id; });
    if (it == mGroups.end()) {
        return;
    }
    QKDNTrackGroup* group = *it;
    mGroups.erase(it);
    // The index counts in the list after the group was taken out. With A, B, C, moving A to 1
    // gives B, A, C; moving it to 2 meets a list of two and appends, giving B, C, A.
    if (index <= 0) {
        mGroups.insert(mGroups.begin(), group);
    } else if (static_cast<size_t>(index) < mGroups.size()) {
        mGroups.insert(mGroups.begin() + index, group);
    } else {
        mGroups.push_back(group);
    }
}

void QKCompositeImpl::deleteGroup(const std::string& id) {
    QKDNTrackGroup* group = nullptr;
    {
        std::lock_guard<std::mutex> lock(mGroupMutex);
        auto it =
            std::find_if(mGroups.begin(), mGroups.end(), [&](QKDNTrackGroup* g) { return g->uuid() == id; });
        if (it == mGroups.end()) {
            return;
        }
        group = *it;
        // Only the list entry is removed under the lock; the delete below runs after it is
        // released.
        mGroups.erase(it);
    }
    delete group;
}

const std::vector<QKDNTrackGroup*>& QKCompositeImpl::groups() const {
    // Hands out the live list without locking, so a reference kept by the caller sees later
    // changes.
    return mGroups;
}

double QKCompositeImpl::contentMaxTime(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mGroupMutex);
    // Starting at 0 makes this the answer for a composite without groups.
    double latest = 0;
    for (QKDNTrackGroup* g : mGroups) {
        latest = std::max(latest, g->duration(excludeAudio));
    }
    return latest;
}

// ---- tracks ----

QKDNMediaTrack* QKCompositeImpl::createMediaTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return createMediaTrack(resource, 0.0, error);
}

QKDNMediaTrack* QKCompositeImpl::createMediaTrack(const QKDNResource& resource, double duration,
                                                  QKDN_ERROR_CODE* error) {
    (void)resource;
    (void)duration;
    return trackKindNotBuilt<QKDNMediaTrack>("media", error);
}

QKDNStickerTrack* QKCompositeImpl::createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return createStickerTrack(resource, 0.0, error);
}

QKDNStickerTrack* QKCompositeImpl::createStickerTrack(const QKDNResource& resource, double duration,
                                                      QKDN_ERROR_CODE* error) {
    (void)resource;
    (void)duration;
    return trackKindNotBuilt<QKDNStickerTrack>("sticker", error);
}

QKDNTextTrack* QKCompositeImpl::createTextTrack(double duration, QKDN_ERROR_CODE* error) {
    (void)duration;
    return trackKindNotBuilt<QKDNTextTrack>("text", error);
}

QKDNAudioTrack* QKCompositeImpl::createAudioTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return createAudioTrack(resource, 0.0, error);
}

QKDNAudioTrack* QKCompositeImpl::createAudioTrack(const QKDNResource& resource, double duration,
                                                  QKDN_ERROR_CODE* error) {
    // Without an audio manager the error is -500; otherwise addAudioTrack() receives the error
    // pointer. Only a track that was really made enters the map, and it is not put into a group
    // here.
    QKAudioManagerImpl* audio = mEditManager->audioManager();
    if (!audio) {
        if (error) {
            *error = -500;
        }
        return nullptr;
    }
    QKAudioTrackImpl* track = audio->addAudioTrack(this, resource, duration, error);
    if (track) {
        mTracks[track->trackId()] = track;
    }
    return track;
}

void QKCompositeImpl::deleteTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) {
        return;
    }
    QKDNTrack* track = it->second;
    // The group is told first, while the track is still alive and can name it. An empty id means
    // the track is in no group.
    const std::string groupId = track->groupId();
    if (!groupId.empty()) {
        if (QKDNTrackGroup* owner = group(groupId)) {
            owner->removeTrack(id);
        }
    }
    mTracks.erase(it);
    if (asAudioTrack(track)) {
        if (QKAudioManagerImpl* audio = mEditManager->existingAudioManager()) {
            audio->removeTrack(id);
        }
        // Audio tracks go at once on the calling thread, after the manager has dropped them.
        delete track;
        return;
    }
    // Visual tracks go on the drawing thread.
    mEditManager->addContextSafeTask([track] { delete track; });
}

// Copies a track of this composite. An unknown id gives null without a log entry, and the copy is
// entered under its own new id.
QKDNTrack* QKCompositeImpl::cloneTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) {
        return nullptr;
    }
    if (QKAudioTrackImpl* audioTrack = asAudioTrack(it->second)) {
        QKAudioManagerImpl* audio = mEditManager->audioManager();
        QKAudioTrackImpl* copy = audio ? audio->addTrackByCopy(this, audioTrack, nullptr) : nullptr;
        if (copy) {
            mTracks[copy->trackId()] = copy;
        }
        return copy;
    }
    return trackKindNotBuilt<QKDNTrack>("cloned", nullptr);
}

// Takes the track itself, so unlike the call by id it does not require the source to be in this
// composite's map. The copy is registered here in either case.
QKDNTrack* QKCompositeImpl::cloneTrack(QKDNTrack* source) {
    if (!source) {
        return nullptr;
    }
    if (source->trackType() == QKDNTrackTypeAudio) {
        QKAudioTrackImpl* audioTrack = asAudioTrack(source);
        QKAudioManagerImpl* audio = mEditManager->audioManager();
        QKAudioTrackImpl* copy = audio && audioTrack ? audio->addTrackByCopy(this, audioTrack, nullptr) : nullptr;
        if (copy) {
            mTracks[copy->trackId()] = copy;
        }
        return copy;
    }
    // Kinds outside the known range return null silently; the remaining ones are logged.
    if (source->trackType() < QKDNTrackTypeMedia || source->trackType() > QKDNTrackTypeAudio) {
        return nullptr;
    }
    return trackKindNotBuilt<QKDNTrack>("cloned", nullptr);
}

QKDNTrack* QKCompositeImpl::track(const std::string& id) {
    auto it = mTracks.find(id);
    return it == mTracks.end() ? nullptr : it->second;
}

std::map<std::string, QKDNTrack*>& QKCompositeImpl::tracks() {
    return mTracks;
}

// ---- hit tests ----

std::vector<QKDNTrack*> QKCompositeImpl::collectHits(float x, float y, const QKDNTrackType* type, bool first) {
    std::vector<QKDNTrack*> hits;
    // An audio track has no picture to hit, so asking for that kind ends before the lock is taken.
    if (type && *type == QKDNTrackTypeAudio) {
        return hits;
    }
    std::lock_guard<std::mutex> lock(mGroupMutex);
    // Walks groups and their tracks from last to first, so hits come out in that order and the
    // first one belongs to the latest group. The mutex is held throughout and is not recursive: a
    // hit test must not call back into methods that lock the group list.
    for (auto g = mGroups.rbegin(); g != mGroups.rend(); ++g) {
        const std::vector<QKDNTrack*> lane = (*g)->tracks();
        for (auto t = lane.rbegin(); t != lane.rend(); ++t) {
            QKDNTrack* candidate = *t;
            const QKDNTrackType kind = candidate->trackType();
            // A null type accepts every kind but audio. Leaving audio out here is also what allows
            // the static cast below.
            if (!candidate->enabled() || kind == QKDNTrackTypeAudio || (type && kind != *type)) {
                continue;
            }
            if (static_cast<QKDNRenderTrack*>(candidate)->trackHitTest(x, y)) {
                hits.push_back(candidate);
                if (first) {
                    return hits;
                }
            }
        }
    }
    return hits;
}

QKDNTrack* QKCompositeImpl::hitTest(float x, float y) {
    std::vector<QKDNTrack*> hits = collectHits(x, y, nullptr, true);
    return hits.empty() ? nullptr : hits.front();
}

QKDNTrack* QKCompositeImpl::hitTest(float x, float y, QKDNTrackType type) {
    std::vector<QKDNTrack*> hits = collectHits(x, y, &type, true);
    return hits.empty() ? nullptr : hits.front();
}

std::vector<QKDNTrack*> QKCompositeImpl::hitTestEx(float x, float y) {
    return collectHits(x, y, nullptr, false);
}

std::vector<QKDNTrack*> QKCompositeImpl::hitTestEx(float x, float y, QKDNTrackType type) {
    return collectHits(x, y, &type, false);
}

// ---- audio mapping ----

void QKCompositeImpl::setAudioExtraData(const QKAudioExtraData& data) {
    const QKAudioExtraData& s = mAudioExtraData;
    // Times are compared with a tolerance and the speed to within 0.000001, so setting practically
    // the same mapping again does not mark the tracks.
    if (DnSecondsEqual(data.timeOffset, s.timeOffset, true) && DnSecondsEqual(data.clipStart, s.clipStart, true) &&
        DnSecondsEqual(data.clipEnd, s.clipEnd, true) && std::fabs(data.speed - s.speed) <= 1e-6f &&
        data.enabled == s.enabled) {
        return;
    }
    storeAudioExtraData(data);
}

void QKCompositeImpl::storeAudioExtraData(const QKAudioExtraData& data) {
    {
        // The pulling thread reads the data while it syncs.
        QKAudioManagerImpl* audio = mEditManager ? mEditManager->existingAudioManager() : nullptr;
        // Starts without a mutex and stays so when there is no audio manager. The inner block
        // releases the lock before the tracks are marked.
        std::unique_lock<std::mutex> lock;
        if (audio) {
            lock = std::unique_lock<std::mutex>(audio->mutex());
        }
        mAudioExtraData = data;
    }
    for (auto& entry : mTracks) {
        if (QKAudioTrackImpl* track = asAudioTrack(entry.second)) {
            track->markAudioChanged();
        }
    }
}

// ---- document ----

void QKCompositeImpl::toJson(QKJsonWriter& writer) {
    (void)writer;
    DNLogError("QKCompositeImpl: composite objects are not written in this version");
}

void QKCompositeImpl::loadFromJson(const rapidjson::Value& json) {
    (void)json;
    DNLogError("QKCompositeImpl: composite objects are not read in this version");
}

}  // namespace QKEdit
