// Natives of QKTrack on any track: the track handle, timing, and the
// transform, size and flips of a visual track.
#include "JniFrame.h"
#include "QKDNRenderTrack.h"
#include "com_morvane_qkedit_QKTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// The natives below name a track in two ways: nTrackId and nType take a handle, while the rest
// take owner, kind and track id and look the track up on each call.
#define TRACK_NATIVE(name) Java_com_morvane_qkedit_QKTrack_##name

namespace {

// For natives that work on a track of any kind. R is given explicitly by callers, since a fallback
// such as nullptr or JNI_FALSE does not have the wanted type.
template <class R, class F>
R withTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    return withFound<R>(fallback, [&] { return lookupTrack(env, owner, kind, trackId); }, body);
}

// Setters on this path return nothing, so Java is not told when the track was not found.
template <class F>
void withTrackVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    withFoundVoid([&] { return lookupTrack(env, owner, kind, trackId); }, body);
}

// Narrower than withTrack: the lookup yields a QKDNRenderTrack. A track that exists but is not
// visual gets the fallback, just like a missing one.
template <class R, class F>
R withVisual(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    return withFound<R>(fallback, [&] { return lookupVisualTrack(env, owner, kind, trackId); }, body);
}

// The setter counterpart of withVisual; on a track that is not visual the body does not run.
template <class F>
void withVisualVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    withFoundVoid([&] { return lookupVisualTrack(env, owner, kind, trackId); }, body);
}

// Copies the fields into a plain array, x first, so the result does not depend on how QKDNVec2 is
// laid out in memory. A position of (120, 40) reaches Java as [120, 40].
jfloatArray newVec2Array(JNIEnv* env, const QKDNVec2& v) {
    const float values[2] = {v.x, v.y};
    return newFloatArray(env, values, 2);
}

}  // namespace

// ---- on a track handle ----

JNIEXPORT jstring JNICALL TRACK_NATIVE(nTrackId)(JNIEnv* env, jclass, jlong handle) {
    return guarded<jstring>(nullptr, [&]() -> jstring {
        // The number comes from Java, so it is resolved to an object and tested before use.
        // nGetNativeTrack is the native that hands out such handles.
        QKDNTrack* track = objectOf<QKDNTrack>(handle);
        return track ? newString(env, track->trackId()) : nullptr;
    });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nType)(JNIEnv*, jclass, jlong handle) {
    return guarded<jint>(0, [&]() -> jint {
        QKDNTrack* track = objectOf<QKDNTrack>(handle);
        // The enumerator's number goes to Java, where the constants must match it. 0 is returned
        // for an unresolved handle as well.
        return track ? static_cast<jint>(track->trackType()) : 0;
    });
}

JNIEXPORT jlong JNICALL TRACK_NATIVE(nGetNativeTrack)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId) {
    // The handle is made with handleOf and not with ownedHandle as for a new shape: the track is
    // looked up, not created, so Java is given no ownership of it.
    return guarded<jlong>(0, [&] { return handleOf(lookupTrack(env, owner, kind, trackId)); });
}

// ---- common timing (any track) ----

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nIsValid)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The explicit jboolean return turns the C++ bool into the type that the fallback also has.
    // False covers a missing track too, so Java can ask this about an id it is unsure of.
    return withTrack<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                               [](QKDNTrack& track) -> jboolean { return track.isValid(); });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nEnabled)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // False may mean a disabled track or no track; nIsValid or nGetNativeTrack helps to tell them
    // apart.
    return withTrack<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                               [](QKDNTrack& track) -> jboolean { return track.enabled(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetEnable)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                jboolean enable) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setEnable(enable); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetEnabled)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                 jboolean enable) {
    // Does the same as nSetEnable, down to the call on the track. Both symbols are needed because
    // each Java native method is linked by its own name, so a change to one belongs in the other.
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setEnable(enable); });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nLoop)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return withTrack<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                               [](QKDNTrack& track) -> jboolean { return track.loop(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetLoop)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                              jboolean loop) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setLoop(loop); });
}

JNIEXPORT jstring JNICALL TRACK_NATIVE(nGroupId)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // Null means that no track was found.
    return withTrack<jstring>(env, owner, kind, trackId, nullptr,
                              [&](QKDNTrack& track) { return newString(env, track.groupId()); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nMoveToTime)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                 jdouble time) {
    // Calls moveToTime, a different operation on the track from the setStartTime behind
    // nSetStartTime, so the two natives are not interchangeable.
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.moveToTime(time); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetStartTime)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jdouble time) {
    // The time is passed on as given, with no rounding or unit change; the same goes for the
    // offset and the duration below.
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setStartTime(time); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetOffsetTime)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                    jdouble time) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setOffsetTime(time); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetDuration)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jdouble duration) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNTrack& track) { track.setDuration(duration); });
}

JNIEXPORT jdouble JNICALL TRACK_NATIVE(nStartTime)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // Reads trackStartTime, the counterpart of nSetStartTime. The fallback 0 is also an ordinary
    // start time, so it does not reveal a missing track.
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNTrack& track) -> jdouble { return track.trackStartTime(); });
}

JNIEXPORT jdouble JNICALL TRACK_NATIVE(nDisplayTime)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    // Asks the track for trackDisplayTime, a separate value from the start time; there is no
    // nSetDisplayTime beside it.
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNTrack& track) -> jdouble { return track.trackDisplayTime(); });
}

JNIEXPORT jdouble JNICALL TRACK_NATIVE(nOffsetTime)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNTrack& track) -> jdouble { return track.trackOffsetTime(); });
}

JNIEXPORT jdouble JNICALL TRACK_NATIVE(nDuration)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // 0 is returned for a missing track, so code that divides by the duration has to test for it.
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNTrack& track) -> jdouble { return track.trackDuration(); });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nVisibleAtTime)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jdouble time) {
    // The question is put to the track itself, which may weigh more than start and duration; do
    // not replace it with arithmetic on those getters.
    return withTrack<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                               [&](QKDNTrack& track) -> jboolean { return track.visibleAtTime(time); });
}

// ---- transform, size and flips (visual tracks) ----

JNIEXPORT jfloatArray JNICALL TRACK_NATIVE(nTransform)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId) {
    // Null, not an identity matrix, is returned when there is no visual track.
    return withVisual<jfloatArray>(env, owner, kind, trackId, nullptr, [&](QKDNRenderTrack& track) {
        return newMatrixArray(env, track.trackTransform());
    });
}

// Fewer than six values change nothing.
JNIEXPORT void JNICALL TRACK_NATIVE(nSetTransform)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jfloatArray matrix) {
    guardedVoid([&] {
        QKDNAffine transform;
        // The matrix is read in full before the track is looked up, so a refused array leaves the
        // whole transform as it was; there is no partial update.
        if (!readAffine(env, matrix, &transform)) return;
        if (QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId))
            track->setTrackTransform(transform);
    });
}

JNIEXPORT jfloatArray JNICALL TRACK_NATIVE(nPosition)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId) {
    // Gives a new array of two values, x then y, in the order nSetPosition reads them. Changing
    // the array in Java does not move the track.
    return withVisual<jfloatArray>(env, owner, kind, trackId, nullptr, [&](QKDNRenderTrack& track) {
        return newVec2Array(env, track.trackPosition());
    });
}

// Fewer than two values change nothing.
JNIEXPORT void JNICALL TRACK_NATIVE(nSetPosition)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jfloatArray position) {
    guardedVoid([&] {
        float v[2];
        // v has no initial values, so it may be read only after readFloats has succeeded. Both
        // coordinates are then set in one call.
        if (!readFloats(env, position, 2, v)) return;
        if (QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId))
            track->setTrackPosition(v[0], v[1]);
    });
}

JNIEXPORT jfloatArray JNICALL TRACK_NATIVE(nScale)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return withVisual<jfloatArray>(env, owner, kind, trackId, nullptr, [&](QKDNRenderTrack& track) {
        // Read as an array of two values, while nSetScale takes them as two floats; a caller has
        // to unpack the array to write a scale back.
        return newVec2Array(env, track.trackScale());
    });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetScale)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                               jfloat x, jfloat y) {
    withVisualVoid(env, owner, kind, trackId, [&](QKDNRenderTrack& track) { track.setTrackScale(x, y); });
}

JNIEXPORT jfloat JNICALL TRACK_NATIVE(nRotation)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The angle goes out in the unit the track uses, and nSetRotation passes it in without
    // conversion, so a value read here can be written back.
    return withVisual<jfloat>(env, owner, kind, trackId, 0.0f,
                              [](QKDNRenderTrack& track) -> jfloat { return track.trackRotation(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetRotation)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jfloat rotation) {
    withVisualVoid(env, owner, kind, trackId, [&](QKDNRenderTrack& track) { track.setTrackRotation(rotation); });
}

JNIEXPORT jfloat JNICALL TRACK_NATIVE(nOpacity)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The fallback is 1 and not 0 as in the other float getters, so a missing or non-visual track
    // reads as fully opaque.
    return withVisual<jfloat>(env, owner, kind, trackId, 1.0f,
                              [](QKDNRenderTrack& track) -> jfloat { return track.trackOpacity(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetOpacity)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                 jfloat opacity) {
    // The opacity is handed to the track unchanged; no clamping to 0..1 takes place here.
    withVisualVoid(env, owner, kind, trackId, [&](QKDNRenderTrack& track) { track.setTrackOpacity(opacity); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nFitToComposite)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId, jboolean cover, jint margin) {
    withVisualVoid(env, owner, kind, trackId,
                   [&](QKDNRenderTrack& track) { track.fitToComposite(cover, margin); });
}

JNIEXPORT jintArray JNICALL TRACK_NATIVE(nTrackSize)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    return withVisual<jintArray>(env, owner, kind, trackId, nullptr, [&](QKDNRenderTrack& track) {
        // The width is read in a statement of its own because C++ does not fix the order in which
        // arguments are evaluated. This way trackWidth runs before trackHeight, and a 1920 by 1080
        // track gives 1920 first.
        const int width = track.trackWidth();
        return newSizeArray(env, width, track.trackHeight());
    });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nVerticalFlip)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId) {
    // False covers an unflipped track and one that is missing or not visual.
    return withVisual<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                                [](QKDNRenderTrack& track) -> jboolean { return track.verticalFlippedTrack(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetVerticalFlip)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId, jboolean flip) {
    // Sets this one flip to the given state and does not toggle it, so repeating the call with the
    // same value asks for the same result.
    withVisualVoid(env, owner, kind, trackId, [&](QKDNRenderTrack& track) { track.setTrackVerticalFlip(flip); });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nHorizontalFlip)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring trackId) {
    return withVisual<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                                [](QKDNRenderTrack& track) -> jboolean { return track.horizontalFlippedTrack(); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetHorizontalFlip)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jboolean flip) {
    // Passes on the horizontal flip alone; to turn a picture by half a circle through flips, Java
    // has to call both setters.
    withVisualVoid(env, owner, kind, trackId,
                   [&](QKDNRenderTrack& track) { track.setTrackHorizontalFlip(flip); });
}
