// Natives of QKEffect: an effect found again from its track, its timing, the
// package resource of the package kinds, a filter's alpha and the named
// attributes of a generic effect.
#include "JniFrame.h"
#include "QKDNAnimationEffect.h"
#include "QKDNBaseEffect.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNRenderTrack.h"
#include "QKDNTextAnimationEffect.h"
#include "QKDNTextTrack.h"
#include "QKDNTrackAnimationEffect.h"
#include "QKDNVariant.h"
#include "QKDNVideoEffect.h"
#include "com_morvane_qkedit_QKEffect.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// Spells the symbol the JVM looks for when it binds a native method: nSpeed becomes
// Java_com_morvane_qkedit_QKEffect_nSpeed. The Java package, class and method names have to match
// it letter for letter.
#define EFFECT_NATIVE(name) Java_com_morvane_qkedit_QKEffect_##name

namespace {

// The effect behind the handle as one of its interfaces; a handle that is
// not live or names another kind gives the fallback.
template <class T, class R, class F>
R withKind(jlong handle, R fallback, F body) {
    // The lookup runs inside the guard of withFound, so an exception from the lookup or from body
    // is logged and ends in fallback instead of crossing into Java. objectOf tests the handle
    // against the live set before it casts, so a stale address is not followed.
    return withFound<R>(fallback, [&] { return objectOf<T>(handle); }, body);
}

// The form for setters. A dead handle or one of another kind does nothing, and Java gets no sign
// that the value was dropped.
template <class T, class F>
void withKindVoid(jlong handle, F body) {
    withFoundVoid([&] { return objectOf<T>(handle); }, body);
}

template <class R, class F>
R withEffect(jlong handle, R fallback, F body) {
    // Asks for the common base, so a live effect of any kind passes; natives that need one kind
    // call withKind with that interface instead.
    return withKind<QKDNBaseEffect, R>(handle, fallback, body);
}

template <class F>
void withEffectVoid(jlong handle, F body) {
    withKindVoid<QKDNBaseEffect>(handle, body);
}

// Handles, the effect's interface, then the resource's type; only then
// does the effect see the resource.
template <class T>
jboolean setResource(jlong effect, jlong resource, QKDNResourceType type) {
    // T and type have to name the same kind, since T selects which effects are accepted and type
    // which resources. An animation resource handed to nSetFilterResource with a live filter gets
    // past the effect lookup, fails the type comparison and gives JNI_FALSE, with the filter's
    // resource left as it was.
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (effect == 0 || resource == 0) return JNI_FALSE;
        T* target = objectOf<T>(effect);
        if (!target) return JNI_FALSE;
        QKDNResource* r = resourceOf(resource);
        // resourceOf proves only that the address is a live resource, of whatever type, so the
        // type is compared before the effect is called.
        if (!r || r->resourceType() != type) return JNI_FALSE;
        return target->setResource(*r, nullptr) ? JNI_TRUE : JNI_FALSE;
    });
}

// The effect's type first, then a run-time down-cast: a mismatch gives 0.
template <class T>
jlong resourceOfEffect(jlong effect, QKDNEffectType type) {
    // The result is the resource's own address, or 0 when the effect has none. Nothing is added to
    // the Java-owned set here, so this call gives Java no right to release the resource.
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNBaseEffect* base = objectOf<QKDNBaseEffect>(effect);
        if (!base || base->type() != type) return 0;
        T* target = dynamic_cast<T*>(base);
        return target ? handleOfResource(target->resource()) : 0;
    });
}

// type picks which of the track's lookups is asked, and no second one is tried: a correct id with
// the wrong type is not searched for under another kind. Null means not found, which handleOf
// later turns into 0.
QKDNBaseEffect* findEffect(QKDNRenderTrack& track, QKDNTrackType trackType, const std::string& id, jint type) {
    switch (type) {
        case QKDNEffectTypeTextAnimation: {
            // Text animations are reached through the text track's interface, so the render track
            // goes through textGate again; a track of another type gives null here.
            QKDNTextTrack* text = textGate(&track);
            return text ? text->getTextAnimation(id) : nullptr;
        }
        case QKDNEffectTypeFilter:
            return track.getFilter(id);
        case QKDNEffectTypeAnimation:
            return track.getAnimation(id);
        case QKDNEffectTypeVideoEffect:
            return track.getVideoEffect(id);
        case QKDNEffectTypeTrackAnimation:
            // Track animations are looked up on sticker tracks alone; for other track types the id
            // is not even searched.
            return trackType == QKDNTrackTypeSticker ? track.getTrackAnimation(id) : nullptr;
        case QKDNEffectTypeGeneric:
            return track.getGenericEffect(id);
        // The type comes from Java as a plain int, so values outside the cases above do arrive
        // here and count as not found.
        default:
            return nullptr;
    }
}

}  // namespace

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nGetNativeEffect)(JNIEnv* env, jclass, jlong owner, jstring trackId,
                                                        jstring effectId, jint effectType) {
    return guarded<jlong>(0, [&]() -> jlong {
        // Zero and null arguments end here, before a string is copied or a track is searched.
        if (owner == 0 || !trackId || !effectId) return 0;
        JString id(env, effectId);
        if (!id.ok()) return 0;
        // Java passes no owner kind to this native, so it is worked out from the handle. An edit
        // is tested first; everything else is taken for a composite, and a handle that is neither
        // then finds no track in lookupTrack.
        const jint kind = objectOf<QKDNEditManager>(owner) ? kOwnerEdit : kOwnerComposite;
        QKDNTrack* track = lookupTrack(env, owner, kind, trackId);
        // Audio tracks are turned away here and so give 0 for every effect type.
        QKDNRenderTrack* visual = visualGate(track);
        if (!visual) return 0;
        return handleOf(findEffect(*visual, track->trackType(), id.str(), effectType));
    });
}

JNIEXPORT jstring JNICALL EFFECT_NATIVE(nGetEffectId)(JNIEnv* env, jclass, jlong effect) {
    // The id crosses as a new Java string. Null stands for a dead handle, and also for a string
    // the JVM could not allocate, in which case a Java exception is pending.
    return withEffect<jstring>(effect, nullptr, [&](QKDNBaseEffect& e) { return newString(env, e.uuid()); });
}

// The int is the effect's own type value, the same numbering that nGetNativeEffect takes as
// effectType.
JNIEXPORT jint JNICALL EFFECT_NATIVE(nEffectType)(JNIEnv*, jclass, jlong effect) {
    return withEffect<jint>(effect, 0, [](QKDNBaseEffect& e) -> jint { return e.type(); });
}

JNIEXPORT jdouble JNICALL EFFECT_NATIVE(nStartTime)(JNIEnv*, jclass, jlong effect) {
    return withEffect<jdouble>(effect, 0.0, [](QKDNBaseEffect& e) { return e.startTime(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetStartTime)(JNIEnv*, jclass, jlong effect, jdouble seconds) {
    // The seconds are passed on as they came; no range is applied at this level, here or in the
    // other timing setters.
    withEffectVoid(effect, [&](QKDNBaseEffect& e) { e.setStartTime(seconds); });
}

JNIEXPORT jdouble JNICALL EFFECT_NATIVE(nDuration)(JNIEnv*, jclass, jlong effect) {
    // A dead handle also reads as 0, so a result of 0 alone does not prove that the effect is
    // live.
    return withEffect<jdouble>(effect, 0.0, [](QKDNBaseEffect& e) { return e.duration(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetDuration)(JNIEnv*, jclass, jlong effect, jdouble seconds) {
    withEffectVoid(effect, [&](QKDNBaseEffect& e) { e.setDuration(seconds); });
}

JNIEXPORT jint JNICALL EFFECT_NATIVE(nFollowType)(JNIEnv*, jclass, jlong effect) {
    return withEffect<jint>(effect, 0, [](QKDNBaseEffect& e) -> jint { return e.followType(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetFollowType)(JNIEnv*, jclass, jlong effect, jint type) {
    // The int is cast to the enum without a range check, so the Java constants have to keep the
    // same numbers as QKDNEffectTimeFollowType.
    withEffectVoid(effect,
                   [&](QKDNBaseEffect& e) { e.setEffectFollowType(static_cast<QKDNEffectTimeFollowType>(type)); });
}

JNIEXPORT jint JNICALL EFFECT_NATIVE(nExtendType)(JNIEnv*, jclass, jlong effect) {
    return withEffect<jint>(effect, 0, [](QKDNBaseEffect& e) -> jint { return e.extendType(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetExtendType)(JNIEnv*, jclass, jlong effect, jint type) {
    // The same rule as for the follow type: the Java constants must equal the values of
    // QKDNEffectTimeExtendType.
    withEffectVoid(effect,
                   [&](QKDNBaseEffect& e) { e.setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(type)); });
}

JNIEXPORT jfloat JNICALL EFFECT_NATIVE(nSpeed)(JNIEnv*, jclass, jlong effect) {
    // The fallback is 1 here, where the time getters use 0, so a dead handle reads as a factor of
    // one.
    return withEffect<jfloat>(effect, 1.0f, [](QKDNBaseEffect& e) { return e.speed(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetSpeed)(JNIEnv*, jclass, jlong effect, jfloat speed) {
    withEffectVoid(effect, [&](QKDNBaseEffect& e) { e.setSpeed(speed); });
}

JNIEXPORT jdouble JNICALL EFFECT_NATIVE(nDurationOfOneCycle)(JNIEnv*, jclass, jlong effect) {
    return withEffect<jdouble>(effect, 0.0, [](QKDNBaseEffect& e) { return e.durationOfOneCycle(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nSetDurationOfOneCycle)(JNIEnv*, jclass, jlong effect, jdouble seconds) {
    withEffectVoid(effect, [&](QKDNBaseEffect& e) { e.setDurationOfOneCycle(seconds); });
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nSetFilterResource)(JNIEnv*, jclass, jlong effect, jlong resource) {
    // This and the setters below differ only in the pair they pass, the effect's interface and the
    // resource type that goes with it. A new package kind needs both, plus the matching pair in
    // its getter.
    return setResource<QKDNFilterEffect>(effect, resource, QKDNResourceTypeFilter);
}

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nFilterResource)(JNIEnv*, jclass, jlong effect) {
    // The getter checks against an effect type, not a resource type; the two enums are separate,
    // so their constants are not interchangeable.
    return resourceOfEffect<QKDNFilterEffect>(effect, QKDNEffectTypeFilter);
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nSetAnimationResource)(JNIEnv*, jclass, jlong effect, jlong resource) {
    return setResource<QKDNAnimationEffect>(effect, resource, QKDNResourceTypeAnimation);
}

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nAnimationResource)(JNIEnv*, jclass, jlong effect) {
    return resourceOfEffect<QKDNAnimationEffect>(effect, QKDNEffectTypeAnimation);
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nSetVideoEffectResource)(JNIEnv*, jclass, jlong effect, jlong resource) {
    return setResource<QKDNVideoEffect>(effect, resource, QKDNResourceTypeVideoEffect);
}

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nVideoEffectResource)(JNIEnv*, jclass, jlong effect) {
    return resourceOfEffect<QKDNVideoEffect>(effect, QKDNEffectTypeVideoEffect);
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nSetTrackAnimationResource)(JNIEnv*, jclass, jlong effect,
                                                                     jlong resource) {
    return setResource<QKDNTrackAnimationEffect>(effect, resource, QKDNResourceTypeTrackAnimation);
}

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nTrackAnimationResource)(JNIEnv*, jclass, jlong effect) {
    return resourceOfEffect<QKDNTrackAnimationEffect>(effect, QKDNEffectTypeTrackAnimation);
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nSetTextAnimationResource)(JNIEnv*, jclass, jlong effect,
                                                                    jlong resource) {
    // Works on an effect handle that Java already holds, so the text track is not consulted here;
    // that happened when nGetNativeEffect found the effect.
    return setResource<QKDNTextAnimationEffect>(effect, resource, QKDNResourceTypeTextAnimation);
}

JNIEXPORT jlong JNICALL EFFECT_NATIVE(nTextAnimationResource)(JNIEnv*, jclass, jlong effect) {
    return resourceOfEffect<QKDNTextAnimationEffect>(effect, QKDNEffectTypeTextAnimation);
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nFilterSetAlpha)(JNIEnv*, jclass, jlong effect, jfloat alpha) {
    // Effects of other kinds are ignored, as objectOf casts to the filter interface and yields
    // null for them.
    withKindVoid<QKDNFilterEffect>(effect, [&](QKDNFilterEffect& f) { f.setAlpha(alpha); });
}

JNIEXPORT jfloat JNICALL EFFECT_NATIVE(nFilterGetAlpha)(JNIEnv*, jclass, jlong effect) {
    // 0 is also the answer for a dead handle or another kind of effect, so it can't be told apart
    // from an alpha of 0.
    return withKind<QKDNFilterEffect, jfloat>(effect, 0.0f, [](QKDNFilterEffect& f) { return f.getAlpha(); });
}

JNIEXPORT void JNICALL EFFECT_NATIVE(nGenericEffectReset)(JNIEnv*, jclass, jlong effect) {
    withKindVoid<QKDNGenericEffect>(effect, [](QKDNGenericEffect& g) { g.resetAttributes(); });
}

namespace {

// A generic effect and the attribute's name; false when either is missing.
template <class F>
jboolean setAttribute(JNIEnv* env, jlong effect, jstring name, F set) {
    // The effect is resolved first, then the name is copied, and set runs last, within the same
    // guard. An exception while converting the name or storing the value therefore comes back as
    // JNI_FALSE.
    return withKind<QKDNGenericEffect, jboolean>(effect, JNI_FALSE, [&](QKDNGenericEffect& g) -> jboolean {
        if (!name) return JNI_FALSE;
        JString n(env, name);
        // A failed copy of the name stops before set is called; otherwise the result is what set
        // reports.
        return n.ok() && set(g, n.str()) ? JNI_TRUE : JNI_FALSE;
    });
}

}  // namespace

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nGenericEffectSetAttributeFloat)(JNIEnv* env, jclass, jlong effect,
                                                                          jstring name, jfloat value) {
    return setAttribute(env, effect, name,
                        [&](QKDNGenericEffect& g, const std::string& n) { return g.setAttributeFloat(n, value); });
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nGenericEffectSetAttributeInt)(JNIEnv* env, jclass, jlong effect,
                                                                        jstring name, jint value) {
    return setAttribute(env, effect, name, [&](QKDNGenericEffect& g, const std::string& n) {
        // jint is not the same C++ type on every platform, so the cast fixes which QKDNVariant
        // constructor is chosen.
        return g.setAttribute(n, QKDNVariant(static_cast<int>(value)));
    });
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nGenericEffectSetAttributeString)(JNIEnv* env, jclass, jlong effect,
                                                                           jstring name, jstring value) {
    // A null value is refused outright; it does not clear the attribute.
    if (!value) return JNI_FALSE;
    return setAttribute(env, effect, name, [&](QKDNGenericEffect& g, const std::string& n) {
        // The value is converted only once the effect and the name are known, and a failed copy
        // leaves the attribute untouched.
        JString text(env, value);
        return text.ok() && g.setAttribute(n, QKDNVariant(text.str()));
    });
}

JNIEXPORT jboolean JNICALL EFFECT_NATIVE(nGenericEffectSetAttributeColor)(JNIEnv* env, jclass, jlong effect,
                                                                          jstring name, jstring color) {
    if (!color) return JNI_FALSE;
    return setAttribute(env, effect, name, [&](QKDNGenericEffect& g, const std::string& n) {
        JString text(env, color);
        // The colour crosses as text and goes to setAttributeColor rather than into a string
        // variant, so its format is for the effect to judge.
        return text.ok() && g.setAttributeColor(n, text.str());
    });
}

JNIEXPORT jfloat JNICALL EFFECT_NATIVE(nGenericEffectAttribute)(JNIEnv* env, jclass, jlong effect, jstring name) {
    return withKind<QKDNGenericEffect, jfloat>(effect, 0.0f, [&](QKDNGenericEffect& g) -> jfloat {
        if (!name) return 0.0f;
        JString n(env, name);
        QKDNVariant value;
        // value is read only after attribute has reported success. A null name, an attribute not
        // found and a dead handle all give 0, the same as a stored 0.
        return n.ok() && g.attribute(n.str(), value) ? value.getFloat() : 0.0f;
    });
}
