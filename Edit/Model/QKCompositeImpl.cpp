/*
 * Owns the tracks of one composite, the groups that order them and the work of drawing them
 * through a render node. Drawing copies the visible tracks into local lists under mGroupMutex and
 * goes on without the lock. Tracks collect into a shared pass until an animation or transition
 * needs an image of its own, and each pass is laid over the accumulated result, with pool textures
 * swapped through the node's pair. Changes of duration or audio mapping reach the mixer by marking
 * sounds changed. Reading a document needs the root's node first, then builds node, tracks and
 * groups in that order.
 */
#include "Edit/Model/QKCompositeImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/DnTime.h"
#include "Base/TimeUnit.h"
#include "Base/Unique.h"
#include "Composition/RenderComp.h"
#include "Edit/Model/CompositeComp.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Effects/QKAnimationManager.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Tracks/QKMediaAudio.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/Tracks/QKTextTrackImpl.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "Edit/Tracks/QKStickerTrackImpl.h"
#include "Edit/Model/QKTrackGroupImpl.h"
#include "Edit/Effects/QKTransitionEffectImpl.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "QKDNRenderTrack.h"
#include "QKDNTrack.h"
#include "QKDNTrackGroup.h"
#include "QKUtilTools.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// The three casts test the track type first and give null for a null track or the wrong kind, so
// callers can chain them without checks. asVisualTrack takes whatever is not audio; asMediaTrack
// takes media tracks alone.
QKAudioTrackImpl* asAudioTrack(QKDNTrack* track) {
    return track && track->trackType() == QKDNTrackTypeAudio ? dynamic_cast<QKAudioTrackImpl*>(track) : nullptr;
}

QKRenderTrackImpl* asVisualTrack(QKDNTrack* track) {
    return track && track->trackType() != QKDNTrackTypeAudio ? dynamic_cast<QKRenderTrackImpl*>(track) : nullptr;
}

QKMediaTrackImpl* asMediaTrack(QKDNTrack* track) {
    return track && track->trackType() == QKDNTrackTypeMedia ? dynamic_cast<QKMediaTrackImpl*>(track) : nullptr;
}

// The clip audio of a media-file clip, else null.
QKAudioTrackImpl* clipAudioTrack(QKMediaTrackImpl* media) {
    // A null media track is treated like one without a resource, so the result of asMediaTrack can
    // be passed in unchecked.
    QKDNResource* resource = media ? media->resource() : nullptr;
    if (!resource || resource->resourceType() != QKDNResourceTypeMediaFile || !media->clipAudio()) {
        return nullptr;
    }
    return media->clipAudio()->audioTrack();
}

}  // namespace

// Starts without a render node. Until setCurrentComp or loadFromJson supplies one, size, rate and
// duration read as 0, the uuid is empty and the time setters do nothing.
QKCompositeImpl::QKCompositeImpl(QKEditServices* manager) : mEditManager(manager) {}

QKCompositeImpl::QKCompositeImpl(QKEditServices* manager, int width, int height, double fps, long frames)
    : mEditManager(manager) {
    createRenderNode(width, height, fps, frames);
}

// A following composite takes the root's size and frame rate at creation. The flag is saved with
// the document, and on loading it makes the root's values win over the saved ones.
QKCompositeImpl::QKCompositeImpl(QKEditServices* manager, long frames) : mEditManager(manager) {
    mFollow = true;
    const QKCompositeImpl* root = manager->rootComposite();
    createRenderNode(root->width(), root->height(), root->fps(), frames);
}

QKCompositeImpl::~QKCompositeImpl() {
    clear();
}

// The order matters: setDurationInFrame returns at once without a node, and it derives the audio
// clip end from the node's duration, which depends on the frame rate. 90 frames at 30 per second
// give a clip end of 3 seconds.
void QKCompositeImpl::createRenderNode(int width, int height, double fps, long frames) {
    mRenderComp = new CompositeComp(this, width, height, frames, Unique::GenerateID());
    mRenderComp->setFrameRate(fps);
    QKCompositeImpl::setDurationInFrame(frames);
}

// Replacing a node is not a plain swap: clear also deletes the groups, tracks and temporary layers
// that were built on the old one.
void QKCompositeImpl::setCurrentComp(RenderComp* comp) {
    if (mRenderComp) {
        clear();
    }
    mRenderComp = comp;
}

// Takes the composite apart in dependency order: groups, tracks, temporary layers, pool textures
// and the render node last, since the temporary layers were constructed against that node. Pool
// textures are deleted through GL here, so a context must be current if the pool holds any.
void QKCompositeImpl::clear() {
    {
        std::vector<QKDNTrackGroup*> groups;
        {
            // The list is emptied by a swap under the lock and the groups are deleted afterwards,
            // so no group destructor runs while the mutex is held.
            std::lock_guard<std::mutex> lock(mGroupMutex);
            groups.swap(mGroups);
        }
        for (QKDNTrackGroup* group : groups) {
            delete group;
        }
    }
    for (auto& entry : mTracks) {
        if (asAudioTrack(entry.second)) {
            // The mixer has to let go before the delete, or the pulling thread could reach a
            // deleted track through the audio manager's map.
            if (QKAudioManagerImpl* audio = mEditManager->existingAudioManager()) {
                audio->removeTrack(entry.first);
            }
        }
        delete entry.second;
    }
    mTracks.clear();
    removeTempLayer();
    clearCompTempTexture();
    // A main comp is not destroyed here; the composite only forgets its pointer.
    if (mRenderComp && !mRenderComp->isMainComp()) {
        RenderManager* render = mEditManager->render();
        // The pointer is compared as well as the name, so that a different node registered under
        // the same name is not removed in place of this one.
        if (render && render->comp(mRenderComp->name()) == mRenderComp) {
            render->removeComp(mRenderComp->name(), true);
        } else {
            // An invalid render root registers nothing.
            delete mRenderComp;
        }
    }
    mRenderComp = nullptr;
}

// Asks every enabled visual track to open its source ahead of the given time, whether or not it is
// visible then. Opening happens after the group mutex is released.
void QKCompositeImpl::openSourcesAhead(const TimeUnit& now) {
    std::vector<QKRenderTrackImpl*> enabled;
    {
        std::lock_guard<std::mutex> lock(mGroupMutex);
        for (QKDNTrackGroup* group : mGroups) {
            for (QKDNTrack* track : group->tracks()) {
                QKRenderTrackImpl* visual = asVisualTrack(track);
                if (!visual) {
                    continue;
                }
                // As the next drawing would.
                visual->applyTiming();
                if (visual->enabled()) {
                    enabled.push_back(visual);
                }
            }
        }
    }
    for (QKRenderTrackImpl* track : enabled) {
        track->openAhead(now);
    }
}

void QKCompositeImpl::unprepare() {
    if (mRenderComp) {
        mRenderComp->unprepare();
    }
}

QKEditServices* QKCompositeImpl::editServices() const {
    return mEditManager;
}

QKDNEditManager* QKCompositeImpl::editManager() {
    return mEditManager->facade();
}

bool QKCompositeImpl::isEditManager() const {
    return uuid() == mEditManager->rootComposite()->QKCompositeImpl::uuid();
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

// Rounded to a whole number, so a node running at 29.97 reports 30. setDuration and toJson work
// with this rounded value, while the current-time setters use the node's exact rate.
int QKCompositeImpl::fps() const {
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
    if (frames < 0 || frames > kMaxFrames) {
        DNLogError("QKCompositeImpl: %ld frames are outside 0..%ld", frames, kMaxFrames);
        // An out-of-range count is clamped after the log entry, so the duration still changes: -5
        // frames become 0.
        frames = frames < 0 ? 0 : kMaxFrames;
    }
    mRenderComp->setCompDuration(static_cast<unsigned long>(frames));
    QKAudioExtraData data = mAudioExtraData;
    // The audio clip end follows the duration. At the next sync it cuts the out point of each
    // audio track of this composite to the composite's own end.
    data.clipEnd = duration();
    storeAudioExtraData(data);
    for (auto& entry : mTracks) {
        QKMediaTrackImpl* media = asMediaTrack(entry.second);
        // storeAudioExtraData marks only the audio tracks listed in mTracks. The sound inside a
        // media clip has to be reached through the clip, which this loop does.
        if (QKAudioTrackImpl* sound = clipAudioTrack(media)) {
            sound->markAudioChanged();
        } else if (media && media->shownComposite()) {
            media->updateTimeLine();
        }
    }
}

void QKCompositeImpl::setDuration(double seconds) {
    // Rounds up so that a partial frame is still shown, with 0.001 of a frame forgiven for
    // floating-point noise. At 30 frames per second 2.01 seconds is 60.3 and gives 61 frames,
    // while a product of 60.0000001 stays at 60.
    const double frames = std::ceil(seconds * fps() - 0.001);
    // Bounded before the conversion to an integer; setDurationInFrame
    // refuses what is out of range.
    const double bounded = std::isnan(frames) ? 0.0 : std::min(std::max(frames, -1.0), kMaxFrames + 1.0);
    setDurationInFrame(static_cast<long>(bounded));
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

// Counts from the render node's own frame through the qualified name, because the edit's
// currentFrame has a different meaning. No upper limit is applied; isComeToEnd is the test for
// that.
void QKCompositeImpl::stepForward() {
    if (mRenderComp) {
        mRenderComp->setCurrentCompTime(TimeUnit(QKCompositeImpl::currentFrame() + 1, mRenderComp->frameRate()));
    }
}

// Frames count from 0, so a composite of 100 frames is at its end from frame 99 on.
bool QKCompositeImpl::isComeToEnd() {
    // The frame the render node is at, also for the edit, whose own
    // currentFrame is the frame to draw next.
    return static_cast<uint64_t>(QKCompositeImpl::currentFrame()) >= static_cast<uint64_t>(frames() - 1);
}

// ---- drawing ----

void QKCompositeImpl::drawRenderNode() {
    // The qualified call renders the layers now on the node. The virtual draw of CompositeComp or
    // DnEditRender would lead back into QKCompositeImpl::draw and recurse without end.
    if (mRenderComp) {
        mRenderComp->RenderComp::draw(GLTexture(), mRenderComp->currentLocalTime());
    }
}

// Draws one frame in three stages: sort the tracks into visible ones per group and hidden ones,
// walk each group to combine animations and transitions into passes, then make sure a final pass
// has run. Group order is stacking order, so later groups cover earlier ones.
void QKCompositeImpl::draw() {
    RenderComp* node = mRenderComp;
    if (!node) {
        return;
    }
    std::vector<std::vector<QKRenderTrackImpl*>> lists;
    std::vector<QKRenderTrackImpl*> notShown;
    // The time is read once, so visibility, animations and transitions of this frame are all
    // judged against the same moment.
    const TimeUnit now = node->currentLocalTime();
    {
        std::lock_guard<std::mutex> lock(mGroupMutex);
        for (QKDNTrackGroup* group : mGroups) {
            std::vector<QKRenderTrackImpl*> list;
            for (QKDNTrack* track : group->tracks()) {
                QKRenderTrackImpl* visual = asVisualTrack(track);
                if (!visual) {
                    continue;
                }
                // Timing set since the last frame takes effect from here.
                visual->applyTiming();
                if (!visual->enabled() || !visual->visibleAtCurrentTime()) {
                    // Tracks that are not drawn are unprepared. Those that are merely out of their
                    // time range, not disabled, are also remembered so their sources can be opened
                    // ahead once the lock is released.
                    visual->unprepare();
                    if (visual->enabled()) {
                        notShown.push_back(visual);
                    }
                    continue;
                }
                list.push_back(visual);
            }
            lists.push_back(std::move(list));
        }
    }
    for (QKRenderTrackImpl* track : notShown) {
        track->openAhead(now);
    }
    // The output pass belongs on the finished picture alone. Its setting is saved and switched off
    // for the intermediate drawings, and drawOnceForTemp switches it back on for the final pass.
    const bool outputPass = node->outputPassEnabled();
    node->setOutputPassEnabled(false);
    const double t = now.seconds();
    GLTexture accumulated;
    bool accumulatedOpaque = false;
    std::vector<RenderAVLayer*> pending;
    bool finalDrawn = false;
    // Flushes the tracks collected so far, with an optional finished image on top, into the
    // accumulated image. Clearing pending afterwards keeps a track from being drawn twice.
    auto pass = [&](const GLTexture& top, bool topOpaque, bool isFinal) {
        drawOnceForTemp(pending, top, topOpaque, accumulated, accumulatedOpaque, outputPass, isFinal);
        pending.clear();
        finalDrawn = isFinal;
    };
    // Draws the track alone and takes the image out of the pair, putting a
    // pool texture in its place. With mayLeaveCopy, a track whose layer only
    // copies its source is not drawn: the image is the source texture
    // itself, which owned tells is not the composite's. opaque tells whether
    // the image is opaque everywhere.
    auto drawAlone = [&](QKRenderTrackImpl* track, bool mayLeaveCopy, bool& owned, bool& opaque) {
        track->addToCompToRendering(node);
        CompositeRenderPass* layerPass = track->compositeRenderPass();
        // The copy may be left out only when the track put exactly one layer on the node and draws
        // through nothing but its composite pass; otherwise the source texture would lack part of
        // the picture.
        const bool leave = mayLeaveCopy && layerPass && track->boundSource() && node->layers().size() == 1 &&
                           track->drawsOnlyThroughCompositePass();
        if (leave) {
            layerPass->setLeaveCopy(true);
        }
        drawRenderNode();
        node->clearLayer();
        if (leave) {
            // The flag sits on the track's own pass and would affect later drawings, so it is
            // reset right after this one. Whether the copy was really left out is known only from
            // lastCopyLeft; if it was not, the normal path below takes the drawn image.
            layerPass->setLeaveCopy(false);
            if (layerPass->lastCopyLeft()) {
                owned = false;
                opaque = track->boundSource()->isOpaque();
                return layerPass->sourceTexture();
            }
        }
        owned = true;
        opaque = node->contentOpaque();
        const GLTexture image{node->readTexture(), false};
        // The next drawing would overwrite an image left in the pair. If the pair reads A and
        // writes B, the image is A, and a pool texture P takes its place, giving P and B.
        node->setDistTextures(generateCompTempTexture().id, node->writeTexture());
        return image;
    };
    for (size_t g = 0; g < lists.size(); ++g) {
        const std::vector<QKRenderTrackImpl*>& list = lists[g];
        const bool lastGroup = g + 1 == lists.size();
        size_t i = 0;
        while (i < list.size()) {
            QKRenderTrackImpl* current = list[i];
            GLTexture top;
            bool topOpaque = false;
            // Animation time counts from the start of the layer: at 5 seconds, a layer that starts
            // at 3 is asked about 2.
            if (current->hasVideoAnimationAtTime(t - current->layerStartTime().seconds())) {
                // An animated track is drawn twice: first alone into a picture, then by the
                // animation reading that picture. The spare replaces the picture in the pair so
                // the animation does not draw over its own input. Afterwards the animated result
                // leaves the pair as top and the picture, no longer needed, fills the gap, so no
                // texture is lost.
                const GLTexture spare = generateCompTempTexture();
                current->addToCompToRendering(node);
                drawRenderNode();
                node->clearLayer();
                const GLTexture picture{node->readTexture(), false};
                current->animationManager()->setSourceTexture(picture);
                node->setDistTextures(spare.id, node->writeTexture());
                current->animationManager()->draw(now, node);
                node->clearLayer();
                top = GLTexture{node->readTexture(), false};
                topOpaque = node->contentOpaque();
                node->setDistTextures(picture.id, node->writeTexture());
            } else if (QKAnimationManager* animations = current->animationManager()) {
                animations->unprepare();
            }
            // The last track of a group has no successor and therefore no transition to look for.
            // An animated image is flushed now, and is the final pass if this is the last group; a
            // plain track just joins the pending ones.
            if (i + 1 == list.size()) {
                if (top.id != 0) {
                    pass(top, topOpaque, lastGroup);
                } else {
                    pending.push_back(current);
                }
                ++i;
                continue;
            }
            QKRenderTrackImpl* next = list[i + 1];
            const double d = current->transitionDuration();
            // The transition occupies the last d seconds of the outgoing track. Shown at 10 for 5
            // seconds with a transition of 1, it is active from 14 on. The lists hold visible
            // tracks only, so the incoming track is already visible as well.
            const bool active =
                current->hasTransition() && !DnSecondsIsZero(d, false) &&
                DnSecondsGEqualThan(t, current->trackDisplayTime() + current->trackDuration() - d, true);
            if (active) {
                // A transition consumes two entries, so it ends the frame when the pair after i
                // reaches the end of the last group.
                const bool isFinal = lastGroup && i + 2 == list.size();
                bool topOwned = true;
                if (top.id == 0) {
                    // A source shown by both would be updated for the second
                    // before the transition reads the first.
                    top = drawAlone(current, current->boundSource() != next->boundSource(), topOwned, topOpaque);
                }
                bool incomingOwned = true;
                bool incomingOpaque = false;
                // The incoming image may always be the source texture itself, since nothing else
                // is drawn between here and the transition that reads it.
                const GLTexture incoming = drawAlone(next, true, incomingOwned, incomingOpaque);
                QKTransitionEffectImpl* transition = current->transitionEffect();
                transition->setFirstTexture(top, topOpaque);
                transition->setSecondTexture(incoming, incomingOpaque);
                transition->draw(now, node);
                node->clearLayer();
                const GLTexture result{node->readTexture(), false};
                const bool resultOpaque = node->contentOpaque();
                // The result leaves the pair, and its slot is filled with the outgoing image if
                // the composite owns that, else from the pool. A source's own texture must enter
                // neither the pair nor the pool, where it would be drawn over or deleted.
                node->setDistTextures(topOwned ? top.id : generateCompTempTexture().id, node->writeTexture());
                if (incomingOwned) {
                    restoreCompTempTexture(incoming);
                }
                pass(result, resultOpaque, isFinal);
                // Both tracks are in the result, so the walk continues after the incoming one.
                i += 2;
                continue;
            }
            if (current->hasTransition()) {
                current->transitionEffect()->unprepare();
            }
            if (top.id != 0) {
                pass(top, topOpaque, false);
            } else {
                // Plain tracks are not drawn yet; they wait for the next flush, so a run of them
                // costs a single pass.
                pending.push_back(current);
            }
            ++i;
        }
    }
    // Reached when the last entries are still pending, when the last group shows nothing, or when
    // no track is visible at all. The pass must run even then, because it completes the picture
    // and turns the output pass back on.
    if (!finalDrawn) {
        pass(GLTexture(), false, true);
    }
}

// Draws one pass, stacked from bottom to top: the accumulated image, the given layers, then top.
// The two images are shown through the temporary layers 0 and 1, and the order in which the layers
// are added decides what covers what.
void QKCompositeImpl::drawOnceForTemp(std::vector<RenderAVLayer*> layers, const GLTexture& top, bool topOpaque,
                                      GLTexture& accumulated, bool& accumulatedOpaque, bool restoreOutputPass,
                                      bool isFinal) {
    RenderComp* node = mRenderComp;
    if (!node) {
        return;
    }
    if (!isFinal && layers.empty() && accumulated.id == 0 && top.id != 0) {
        // Drawing the image alone would only copy it: it is what the
        // next pass puts below.
        accumulated = top;
        accumulatedOpaque = topOpaque;
        return;
    }
    if (accumulated.id != 0) {
        if (AVSource* source = getTempLayerSource(0)) {
            source->setMainTexture(accumulated);
            // The temporary source is reused by every pass, so its opaque flag has to be set again
            // together with its texture.
            source->setTextureOpaque(accumulatedOpaque);
            node->addLayer(getTempLayer(0), false, GroupLayers);
        }
    }
    for (RenderAVLayer* layer : layers) {
        if (auto* track = dynamic_cast<QKRenderTrackImpl*>(layer)) {
            track->addToCompToRendering(node);
        }
    }
    if (top.id != 0) {
        if (AVSource* source = getTempLayerSource(1)) {
            source->setMainTexture(top);
            source->setTextureOpaque(topOpaque);
            node->addLayer(getTempLayer(1), false, GroupLayers);
        }
    }
    if (isFinal && restoreOutputPass) {
        node->setOutputPassEnabled(true);
    }
    drawRenderNode();
    node->clearLayer();
    const GLTexture output{node->readTexture(), false};
    // Keeps the textures in balance. On an intermediate pass the output leaves the pair and top
    // takes its slot: with pair A and B, top T and accumulated C, the output A is carried on, the
    // pair becomes T and B, and C goes to the pool. On the final pass the output stays in the pair
    // as the composite's picture, so top goes to the pool instead.
    if (top.id != 0) {
        if (isFinal) {
            restoreCompTempTexture(top);
        } else {
            node->setDistTextures(top.id, node->writeTexture());
        }
    }
    // The old accumulated image has been drawn into the output by now. Returned any earlier, it
    // could be handed out while still being read.
    if (accumulated.id != 0) {
        restoreCompTempTexture(accumulated);
    }
    accumulated = output;
    accumulatedOpaque = node->contentOpaque();
}

// Makes the helper layer and its texture source on first use and keeps both until removeTempLayer.
// Gives null for an index other than 0 or 1, or without a render node or render root.
RenderAVLayer* QKCompositeImpl::getTempLayer(int index) {
    if (index < 0 || index > 1 || !mRenderComp) {
        return nullptr;
    }
    if (!mTempLayers[index]) {
        RenderManager* render = mEditManager->render();
        if (!render) {
            return nullptr;
        }
        const std::string key = Unique::GenerateID();
        render->createTextureSource(GLTexture(), kColorFormatRGBA, width(), height(), key);
        auto* layer = new RenderAVLayer(mRenderComp);
        layer->setSourceID(key, true);
        // The layer has to be visible whenever the composite draws, so it gets a length far beyond
        // ordinary content: at 30 frames per second this is more than 38 days.
        layer->setLayerDuration(TimeUnit(100000000L, mRenderComp->frameRate()));
        mTempLayers[index] = layer;
        mTempLayerSources[index] = render->source(key);
    }
    return mTempLayers[index];
}

// Creates the layer as a side effect when the source is not there yet, so callers ask for the
// source first and use the layer only if the source is not null.
AVSource* QKCompositeImpl::getTempLayerSource(int index) {
    if (index < 0 || index > 1) {
        return nullptr;
    }
    if (!mTempLayerSources[index]) {
        getTempLayer(index);
    }
    return mTempLayerSources[index];
}

// Hands out the oldest pool texture, or a new one when the pool is empty. The caller must later
// restore it or swap it into the node's pair; the pool keeps no record of what is out.
GLTexture QKCompositeImpl::generateCompTempTexture() {
    if (mCompTempTextures.empty()) {
        int w = width();
        int h = height();
        if (RenderManager* render = mEditManager->render()) {
            // Pool textures trade places with those of the node's pair, so they are created at the
            // scaled render size and not at the composite's nominal size.
            w = render->renderSettings().convertByResolutionRatio(w);
            h = render->renderSettings().convertByResolutionRatio(h);
        }
        mCompTempTextures.push_back(GLTexture{CreateTexture(w, h, true, nullptr), false});
    }
    const GLTexture texture = mCompTempTextures.front();
    mCompTempTextures.pop_front();
    return texture;
}

void QKCompositeImpl::restoreCompTempTexture(const GLTexture& texture) {
    mCompTempTextures.push_back(texture);
}

// Deletes the textures lying in the pool at this moment. Those swapped into the node's pair are
// not among them.
void QKCompositeImpl::clearCompTempTexture() {
    for (const GLTexture& texture : mCompTempTextures) {
        GLuint name = texture.id;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    mCompTempTextures.clear();
}

void QKCompositeImpl::removeTempLayer() {
    if (!mTempLayers[0] && !mTempLayers[1] && !mTempLayerSources[0] && !mTempLayerSources[1]) {
        // Also the case while the edit itself is being destroyed.
        return;
    }
    RenderManager* render = mEditManager ? mEditManager->render() : nullptr;
    for (int i = 0; i < 2; ++i) {
        std::string key;
        // The layer goes before the source it refers to. The key is copied into a local string
        // first, because it is still needed for removeSource after the layer is deleted.
        if (mTempLayers[i]) {
            key = mTempLayers[i]->sourceID();
            delete mTempLayers[i];
            mTempLayers[i] = nullptr;
        }
        if (mTempLayerSources[i]) {
            key = mTempLayerSources[i]->key();
        }
        if (render && !key.empty()) {
            render->removeSource(key, true);
        }
        mTempLayerSources[i] = nullptr;
    }
}

void QKCompositeImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    std::vector<QKRenderTrackImpl*> visible;
    {
        std::lock_guard<std::mutex> lock(mGroupMutex);
        for (QKDNTrackGroup* group : mGroups) {
            for (QKDNTrack* track : group->tracks()) {
                QKRenderTrackImpl* visual = asVisualTrack(track);
                if (visual && visual->visibleAtTime(time.seconds())) {
                    visible.push_back(visual);
                }
            }
        }
    }
    for (QKRenderTrackImpl* track : visible) {
        track->generateSourceTime(time, times);
    }
}

unsigned int QKCompositeImpl::outputTexture() {
    return mRenderComp ? mRenderComp->getOutputTexture().id : 0;
}

// ---- groups ----

QKDNTrackGroup* QKCompositeImpl::addGroupAtIndex(int index) {
    QKDNTrackGroup* group = new QKTrackGroupImpl(this);
    std::lock_guard<std::mutex> lock(mGroupMutex);
    // An index outside the list appends. With three groups, both 3 and -1 put the new one last,
    // which draws it on top, while 0 puts it at the bottom.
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
    // The index counts positions after the group has been taken out: moving A to 1 in A, B, C
    // gives B, A, C. A negative index means the front here, whereas addGroupAtIndex appends for
    // it.
    if (index <= 0) {
        mGroups.insert(mGroups.begin(), group);
    } else if (static_cast<size_t>(index) < mGroups.size()) {
        mGroups.insert(mGroups.begin() + index, group);
    } else {
        mGroups.push_back(group);
    }
}

// The group is unlinked under the lock, so drawing can no longer find it, and deleted after the
// lock is released. This method leaves mTracks alone.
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
        mGroups.erase(it);
    }
    delete group;
}

// Returns the live list without taking the mutex. Adding, moving or deleting a group changes it
// under the caller, so it must not be walked while another thread may do so.
const std::vector<QKDNTrackGroup*>& QKCompositeImpl::groups() const {
    return mGroups;
}

double QKCompositeImpl::contentMaxTime(bool excludeAudio) {
    std::lock_guard<std::mutex> lock(mGroupMutex);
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
    if (!resource.isValid()) {
        if (error) {
            *error = -201;
        }
        return nullptr;
    }
    const QKDNResourceType type = resource.resourceType();
    if (type != QKDNResourceTypeMediaFile && type != QKDNResourceTypeTexture && type != QKDNResourceTypeComposite) {
        if (error) {
            *error = -202;
        }
        return nullptr;
    }
    QKDN_ERROR_CODE result = 0;
    auto* track = new QKMediaTrackImpl(this, resource, duration, &result);
    return enterMade(track, result, -1, error) ? track : nullptr;
}

// Takes charge of a freshly made track: a valid one is entered into mTracks, which owns it from
// then on, and an invalid one is deleted. The code set by the constructor is reported if there is
// one, else the caller's default, -1 for media and -201 for stickers.
bool QKCompositeImpl::enterMade(QKRenderTrackImpl* track, QKDN_ERROR_CODE result, QKDN_ERROR_CODE refused,
                                QKDN_ERROR_CODE* error) {
    if (!track->isValid()) {
        delete track;
        if (error) {
            *error = result != 0 ? result : refused;
        }
        return false;
    }
    mTracks[track->trackId()] = track;
    if (error) {
        *error = 0;
    }
    return true;
}

QKDNTrack* QKCompositeImpl::enterClone(QKRenderTrackImpl* copy) {
    if (!copy) {
        return nullptr;
    }
    if (!copy->isValid()) {
        // A copy that could not bind its resource holds no source.
        delete copy;
        return nullptr;
    }
    mTracks[copy->trackId()] = copy;
    return copy;
}

QKDNStickerTrack* QKCompositeImpl::createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return createStickerTrack(resource, 0.0, error);
}

QKDNStickerTrack* QKCompositeImpl::createStickerTrack(const QKDNResource& resource, double duration,
                                                      QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        if (error) {
            *error = -201;
        }
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeSticker) {
        if (error) {
            *error = -202;
        }
        return nullptr;
    }
    QKDN_ERROR_CODE result = 0;
    // Without a template that can be built the track registered nothing.
    auto* track = new QKStickerTrackImpl(this, resource, duration, &result);
    return enterMade(track, result, -201, error) ? track : nullptr;
}

QKDNTextTrack* QKCompositeImpl::createTextTrack(double duration, QKDN_ERROR_CODE* error) {
    auto* track = new QKTextTrackImpl(this);
    // A text track has no resource that could fail to bind, so it is entered without the validity
    // test the other visual tracks go through.
    track->QKRenderTrackImpl::setDuration(duration);
    mTracks[track->trackId()] = track;
    if (error) {
        *error = 0;
    }
    return track;
}

QKDNAudioTrack* QKCompositeImpl::createAudioTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return createAudioTrack(resource, 0.0, error);
}

QKDNAudioTrack* QKCompositeImpl::createAudioTrack(const QKDNResource& resource, double duration,
                                                  QKDN_ERROR_CODE* error) {
    QKAudioManagerImpl* audio = mEditManager->audioManager();
    if (!audio) {
        if (error) {
            *error = -500;
        }
        return nullptr;
    }
    QKAudioTrackImpl* track = audio->addAudioTrack(this, resource, duration, error);
    // The audio manager holds the track for mixing and mTracks makes this composite its owner. A
    // refused track was already deleted by the manager, which has also set the error code.
    if (track) {
        mTracks[track->trackId()] = track;
    }
    return track;
}

// Unlinks the track from its group and then from the map before deleting it, so neither a walk
// over the groups nor a lookup by id can meet a deleted track. An unknown id is ignored.
void QKCompositeImpl::deleteTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) {
        return;
    }
    QKDNTrack* track = it->second;
    const std::string groupId = track->groupId();
    if (!groupId.empty()) {
        if (QKDNTrackGroup* owner = group(groupId)) {
            owner->removeTrack(id);
        }
    }
    mTracks.erase(it);
    if (asAudioTrack(track)) {
        if (QKAudioManagerImpl* audio = mEditManager->existingAudioManager()) {
            // The audio manager lets go first; after that the pulling thread cannot reach the
            // track, and it can be deleted right here.
            audio->removeTrack(id);
        }
        delete track;
        return;
    }
    // Visual tracks go on the drawing thread.
    mEditManager->addContextSafeTask([track] { delete track; });
}

QKDNTrack* QKCompositeImpl::cloneTrack(const std::string& id) {
    auto it = mTracks.find(id);
    if (it == mTracks.end()) {
        return nullptr;
    }
    if (QKAudioTrackImpl* audioTrack = asAudioTrack(it->second)) {
        QKAudioManagerImpl* audio = mEditManager->audioManager();
        // Audio copies are made by the manager, because the copy needs its own registration with
        // the mixer. A refusal there gives null and nothing is entered.
        QKAudioTrackImpl* copy = audio ? audio->addTrackByCopy(this, audioTrack, nullptr) : nullptr;
        if (copy) {
            mTracks[copy->trackId()] = copy;
        }
        return copy;
    }
    QKRenderTrackImpl* visual = asVisualTrack(it->second);
    return enterClone(visual ? visual->clone() : nullptr);
}

// The copy is built with this composite as its owner, so the source may belong to another
// composite; the overload taking an id searches only this composite's tracks.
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
    if (source->trackType() < QKDNTrackTypeMedia || source->trackType() > QKDNTrackTypeAudio) {
        return nullptr;
    }
    if (QKMediaTrackImpl* media = asMediaTrack(source)) {
        return enterClone(new QKMediaTrackImpl(this, media));
    }
    if (auto* text = dynamic_cast<QKTextTrackImpl*>(source)) {
        return enterClone(new QKTextTrackImpl(this, text));
    }
    if (auto* sticker = dynamic_cast<QKStickerTrackImpl*>(source)) {
        return enterClone(new QKStickerTrackImpl(this, sticker));
    }
    return nullptr;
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
    // Audio tracks have no picture to hit, so asking for them gives an empty result without taking
    // the lock.
    if (type && *type == QKDNTrackTypeAudio) {
        return hits;
    }
    std::lock_guard<std::mutex> lock(mGroupMutex);
    // Walks groups and tracks backwards, from the last drawn to the first, so the topmost hit
    // comes first. With groups holding a and then b, c, all under the point, the result is c, b,
    // a, or just c when only the first is wanted.
    for (auto g = mGroups.rbegin(); g != mGroups.rend(); ++g) {
        const std::vector<QKDNTrack*> lane = (*g)->tracks();
        for (auto t = lane.rbegin(); t != lane.rend(); ++t) {
            QKDNTrack* candidate = *t;
            const QKDNTrackType kind = candidate->trackType();
            if (!candidate->enabled() || kind == QKDNTrackTypeAudio || (type && kind != *type)) {
                continue;
            }
            // The static cast relies on audio tracks having been skipped just above.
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
    // Values equal within the tolerances count as no change, which spares all tracks and nested
    // composites a needless sync.
    if (DnSecondsEqual(data.timeOffset, s.timeOffset, true) && DnSecondsEqual(data.clipStart, s.clipStart, true) &&
        DnSecondsEqual(data.clipEnd, s.clipEnd, true) && std::fabs(data.speed - s.speed) <= 1e-6f &&
        data.enabled == s.enabled) {
        return;
    }
    storeAudioExtraData(data);
    for (auto& entry : mTracks) {
        QKMediaTrackImpl* media = asMediaTrack(entry.second);
        if (QKAudioTrackImpl* sound = clipAudioTrack(media)) {
            sound->markAudioChanged();
        } else if (media) {
            // A clip without sound of its own passes the mapping on, for the case that it shows
            // another composite whose sounds depend on it.
            media->passAudioExtraData();
        }
    }
}

void QKCompositeImpl::storeAudioExtraData(const QKAudioExtraData& data) {
    {
        // The pulling thread reads the data while it syncs.
        QKAudioManagerImpl* audio = mEditManager ? mEditManager->existingAudioManager() : nullptr;
        // The lock stays empty when there is no audio manager, since nothing is then mixing from
        // this data.
        std::unique_lock<std::mutex> lock;
        if (audio) {
            lock = std::unique_lock<std::mutex>(audio->mutex());
        }
        mAudioExtraData = data;
    }
    // Marking comes after the data is stored: the other way round, a sync in between could clear
    // the mark while still using the old values. It also stays outside the locked block, because
    // setters of a registered track take the same mutex, which one thread cannot lock twice.
    for (auto& entry : mTracks) {
        if (QKAudioTrackImpl* track = asAudioTrack(entry.second)) {
            track->markAudioChanged();
        }
    }
}

// ---- document ----

namespace {

// Frames of a duration saved at one rate, at another; a missing rate keeps
// the count.
long convertFrames(long frames, double savedFps, int fps) {
    if (!(savedFps > 0) || !std::isfinite(savedFps)) {
        return frames;
    }
    // 90 frames saved at 30 per second become 75 at 25, keeping the 3 seconds. The added 0.001
    // stops a result such as 74.9999999 from being floored to 74.
    const double converted = std::floor(static_cast<double>(frames) / savedFps * fps + 0.001);
    // Outside the range (or NaN) before the conversion to an integer.
    if (!(converted >= 0)) {
        return 0;
    }
    return converted < static_cast<double>(QKCompositeImpl::kMaxFrames) ? static_cast<long>(converted)
                                                                          : QKCompositeImpl::kMaxFrames;
}

bool documentSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= QKCompositeImpl::kMaxSize &&
           height <= QKCompositeImpl::kMaxSize;
}

}  // namespace

// A refused document leaves the composite without a render node, which shows as an empty uuid.
QKCompositeImpl::QKCompositeImpl(QKEditServices* manager, const rapidjson::Value& json)
    : mEditManager(manager) {
    loadFromJson(json);
}

void QKCompositeImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    const std::string id = uuid();
    writer.Key("name");
    writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    writer.Key("follow");
    writer.Bool(mFollow);
    writer.Key("width");
    writer.Int(width());
    writer.Key("height");
    writer.Int(height());
    writer.Key("dur_f");
    writer.Int64(frames());
    writer.Key("fps");
    writer.Double(static_cast<double>(fps()));
    QKUtilTools::extraDataToJson(fields(), writer);
    writer.Key("tracks");
    writer.StartArray();
    // Tracks are written in the order of their ids; their drawing order is kept by the groups
    // written below.
    for (auto& entry : mTracks) {
        if (QKAudioTrackImpl* audio = asAudioTrack(entry.second)) {
            audio->toJson(writer);
        } else if (auto* visual = dynamic_cast<QKRenderTrackImpl*>(entry.second)) {
            visual->toJson(writer);
        }
    }
    writer.EndArray();
    writer.Key("groups");
    writer.StartArray();
    std::vector<QKDNTrackGroup*> lanes;
    {
        // The list is copied under the mutex and written afterwards, so the lock is not held
        // during output.
        std::lock_guard<std::mutex> lock(mGroupMutex);
        lanes = mGroups;
    }
    for (QKDNTrackGroup* lane : lanes) {
        // The cast holds because groups enter the list through addGroupAtIndex, which makes only
        // this type.
        static_cast<QKTrackGroupImpl*>(lane)->toJson(writer);
    }
    writer.EndArray();
    writer.EndObject();
}

// Reads the plain members first, then settles the render node, then builds tracks and groups.
// Members that are missing or of the wrong type keep their defaults, so a document without a name
// gets a fresh id.
void QKCompositeImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    std::string id = Unique::GenerateID();
    int w = 0;
    int h = 0;
    int64_t count = 0;
    double rate = 0.0;
    for (const auto& member : json.GetObject()) {
        const rapidjson::Value& value = member.value;
        if (member.name == "name" && value.IsString()) {
            id.assign(value.GetString(), value.GetStringLength());
        } else if (member.name == "width" && value.IsInt()) {
            w = value.GetInt();
        } else if (member.name == "follow" && value.IsBool()) {
            mFollow = value.GetBool();
        } else if (member.name == "height" && value.IsInt()) {
            h = value.GetInt();
        } else if (member.name == "dur_f" && value.IsInt64()) {
            count = std::min<int64_t>(std::max<int64_t>(value.GetInt64(), 0), kMaxFrames);
        } else if (member.name == "fps" && value.IsNumber()) {
            rate = value.GetDouble();
        }
    }
    QKUtilTools::jsonToExtraData(json, fields());

    const bool root = mRenderComp && isEditManager();
    if (root) {
        // The root already has its node and keeps its id, size and rate. Only the duration is
        // taken over, converted to the root's rate.
        setDurationInFrame(convertFrames(static_cast<long>(count), rate, fps()));
    } else if (mRenderComp) {
        // A second read would mix its tracks into those already present, so anything but the root
        // is refused once it has a node.
        DNLogError("QKCompositeImpl: composite %s is read only once", uuid().c_str());
        return;
    } else if (mEditManager->rootComposite()->QKCompositeImpl::renderComp() == nullptr) {
        DNLogError("QKEditManger renderer not created");
        return;
    } else if (mFollow) {
        const QKCompositeImpl* root = mEditManager->rootComposite();
        const int editFps = root->fps();
        // The saved size is ignored and the length is converted to keep its seconds: 250 frames
        // saved at 25 per second become 300 in an edit at 30.
        const long frames = convertFrames(static_cast<long>(count), rate, editFps);
        mRenderComp = new CompositeComp(this, root->width(), root->height(), frames, id);
        mRenderComp->setFrameRate(editFps);
        setDurationInFrame(frames);
    } else {
        if (!documentSize(w, h)) {
            DNLogError("QKCompositeImpl: composite %s of size %d x %d is not read", id.c_str(), w, h);
            return;
        }
        mRenderComp = new CompositeComp(this, w, h, static_cast<long>(count), id);
        // This composite keeps its own rate, so the saved frame count is used unconverted. Without
        // a usable saved rate the edit's rate applies to the same count.
        mRenderComp->setFrameRate(rate > 0 && std::isfinite(rate) ? rate : mEditManager->rootComposite()->fps());
        setDurationInFrame(static_cast<long>(count));
    }

    // Tracks are read before groups whatever their order in the document, so they are all in
    // mTracks when a group is loaded. A track that cannot be made is skipped and the rest are
    // still read.
    auto trackList = json.FindMember("tracks");
    if (trackList != json.MemberEnd() && trackList->value.IsArray()) {
        for (const auto& element : trackList->value.GetArray()) {
            createTrackFromJson(element, nullptr);
        }
    }
    auto groupList = json.FindMember("groups");
    if (groupList != json.MemberEnd() && groupList->value.IsArray()) {
        int index = 0;
        for (const auto& element : groupList->value.GetArray()) {
            // The running index reproduces the saved stacking order; in an empty composite it
            // always equals the number of groups, so each one is appended.
            if (auto* lane = static_cast<QKTrackGroupImpl*>(addGroupAtIndex(index++))) {
                lane->loadFromJson(element);
            }
        }
    }
}

QKDNTrack* QKCompositeImpl::createTrackFromJson(const rapidjson::Value& json, QKDN_ERROR_CODE* error) {
    // Failure is reported up front, so every early return below carries -1, and only a track that
    // was entered resets it to 0.
    if (error) {
        *error = -1;
    }
    if (!json.IsObject()) {
        return nullptr;
    }
    auto type = json.FindMember("type");
    if (type == json.MemberEnd() || !type->value.IsInt()) {
        return nullptr;
    }
    QKDNTrack* track = nullptr;
    QKAudioTrackImpl* audio = nullptr;
    switch (type->value.GetInt()) {
        case QKDNTrackTypeMedia:
            track = new QKMediaTrackImpl(this, json);
            break;
        case QKDNTrackTypeSticker:
            track = new QKStickerTrackImpl(this, json);
            break;
        case QKDNTrackTypeAudio:
            // The manager refuses an id it already holds and deletes that track itself, so a
            // refusal arrives here as null with nothing left to undo.
            if (QKAudioManagerImpl* manager = mEditManager->audioManager()) {
                audio = manager->addTrackFromJson(this, json, nullptr);
                track = audio;
            }
            break;
        case QKDNTrackTypeText:
            track = new QKTextTrackImpl(this, json);
            break;
        default:
            break;
    }
    if (!track) {
        return nullptr;
    }
    const std::string id = track->trackId();
    // The first track under an id wins. Entering a second one would overwrite the map entry and
    // leave the earlier track without an owner.
    const bool duplicate = mTracks.count(id) != 0;
    if (duplicate) {
        DNLogWarn("QKCompositeImpl: a second track %s is dropped", id.c_str());
    }
    if (!track->isValid() || duplicate) {
        if (audio) {
            // The manager refuses ids it holds, so this entry is the new track's.
            mEditManager->audioManager()->removeTrack(id);
        }
        // The track may be a visual one, so it is deleted by a context-safe task as in
        // deleteTrack. An audio track has been taken out of the mixer just above and can wait for
        // that task.
        mEditManager->addContextSafeTask([track] { delete track; });
        return nullptr;
    }
    mTracks[id] = track;
    if (error) {
        *error = 0;
    }
    return track;
}

}  // namespace QKEdit
