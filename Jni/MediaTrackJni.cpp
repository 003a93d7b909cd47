// Natives of QKMediaTrack: mask, crop, blend mode, speed, freeze, backward
// play, the clip's resource and sound.
#include "JniFrame.h"
#include "QKDNAudio.h"
#include "QKDNMediaTrack.h"
#include "com_morvane_qkedit_QKMediaTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// The JNI symbol prefix for QKMediaTrack. Changing it, or a name passed to it, without the Java
// declaration breaks the binding when the method is first called.
#define MEDIA_NATIVE(name) Java_com_morvane_qkedit_QKMediaTrack_##name

namespace {

template <class R, class F>
R withClip(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    // The clip is looked up afresh by owner, kind and id on every call, so no track pointer is
    // kept between calls. A track that is not a media track gives fallback, like one that does not
    // exist.
    return withFound<R>(fallback, [&] { return lookupMediaTrack(env, owner, kind, trackId); }, body);
}

template <class F>
void withClipVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    // A missing clip is passed over silently; the setters built on this have no result to report
    // it with.
    withFoundVoid([&] { return lookupMediaTrack(env, owner, kind, trackId); }, body);
}

}  // namespace

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetMaskShape)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jlong shape) {
    guardedVoid([&] {
        // The shape is resolved before the track. A dead or zero shape handle leaves the present
        // mask in place; taking the mask away is the work of nRemoveMaskShape.
        QKDNShape* mask = shapeOf(shape);
        if (!mask) return;
        if (QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId)) clip->setMaskShape(*mask);
    });
}

JNIEXPORT jlong JNICALL MEDIA_NATIVE(nMaskShape)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return withClip<jlong>(env, owner, kind, trackId, 0, [](QKDNMediaTrack& clip) -> jlong {
        const QKDNShape* mask = clip.maskShape();
        // Java receives a new copy on each call, registered as Java-owned, so it has to release
        // every handle it gets. Without a mask the result is 0 and nothing is allocated.
        return mask ? ownedHandle(new QKDNShape(*mask)) : 0;
    });
}

JNIEXPORT jboolean JNICALL MEDIA_NATIVE(nIsInverseMaskShape)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                             jstring trackId) {
    // JNI_FALSE also stands for a missing clip.
    return withClip<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                              [](QKDNMediaTrack& clip) -> jboolean { return clip.isMaskShapeInverse(); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetInverseMaskShape)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                          jstring trackId, jboolean inverse) {
    withClipVoid(env, owner, kind, trackId, [&](QKDNMediaTrack& clip) { clip.setMaskShapeInverse(inverse); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nRemoveMaskShape)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId) {
    withClipVoid(env, owner, kind, trackId, [](QKDNMediaTrack& clip) { clip.removeMaskShape(); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetMaskTransform)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId, jfloatArray matrix) {
    guardedVoid([&] {
        QKDNAffine transform;
        // The matrix is a, c, tx, b, d, ty, checked before the track is searched. A null or short
        // array leaves the transform as it was.
        if (!readAffine(env, matrix, &transform)) return;
        if (QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId))
            clip->setMaskTransform(transform);
    });
}

JNIEXPORT jfloatArray JNICALL MEDIA_NATIVE(nMaskTransform)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                           jstring trackId) {
    return withClip<jfloatArray>(env, owner, kind, trackId, nullptr, [&](QKDNMediaTrack& clip) {
        // Returns nine values, of which nSetMaskTransform reads the first six, so the array can be
        // passed back as it is.
        return newMatrixArray(env, clip.maskTransform());
    });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetCropData)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jint width, jint height, jfloatArray matrix) {
    guardedVoid([&] {
        QKDNAffine transform;
        // A bad matrix drops the whole call, width and height included, so the crop is not changed
        // in part.
        if (!readAffine(env, matrix, &transform)) return;
        if (QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId))
            clip->setCropData(width, height, transform);
    });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetBlendMode)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jint mode) {
    // The int is cast without a range check, so the Java constants have to equal the values of
    // QKDNBlendMode.
    withClipVoid(env, owner, kind, trackId,
                 [&](QKDNMediaTrack& clip) { clip.setBlendMode(static_cast<QKDNBlendMode>(mode)); });
}

JNIEXPORT jint JNICALL MEDIA_NATIVE(nBlendMode)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // A missing clip reads as mode 0.
    return withClip<jint>(env, owner, kind, trackId, 0,
                          [](QKDNMediaTrack& clip) -> jint { return static_cast<jint>(clip.blendMode()); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetSpeed)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                               jdouble speed) {
    withClipVoid(env, owner, kind, trackId, [&](QKDNMediaTrack& clip) { clip.setSpeed(speed); });
}

JNIEXPORT jdouble JNICALL MEDIA_NATIVE(nSpeed)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // A missing clip gives 0 here, unlike the speed of an effect, which falls back to 1; a caller
    // that divides by the result has to allow for 0.
    return withClip<jdouble>(env, owner, kind, trackId, 0.0,
                             [](QKDNMediaTrack& clip) -> jdouble { return clip.speed(); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetSpeedByCurve)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId, jlong shape, jdouble ratio) {
    guardedVoid([&] {
        // The curve is the first segment of the shape, and further segments are ignored. A dead
        // shape or one without segments ends the call, and the clip keeps its speed.
        const QKDNSegmentPath* curve = firstSegment(shape);
        if (!curve) return;
        if (QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId))
            clip->setSpeedByCurve(*curve, ratio);
    });
}

JNIEXPORT jboolean JNICALL MEDIA_NATIVE(nHasSpeedCurve)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId) {
    // JNI_FALSE covers both a clip without a curve and no clip at all.
    return withClip<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                              [](QKDNMediaTrack& clip) -> jboolean { return clip.hasSpeedCurve(); });
}

JNIEXPORT jdouble JNICALL MEDIA_NATIVE(nGetSpeedCurveRatio)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                            jstring trackId) {
    // 0 stands for a missing clip; whether a curve is set is better asked of nHasSpeedCurve than
    // read from the ratio.
    return withClip<jdouble>(env, owner, kind, trackId, 0.0,
                             [](QKDNMediaTrack& clip) -> jdouble { return clip.speedCurveRatio(); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nSetFreezeTime)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                    jdouble time) {
    // The time goes to the clip as it came, with no range applied here. nCancelFreeze is the
    // separate way out of a freeze, so Java needs no special time value for it.
    withClipVoid(env, owner, kind, trackId, [&](QKDNMediaTrack& clip) { clip.setFreezeTime(time); });
}

JNIEXPORT void JNICALL MEDIA_NATIVE(nCancelFreeze)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    withClipVoid(env, owner, kind, trackId, [](QKDNMediaTrack& clip) { clip.cancelFreeze(); });
}

JNIEXPORT jdouble JNICALL MEDIA_NATIVE(nFreezeTime)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    // A missing clip gives 0, which is also a valid number for a time.
    return withClip<jdouble>(env, owner, kind, trackId, 0.0,
                             [](QKDNMediaTrack& clip) -> jdouble { return clip.freezeTime(); });
}

// The track id comes before the owner kind here.
JNIEXPORT void JNICALL MEDIA_NATIVE(nSetPlayBack)(JNIEnv* env, jclass, jlong owner, jstring trackId, jint kind,
                                                  jboolean playback) {
    // The helper takes kind before trackId, so the two are put back in the usual order here. The
    // Java declaration must keep this native's own order, as the parameters are matched by
    // position.
    withClipVoid(env, owner, kind, trackId, [&](QKDNMediaTrack& clip) { clip.setPlayback(playback); });
}

// Takes the owner kind before the track id, the reverse of its setter.
JNIEXPORT jboolean JNICALL MEDIA_NATIVE(nIsPlayBack)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    return withClip<jboolean>(env, owner, kind, trackId, JNI_FALSE,
                              [](QKDNMediaTrack& clip) -> jboolean { return clip.isPlayback(); });
}

JNIEXPORT jboolean JNICALL MEDIA_NATIVE(nIsStaticImage)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId) {
    // The fallback is JNI_TRUE, where the other yes-or-no getters give JNI_FALSE: a missing clip
    // is reported as a still image.
    return withClip<jboolean>(env, owner, kind, trackId, JNI_TRUE,
                              [](QKDNMediaTrack& clip) -> jboolean { return clip.isStaticImage(); });
}

JNIEXPORT jlong JNICALL MEDIA_NATIVE(nResource)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The handle is the address of the clip's own resource, not a copy, and this call does not
    // register it as Java-owned. A clip without a resource gives 0.
    return withClip<jlong>(env, owner, kind, trackId, 0,
                           [](QKDNMediaTrack& clip) -> jlong { return handleOfResource(clip.resource()); });
}

JNIEXPORT jlong JNICALL MEDIA_NATIVE(nMediaAudio)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // Goes through handleOf, not handleOfResource: the sound is a model object, so its handle must
    // be the address of its QKDNNoneCopyable part, which objectOf expects back. Null gives 0.
    return withClip<jlong>(env, owner, kind, trackId, 0,
                           [](QKDNMediaTrack& clip) -> jlong { return handleOf(clip.mediaAudio()); });
}

JNIEXPORT jboolean JNICALL MEDIA_NATIVE(nReplaceMediaResource)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                               jstring trackId, jlong resource) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNResource* media = resourceOf(resource);
        // The handle must be live before isValid or resourceType may be called on it, hence the
        // order. A filter package, for example, is live but not a media file and gives JNI_FALSE
        // before the track is looked up.
        if (!media || !media->isValid() || media->resourceType() != QKDNResourceTypeMediaFile) return JNI_FALSE;
        QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId);
        // A missing clip and a replacement the clip refuses both come back as false.
        return clip && clip->replaceMediaResource(*media, nullptr);
    });
}
