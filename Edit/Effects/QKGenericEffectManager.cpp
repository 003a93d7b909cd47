/*
 * Keeps the ordered generic effects of one track and runs them as a chain over a picture. Adding,
 * copying and loading all go through one table of constructors indexed by the type number, and the
 * new effect is then handed to mEffects, which holds the list. A frame needs setSourceTexture
 * first, then draw, then getOutputTexture, since draw reads mSourceTexture and leaves its result
 * in mOutputTexture. Drawing and source-time collection both scale the track's time by its average
 * speed before asking which effects are visible.
 */
#include "Edit/Effects/QKGenericEffectManager.h"

#include <rapidjson/pointer.h>

#include "Composition/RenderComp.h"
#include "Composition/RenderEffect.h"
#include "Edit/Effects/QKGenericEffectImpl.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "GL/GLFrameBufferManager.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// The three constructors of one kind.
struct KindMakers {
    QKGenericEffectImpl* (*make)(QKEffectTrack* track);
    // Null when the source is not of the class its type names.
    QKGenericEffectImpl* (*copy)(QKEffectTrack* track, QKGenericEffectImpl* source);
    QKGenericEffectImpl* (*fromJson)(QKEffectTrack* track, const rapidjson::Value& json);
};

// Kind must offer three constructors: from a track, from a track and a Kind to copy, and from a
// track and a JSON value. The lambdas capture nothing, which is what lets them convert to the
// plain function pointers of KindMakers.
template <class Kind>
KindMakers makersOf() {
    return {[](QKEffectTrack* track) -> QKGenericEffectImpl* { return new Kind(track); },
            [](QKEffectTrack* track, QKGenericEffectImpl* source) -> QKGenericEffectImpl* {
                auto* kind = dynamic_cast<Kind*>(source);
                return kind ? new Kind(track, kind) : nullptr;
            },
            [](QKEffectTrack* track, const rapidjson::Value& json) -> QKGenericEffectImpl* {
                return new Kind(track, json);
            }};
}

// By generic type; null outside 0 to 6.
const KindMakers* makersFor(int type) {
    // The position in this array is the type number, so type 2 gives QKGaussianBlurEffect. Saved
    // effects carry the same number, so a new kind goes at the end; reordering would load them as
    // another kind.
    static const KindMakers kinds[] = {
        makersOf<QKColorAdjustmentEffect>(),  makersOf<QKChromaKeyEffect>(),
        makersOf<QKGaussianBlurEffect>(),     makersOf<QKFaceBeautyEffect>(),
        makersOf<QKMultipleColorKeyEffect>(), makersOf<QKTrackMatteEffect>(),
        makersOf<QKFastBlurEffect>(),
    };
    // The bound follows the array's size: with seven entries, -1 and 7 both give null.
    return type >= 0 && type < static_cast<int>(sizeof(kinds) / sizeof(kinds[0])) ? &kinds[type] : nullptr;
}

}  // namespace

QKGenericEffectManager::QKGenericEffectManager(QKEffectTrack* track) : mTrack(track), mEffects(track, true) {}

// The delegated constructor has set mTrack before the body runs, so copy() binds each new effect
// to this track and not to the source's.
QKGenericEffectManager::QKGenericEffectManager(QKEffectTrack* track, QKGenericEffectManager* source)
    : QKGenericEffectManager(track) {
    mEffects.copyFrom(source->mEffects, [this](QKGenericEffectImpl* e) { return copy(e); });
}

QKGenericEffectManager::~QKGenericEffectManager() {
    mEffects.clear();
}

// The result is not in the list yet; the callers pass it on to mEffects.add.
QKGenericEffectImpl* QKGenericEffectManager::make(QKDNGenericEffectType type) {
    const KindMakers* kind = makersFor(type);
    return kind ? kind->make(mTrack) : nullptr;
}

QKGenericEffectImpl* QKGenericEffectManager::copy(QKGenericEffectImpl* source) {
    const KindMakers* kind = source ? makersFor(source->genericEffectType()) : nullptr;
    return kind ? kind->copy(mTrack, source) : nullptr;
}

// Each step guards the next: a value that is no object, a missing "g_type" or one that is not an
// int all end in null. For {"gen":{"g_type":1}} a QKChromaKeyEffect is made, and its constructor
// gets the whole object, not just "gen".
QKGenericEffectImpl* QKGenericEffectManager::makeFromJson(const rapidjson::Value& json) {
    const rapidjson::Value* type = json.IsObject() ? rapidjson::Pointer("/gen/g_type").Get(json) : nullptr;
    const KindMakers* kind = type && type->IsInt() ? makersFor(type->GetInt()) : nullptr;
    return kind ? kind->fromJson(mTrack, json) : nullptr;
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffect(QKDNGenericEffectType type, int index) {
    return mEffects.add(make(type), index);
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffect(QKDNGenericEffectType type, int index,
                                                              double duration) {
    QKGenericEffectImpl* effect = make(type);
    if (effect) {
        effect->setDuration(duration);
    }
    return mEffects.add(effect, index);
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffectByCopy(QKGenericEffectImpl* source, int index) {
    return mEffects.add(copy(source), index);
}

QKGenericEffectImpl* QKGenericEffectManager::addGenericEffectFromJson(const rapidjson::Value& json,
                                                                      int index) {
    return mEffects.add(makeFromJson(json), index);
}

QKGenericEffectImpl* QKGenericEffectManager::getGenericEffect(const std::string& uuid) {
    return mEffects.find(uuid);
}

void QKGenericEffectManager::getGenericEffects(std::vector<QKGenericEffectImpl*>& out) {
    mEffects.list(out);
}

int QKGenericEffectManager::numGenericEffects() {
    return mEffects.count();
}

bool QKGenericEffectManager::removeGenericEffect(const std::string& uuid) {
    return mEffects.remove(uuid);
}

bool QKGenericEffectManager::removeGenericEffect(QKGenericEffectImpl* effect) {
    return mEffects.remove(effect);
}

void QKGenericEffectManager::setSourceTexture(GLTexture texture) {
    mSourceTexture = texture;
}

// At an average speed of 2, local second 3 becomes 6.
double QKGenericEffectManager::sourceSeconds(const TimeUnit& local) {
    const double speed = mTrack->averageSpeed();
    return speed == 1.0 ? local.seconds() : speed * local.seconds();
}

void QKGenericEffectManager::draw(const TimeUnit& time) {
    const double t = sourceSeconds(time);
    // The effects get the scaled time at the caller's frame rate, so they draw at the same instant
    // their visibility was tested for.
    const TimeUnit local(t, time.fps());
    // Chosen with the list's mutex held and drawn without it: an effect
    // removed meanwhile is deleted by the next edit draw, not during this one.
    std::vector<QKGenericEffectImpl*> kept;
    mEffects.forEach([&](QKGenericEffectImpl* effect) {
        RenderEffect* core = effect->internalEffect();
        if (core && effect->visibleAtTime(t)) {
            kept.push_back(effect);
        } else if (core) {
            core->unprepare();
        }
    });
    RenderComp* comp = kept.empty() ? nullptr : mTrack->getEffectComp();
    GLFrameBufferManager* buffers = comp ? comp->frameBufferManager() : nullptr;
    if (!buffers) {
        // With nothing to draw, or no composition to draw into, the input passes through
        // unchanged. This return comes before pushDestination, so there is nothing to pop.
        mOutputTexture = mSourceTexture;
        return;
    }
    comp->prepareForFrame(local);
    // Paired with popDestination below; a return added between the two would leave the destination
    // pushed.
    buffers->pushDestination(comp->getDestination());
    GLTexture texture = mSourceTexture;
    comp->swapReadAndWrite(false);
    for (QKGenericEffectImpl* effect : kept) {
        RenderEffect* core = effect->internalEffect();
        core->draw(texture, local);
        const GLTexture output = core->getOutputTexture();
        // An id other than 0 is a texture of the effect's own, and the next effect reads it
        // directly. With id 0 the result is taken from the composition, whose buffers are swapped
        // first so that what was written becomes readable. If the first effect gives texture 7 and
        // the second gives 0, the second reads 7 and the chain ends with the composition's read
        // texture.
        if (output.id != 0) {
            texture = output;
        } else {
            comp->swapReadAndWrite(false);
            texture = GLTexture{comp->readTexture(), false};
        }
    }
    mOutputTexture = texture;
    buffers->popDestination(false);
    mTrack->swapEffectTempTexture();
}

GLTexture QKGenericEffectManager::getOutputTexture() {
    return mOutputTexture;
}

void QKGenericEffectManager::updateTimeline() {
    mEffects.updateTimeline();
}

void QKGenericEffectManager::unprepare() {
    mEffects.forEach([](QKGenericEffectImpl* effect) { effect->internalEffect()->unprepare(); });
}

void QKGenericEffectManager::markTrackContentChanged() {}

void QKGenericEffectManager::generateSourceTime(const TimeUnit& time,
                                                std::map<std::string, std::vector<double>>& times) {
    const double t = sourceSeconds(time);
    const TimeUnit local(t, time.fps());
    mEffects.forEach([&](QKGenericEffectImpl* effect) {
        // The scaling and visibility test match those of draw, so times are gathered for effects
        // that draw would show; those without a positive duration are left out.
        if (effect->duration() > 0 && effect->visibleAtTime(t)) {
            effect->generateSourceTime(local, times);
        }
    });
}

void QKGenericEffectManager::toJson(QKJsonWriter& writer) {
    mEffects.toJson(writer, "gens");
}

// Reads the key that toJson writes; each element picks its own kind through makeFromJson.
void QKGenericEffectManager::loadFromJson(const rapidjson::Value& json) {
    mEffects.loadFromJson(json, "gens",
                          [this](const rapidjson::Value& element) { return makeFromJson(element); });
}

}  // namespace QKEdit
