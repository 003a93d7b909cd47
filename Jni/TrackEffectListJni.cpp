// Natives of QKTrack: the effect lists of a visual track (filters, overlay
// animations, video effects, generic effects, track animations). Every kind
// has the same six natives; one table row per kind names its operations.
#include "JniFrame.h"
#include "QKDNAnimationEffect.h"
#include "QKDNErrorCode.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNRenderTrack.h"
#include "QKDNTrackAnimationEffect.h"
#include "QKDNVideoEffect.h"
#include "com_morvane_qkedit_QKTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

namespace {

// The operations of one effect list. add is null for generic effects,
// which are made from a type rather than a package.
template <class E>
struct EffectList {
    // Read by addFromPackage alone, to build the resource for the given path. The row for generic
    // effects has no use for it and holds QKDNResourceTypeNone.
    QKDNResourceType resourceType;
    // The arguments are the package, the duration, the index and where to put an error. Calls
    // through it need the parentheses in (track->*ops.add)(...), because a function call binds
    // tighter than ->*.
    E* (QKDNRenderTrack::*add)(const QKDNResource&, double, int, QKDN_ERROR_CODE*);
    // The source has the list's own effect type, so a filter cannot be copied into the list of
    // video effects.
    E* (QKDNRenderTrack::*addByCopy)(E*, int, QKDN_ERROR_CODE*);
    bool (QKDNRenderTrack::*remove)(const std::string&);
    E* (QKDNRenderTrack::*get)(const std::string&);
    // Fills a vector that the caller supplies instead of returning one, so listEffects declares it
    // first.
    void (QKDNRenderTrack::*list)(std::vector<E*>&);
    int (QKDNRenderTrack::*count)();
};

using R = QKDNRenderTrack;

// A row is positional and follows the field order of EffectList. Swapped entries do not compile,
// since the fields have different types, and neither does an add, copy, get or list function of
// another kind. The remove and count entries do not mention the effect type, so one copied from
// another row would compile and act on the wrong list: check those two when adding a kind.
constexpr EffectList<QKDNFilterEffect> kFilters{QKDNResourceTypeFilter, &R::addFilter,  &R::addFilterByCopy,
                                                &R::removeFilter,       &R::getFilter,  &R::getFilters,
                                                &R::numFilters};
// These are the QKDNAnimationEffect objects; kTrackAnimations further down is a separate list with
// its own effect type and resource type.
constexpr EffectList<QKDNAnimationEffect> kAnimations{
    QKDNResourceTypeAnimation, &R::addAnimation,  &R::addAnimationByCopy, &R::removeAnimation,
    &R::getAnimation,          &R::getAnimations, &R::numAnimations};
constexpr EffectList<QKDNVideoEffect> kVideoEffects{
    QKDNResourceTypeVideoEffect, &R::addVideoEffect,  &R::addVideoEffectByCopy, &R::removeVideoEffect,
    &R::getVideoEffect,          &R::getVideoEffects, &R::numVideoEffects};
// With add null, this row must not reach addFromPackage. That holds because generic effects are
// expanded with EFFECT_LIST_NATIVES and not with the package macro, and nAddGenericEffect calls
// the track directly.
constexpr EffectList<QKDNGenericEffect> kGenericEffects{
    QKDNResourceTypeNone, nullptr,           &R::addGenericEffectByCopy, &R::removeGenericEffect,
    &R::getGenericEffect, &R::getGenericEffects, &R::numGenericEffects};
// The count function here is numTrackAnimationEffects, which breaks the naming pattern of the
// other rows. The table absorbs this, so the Java native is still nNumTrackAnimations.
constexpr EffectList<QKDNTrackAnimationEffect> kTrackAnimations{
    QKDNResourceTypeTrackAnimation, &R::addTrackAnimation,   &R::addTrackAnimationByCopy,
    &R::removeTrackAnimation,       &R::getTrackAnimation,   &R::getTrackAnimations,
    &R::numTrackAnimationEffects};

// The handle of a new effect; 0 when the model set an error, even with an
// effect.
template <class E>
jlong addedHandle(E* effect, QKDN_ERROR_CODE error) {
    // The error is taken by value, so callers must finish the add in a statement of its own first.
    // With both in one argument list, C++ would not fix whether error is read before or after the
    // add writes it.
    return error == 0 ? handleOf(effect) : 0;
}

// Turns a path into an effect on the track. Each step can end the call with 0: null path, no
// visual track, unreadable string, invalid package, error from the add. The track is not changed
// before the last of these.
template <class E>
jlong addFromPackage(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId, jstring path,
                     jdouble duration, jint index) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (!path) return 0;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return 0;
        JString folder(env, path);
        if (!folder.ok()) return 0;
        const QKDNResource resource(ops.resourceType, folder.str());
        // An invalid package stops here, so the track's add function is not called with one.
        if (!resource.isValid()) return 0;
        // Zero means no error, so an add that does not write to it is taken as a success.
        QKDN_ERROR_CODE error = 0;
        // Duration and index go through as Java gave them; the length of the package is not
        // consulted, unlike for text animations.
        E* effect = (track->*ops.add)(resource, duration, index, &error);
        return addedHandle(effect, error);
    });
}

template <class E>
jlong addByCopy(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId, jlong handle,
                jint index) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (handle == 0) return 0;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return 0;
        // The handle is resolved as the list's own effect type. The source may sit on another
        // track, as nothing here compares the two.
        E* source = objectOf<E>(handle);
        if (!source) return 0;
        QKDN_ERROR_CODE error = 0;
        E* effect = (track->*ops.addByCopy)(source, index, &error);
        return addedHandle(effect, error);
    });
}

template <class E>
jboolean removeEffect(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId,
                      jstring effectId) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (!effectId) return JNI_FALSE;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return JNI_FALSE;
        JString id(env, effectId);
        // The && skips the removal when the id could not be read, and its bool becomes the
        // jboolean result.
        return id.ok() && (track->*ops.remove)(id.str());
    });
}

template <class E>
jlong getEffect(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId, jstring effectId) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (!effectId) return 0;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return 0;
        JString id(env, effectId);
        // The result is a handle to the effect found on the track, not to a copy of it.
        return id.ok() ? handleOf((track->*ops.get)(id.str())) : 0;
    });
}

template <class E>
jlongArray listEffects(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return guarded<jlongArray>(nullptr, [&]() -> jlongArray {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return nullptr;
        // Starts empty and is filled by the list function; the Java array is then made from it
        // before it goes out of scope.
        std::vector<E*> effects;
        (track->*ops.list)(effects);
        return newHandleArray(env, effects, true);
    });
}

template <class E>
jint countEffects(const EffectList<E>& ops, JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return guarded<jint>(0, [&]() -> jint {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        // A missing track counts as 0 effects, so the number alone does not show that the track
        // exists.
        return track ? (track->*ops.count)() : 0;
    });
}

}  // namespace

// Used with pasted names in the macros below. The outer macro joins its own pieces first, so
// nAdd##K##ByCopy with Filter becomes nAddFilterByCopy, and TRACK_NATIVE then puts the class
// prefix in front of that.
#define TRACK_NATIVE(name) Java_com_morvane_qkedit_QKTrack_##name

// The five natives that every kind shares, named after the kind K and its
// plural Ks.
#define EFFECT_LIST_NATIVES(K, Ks, table)                                                                       \
    JNIEXPORT jlong JNICALL TRACK_NATIVE(nAdd##K##ByCopy)(JNIEnv * env, jclass, jlong owner, jint kind,         \
                                                          jstring trackId, jlong effect, jint index) {          \
        return addByCopy(table, env, owner, kind, trackId, effect, index);                                      \
    }                                                                                                           \
    JNIEXPORT jboolean JNICALL TRACK_NATIVE(nRemove##K)(JNIEnv * env, jclass, jlong owner, jint kind,           \
                                                        jstring trackId, jstring effectId) {                    \
        return removeEffect(table, env, owner, kind, trackId, effectId);                                        \
    }                                                                                                           \
    JNIEXPORT jlong JNICALL TRACK_NATIVE(nGet##K)(JNIEnv * env, jclass, jlong owner, jint kind, jstring trackId, \
                                                  jstring effectId) {                                           \
        return getEffect(table, env, owner, kind, trackId, effectId);                                           \
    }                                                                                                           \
    JNIEXPORT jlongArray JNICALL TRACK_NATIVE(nGet##Ks)(JNIEnv * env, jclass, jlong owner, jint kind,           \
                                                        jstring trackId) {                                      \
        return listEffects(table, env, owner, kind, trackId);                                                   \
    }                                                                                                           \
    JNIEXPORT jint JNICALL TRACK_NATIVE(nNum##Ks)(JNIEnv * env, jclass, jlong owner, jint kind,                 \
                                                  jstring trackId) {                                            \
        return countEffects(table, env, owner, kind, trackId);                                                  \
    }

// Kinds made from a package folder.
#define PACKAGE_EFFECT_LIST_NATIVES(K, Ks, table)                                                       \
    JNIEXPORT jlong JNICALL TRACK_NATIVE(nAdd##K)(JNIEnv * env, jclass, jlong owner, jint kind,         \
                                                  jstring trackId, jstring path, jdouble duration,      \
                                                  jint index) {                                         \
        return addFromPackage(table, env, owner, kind, trackId, path, duration, index);                 \
    }                                                                                                   \
    EFFECT_LIST_NATIVES(K, Ks, table)

// This line defines nAddFilter, nAddFilterByCopy, nRemoveFilter, nGetFilter, nGetFilters and
// nNumFilters, all working on kFilters. Singular and plural are passed separately because they
// tell nGetFilter from nGetFilters. The expansions are whole function definitions, so no semicolon
// follows. Searching the sources for one of these full names will not find it.
PACKAGE_EFFECT_LIST_NATIVES(Filter, Filters, kFilters)
PACKAGE_EFFECT_LIST_NATIVES(Animation, Animations, kAnimations)
PACKAGE_EFFECT_LIST_NATIVES(VideoEffect, VideoEffects, kVideoEffects)
PACKAGE_EFFECT_LIST_NATIVES(TrackAnimation, TrackAnimations, kTrackAnimations)
EFFECT_LIST_NATIVES(GenericEffect, GenericEffects, kGenericEffects)

JNIEXPORT jlong JNICALL TRACK_NATIVE(nAddGenericEffect)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jint type, jdouble duration, jint index) {
    // Written by hand because a generic effect comes from a type number: there is no path to
    // convert and no package to check. The rest matches addFromPackage, including the error that
    // overrides the returned effect.
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return 0;
        QKDN_ERROR_CODE error = 0;
        // Java's number is cast to the enum, so the Java constants must keep the values of
        // QKDNGenericEffectType. The call is kept apart from addedHandle so that error is final
        // when it is read.
        QKDNGenericEffect* effect =
            track->addGenericEffect(static_cast<QKDNGenericEffectType>(type), duration, index, &error);
        return addedHandle(effect, error);
    });
}
