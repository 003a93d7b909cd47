/*
 * Chains a track's video effects: each one drawn takes the previous result as its input texture,
 * and the last result is kept as the output. For a frame the source texture is set first, then
 * draw runs, then getOutputTexture is read; if no effect draws, the source texture comes out
 * unchanged. Times arrive local to the track and are turned into source seconds before the effects
 * see them. Order, lookup and saving are left to the effect list.
 */
#include "Edit/Effects/QKVideoEffectManager.h"

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Edit/Effects/QKPackageEffectRender.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Effects/QKVideoEffectImpl.h"

namespace QKEdit {

using namespace Orvanta::Core;

QKVideoEffectManager::QKVideoEffectManager(QKEffectTrack* track) : mTrack(track), mEffects(track, true) {}

QKVideoEffectManager::QKVideoEffectManager(QKEffectTrack* track, QKVideoEffectManager* source)
    : QKVideoEffectManager(track) {
    mEffects.copyFrom(source->mEffects, [track](QKVideoEffectImpl* e) { return new QKVideoEffectImpl(track, e); });
}

QKVideoEffectManager::~QKVideoEffectManager() {
    release();
}

// The resource is set before add, so the effect enters the list with its render already built. The
// result of setResource is not checked here; draw passes over an effect without a package.
QKVideoEffectImpl* QKVideoEffectManager::addVideoEffect(const QKDNResource& resource, int index) {
    auto* effect = new QKVideoEffectImpl(mTrack);
    effect->setResource(resource, nullptr);
    return mEffects.add(effect, index);
}

QKVideoEffectImpl* QKVideoEffectManager::addVideoEffectByCopy(QKVideoEffectImpl* source, int index) {
    return source ? mEffects.add(new QKVideoEffectImpl(mTrack, source), index) : nullptr;
}

QKVideoEffectImpl* QKVideoEffectManager::addVideoEffectFromJson(const rapidjson::Value& json, int index) {
    return mEffects.add(new QKVideoEffectImpl(mTrack, json), index);
}

QKVideoEffectImpl* QKVideoEffectManager::getVideoEffect(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKVideoEffectManager::getVideoEffects(std::vector<QKVideoEffectImpl*>& out) {
    out.clear();
    mEffects.list(out);
}

int QKVideoEffectManager::numVideoEffects() {
    return mEffects.count();
}

bool QKVideoEffectManager::removeVideoEffect(const std::string& uuid) {
    return mEffects.remove(uuid);
}

void QKVideoEffectManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

// At an average speed of 2, local second 3 is source second 6.
double QKVideoEffectManager::sourceSeconds(const TimeUnit& local) {
    const double speed = mTrack->averageSpeed();
    return speed == 1.0 ? local.seconds() : local.seconds() * speed;
}

void QKVideoEffectManager::draw(const TimeUnit& local) {
    RenderComp* comp = mTrack->getEffectComp();
    const double s = sourceSeconds(local);
    const TimeUnit at(s, local.fps());
    GLTexture current = mSourceTexture;
    std::vector<QKVideoEffectImpl*> visible;
    // Visibility is sorted out first and the drawing follows outside forEach. Effects not shown at
    // this time are unprepared on each draw.
    mEffects.forEach([&](QKVideoEffectImpl* effect) {
        if (effect->duration() > 0 && effect->visibleAtTime(s)) {
            visible.push_back(effect);
        } else {
            effect->unprepare();
        }
    });
    bool drawn = false;
    // An effect removed meanwhile is only unlinked: its deletion waits for
    // the next edit draw on this thread.
    for (QKVideoEffectImpl* effect : visible) {
        effect->setSourceTexture(current);
        effect->prepare();
        // A template that did not load has no layer and is skipped.
        RenderAVLayer* layer = comp && effect->package() ? effect->getRenderLayer() : nullptr;
        if (!layer) {
            continue;
        }
        // Done once per draw, before the first layer is added, so a frame without a drawable
        // effect leaves the composition untouched. The duration is in source time like the time
        // set after it, hence offset plus source duration.
        if (!drawn) {
            comp->setCompDuration(TimeUnit(mTrack->sourceOffset() + mTrack->sourceDuration(), local.fps()));
            comp->setCurrentCompTime(at);
            drawn = true;
        }
        QKPackageEffectRender::placeOverlay(layer, effect, comp->frameRate());
        comp->addLayer(layer, false, GroupLayers);
        comp->draw(GLTexture{0, false}, at);
        // The layer is taken out again so that the next effect's draw shows that effect alone.
        comp->clearLayer();
        // The swap comes before the read: the picture just drawn becomes the next input, and the
        // next draw goes into the other texture instead of the one it reads.
        mTrack->swapEffectTempTexture();
        current = mTrack->getEffectTempTexture();
    }
    mOutputTexture = current;
}

GLTexture QKVideoEffectManager::getOutputTexture() {
    return mOutputTexture;
}

void QKVideoEffectManager::updateTimeline() {
    mEffects.updateTimeline();
}

void QKVideoEffectManager::release() {
    mEffects.clear();
}

void QKVideoEffectManager::unprepare() {
    mEffects.forEach([](QKVideoEffectImpl* effect) { effect->unprepare(); });
}

void QKVideoEffectManager::markTrackContentChanged() {
    mEffects.forEach([](QKVideoEffectImpl* effect) { effect->markTrackContentChanged(); });
}

void QKVideoEffectManager::generateSourceTime(const TimeUnit& local,
                                              std::map<std::string, std::vector<double>>& times) {
    const double s = sourceSeconds(local);
    // There is no visibility test here because each effect makes its own.
    mEffects.forEach([&](QKVideoEffectImpl* effect) { effect->generateSourceTime(s, times); });
}

void QKVideoEffectManager::toJson(QKJsonWriter& writer) {
    mEffects.toJson(writer, "v_effs");
}

void QKVideoEffectManager::loadFromJson(const rapidjson::Value& json) {
    // Elements are built for this manager's track, and their resources are looked up through it.
    mEffects.loadFromJson(json, "v_effs", [this](const rapidjson::Value& element) {
        return new QKVideoEffectImpl(mTrack, element);
    });
}

}  // namespace QKEdit
