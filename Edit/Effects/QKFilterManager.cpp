/*
 * Runs a track's filters as one pass of the track's effect composition. The caller sets the input
 * texture, calls draw, then reads the output; draw prepares each filter, stacks the visible ones
 * over a layer showing the input, and keeps either the rendered texture or the untouched input as
 * the result. The input layer and its texture source are made on the first draw that needs them,
 * replaced when the track's content changes and dropped by release.
 */
#include "Edit/Effects/QKFilterManager.h"

#include "Base/Unique.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Effects/QKFilterEffectImpl.h"
#include "Edit/Effects/QKPackageEffectRender.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/ColorFormat.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKFilterManager::QKFilterManager(QKEffectTrack* track) : mTrack(track), mEffects(track, true) {}

QKFilterManager::QKFilterManager(QKEffectTrack* track, QKFilterManager* source) : QKFilterManager(track) {
    mEffects.copyFrom(source->mEffects,
                      [track](QKFilterEffectImpl* e) { return new QKFilterEffectImpl(track, e); });
}

QKFilterManager::~QKFilterManager() {
    release();
}

QKFilterEffectImpl* QKFilterManager::addFilter(const QKDNResource& resource, int index) {
    auto* filter = new QKFilterEffectImpl(mTrack);
    filter->setResource(resource, nullptr);
    return mEffects.add(filter, index);
}

QKFilterEffectImpl* QKFilterManager::addFilter(const QKDNResource& resource, int index, double duration) {
    auto* filter = new QKFilterEffectImpl(mTrack);
    filter->setResource(resource, nullptr);
    filter->setDuration(duration);
    return mEffects.add(filter, index);
}

QKFilterEffectImpl* QKFilterManager::addFilterByCopy(QKFilterEffectImpl* source, int index) {
    return source ? mEffects.add(new QKFilterEffectImpl(mTrack, source), index) : nullptr;
}

QKFilterEffectImpl* QKFilterManager::addFilterFromJson(const rapidjson::Value& json, int index) {
    return mEffects.add(new QKFilterEffectImpl(mTrack, json), index);
}

QKFilterEffectImpl* QKFilterManager::getFilter(const std::string& uuid) {
    return mEffects.find(uuid);
}

// Empties out first, so a vector the caller reuses holds just this list's filters.
void QKFilterManager::getFilters(std::vector<QKFilterEffectImpl*>& out) {
    out.clear();
    mEffects.list(out);
}

int QKFilterManager::numFilters() {
    return mEffects.count();
}

bool QKFilterManager::removeFilter(const std::string& uuid) {
    return mEffects.remove(uuid);
}

bool QKFilterManager::removeFilter(QKFilterEffectImpl* filter) {
    return filter && removeFilter(filter->uuid());
}

void QKFilterManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

// Two local seconds at speed 1.5 become 3 source seconds. draw and generateSourceTime both convert
// here, so they ask the filters about the same moment.
double QKFilterManager::sourceSeconds(const TimeUnit& local) {
    const double speed = mTrack->averageSpeed();
    return speed == 1.0 ? local.seconds() : local.seconds() * speed;
}

void QKFilterManager::makeInputLayer(RenderComp* comp) {
    RenderManager* render = mTrack->manager();
    if (!render) {
        return;
    }
    mInputLayer = new RenderAVLayer(comp);
    // The source starts with texture 0 and gets the real one in draw. The counter keeps each key
    // new, which matters when markTrackContentChanged makes a source while the old one still waits
    // to be removed.
    mInputSourceKey = render->createTextureSource(GLTexture{0, false}, kColorFormatRGBA, mTrack->trackWidth(),
                                                  mTrack->trackHeight(),
                                                  "filter_manager_input_" + Unique::getUniqueCounter());
    mInputLayer->setSourceID(mInputSourceKey, true);
}

void QKFilterManager::draw(const TimeUnit& local) {
    RenderComp* comp = mTrack->getEffectComp();
    const double s = sourceSeconds(local);
    bool anyVisible = false;
    mEffects.forEach([&](QKFilterEffectImpl* filter) {
        // Runs even for a filter that turns out hidden, so a pending render is taken over before
        // the layer and package are asked for.
        filter->prepare();
        RenderAVLayer* layer = comp ? filter->getRenderLayer() : nullptr;
        // A filter whose template did not load has no layer and is skipped.
        if (layer && filter->package() && filter->duration() > 0 && filter->visibleAtTime(s)) {
            QKPackageEffectRender::placeOverlay(layer, filter, comp->frameRate());
            comp->addLayer(layer, false, GroupLayers);
            anyVisible = true;
        } else {
            filter->unprepare();
        }
    });
    // Past this point comp is not null, since a filter counts as visible only when there is a comp
    // to hold its layer.
    if (!anyVisible) {
        mOutputTexture = mSourceTexture;
        return;
    }
    if (!mInputLayer) {
        makeInputLayer(comp);
    }
    // The filters' layers are already in the comp, so they are taken out before the input is
    // passed through.
    if (!mInputLayer) {
        comp->clearLayer();
        mOutputTexture = mSourceTexture;
        return;
    }
    if (AVSource* source = mInputLayer->layerSource()) {
        source->setMainTexture(mSourceTexture);
    }
    // Counts from source zero, not from the offset: offset 2 and duration 5 give a length of 7
    // seconds.
    const TimeUnit length(mTrack->sourceOffset() + mTrack->sourceDuration(), local.fps());
    mInputLayer->setLayerDuration(length);
    comp->addLayer(mInputLayer, true, GroupLayers);
    comp->setCompDuration(length);
    const TimeUnit at(s, comp->frameRate());
    comp->setCurrentCompTime(at);
    comp->draw(GLTexture{0, false}, at);
    comp->clearLayer();
    // The swap comes before the read, as the output is the texture that is current after it.
    mTrack->swapEffectTempTexture();
    mOutputTexture = mTrack->getEffectTempTexture();
}

GLTexture QKFilterManager::getOutputTexture() {
    return mOutputTexture;
}

void QKFilterManager::updateTimeline() {
    mEffects.updateTimeline();
}

void QKFilterManager::unprepare() {
    mEffects.forEach([](QKFilterEffectImpl* filter) { filter->unprepare(); });
}

void QKFilterManager::release() {
    // The filters go first, then the layer, then the source the layer refers to by key. With
    // pointer and key reset, a second call finds no layer or source left to remove.
    mEffects.clear();
    delete mInputLayer;
    mInputLayer = nullptr;
    if (!mInputSourceKey.empty()) {
        if (RenderManager* render = mTrack->manager()) {
            render->removeSource(mInputSourceKey, true);
        }
        mInputSourceKey.clear();
    }
}

void QKFilterManager::markTrackContentChanged() {
    mEffects.forEach([](QKFilterEffectImpl* filter) { filter->markTrackContentChanged(); });
    if (!mInputLayer) {
        return;
    }
    // The old layer and key are copied into the task, since the members are reset and filled again
    // before it may run.
    RenderAVLayer* oldLayer = mInputLayer;
    const std::string oldKey = mInputSourceKey;
    RenderManager* render = mTrack->manager();
    QKEditServices* edit = mTrack->editManager();
    auto drop = [oldLayer, oldKey, render] {
        delete oldLayer;
        if (render) {
            render->removeSource(oldKey, true);
        }
    };
    if (edit) {
        edit->addContextSafeTask(drop);
    } else {
        drop();
    }
    // Reset before the rebuild because makeInputLayer returns early without a render manager, and
    // the old pointer would then still reach draw.
    mInputLayer = nullptr;
    mInputSourceKey.clear();
    makeInputLayer(mTrack->getEffectComp());
}

void QKFilterManager::generateSourceTime(const TimeUnit& local,
                                         std::map<std::string, std::vector<double>>& times) {
    const double s = sourceSeconds(local);
    mEffects.forEach([&](QKFilterEffectImpl* filter) { filter->generateSourceTime(s, times); });
}

void QKFilterManager::toJson(QKJsonWriter& writer) {
    mEffects.toJson(writer, "filters");
}

void QKFilterManager::loadFromJson(const rapidjson::Value& json) {
    mEffects.loadFromJson(json, "filters", [this](const rapidjson::Value& element) {
        return new QKFilterEffectImpl(mTrack, element);
    });
}

}  // namespace QKEdit
