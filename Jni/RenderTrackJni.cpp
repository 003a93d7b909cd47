// Natives of QKRenderTrack: the transition into the next track (media clips
// only) and the keyframes of a visual track.
#include "JniFrame.h"
#include "QKDNKeyFrameData.h"
#include "QKDNMediaTrack.h"
#include "QKDNRenderTrack.h"
#include "com_morvane_qkedit_QKRenderTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// The natives below find their track afresh on each call from the owner handle, the kind and the
// track id, and keep no track pointer afterwards. Transition calls go through transitionTrack,
// keyframe calls through lookupVisualTrack, and a track that is not found becomes false, 0, null
// or no action. Keyframe values come in as float arrays, which readKeyframeValue turns into a
// variant before the track is touched. On the way out, nGetKeyframes has resolve collect the Java
// classes and method ids once, then putKeyframe adds one boxed entry per keyframe to the caller's
// map. An exception raised by Java on that path is left pending, so it surfaces when the native
// returns.
#define RENDER_NATIVE(name) Java_com_morvane_qkedit_QKRenderTrack_##name

namespace {

// Transitions are reached only on media clips.
QKDNRenderTrack* transitionTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    // The media track is handed back as its base type, so a transition native sees null for a
    // track that is not a media clip and takes its not-found branch.
    return lookupMediaTrack(env, owner, kind, trackId);
}

// One element: a float; two or more: a vector of the first two. Null or
// empty: false.
bool readKeyframeValue(JNIEnv* env, jfloatArray array, QKDNVariant* out) {
    if (!array) return false;
    const jsize length = env->GetArrayLength(array);
    if (length < 1) return false;
    // Both slots start at zero and at most two are filled: {0.5} gives the number 0.5, {3, 4} the
    // vector (3, 4), and {3, 4, 5} also (3, 4), the third float being ignored. *out is written
    // only on success.
    float v[2] = {0.0f, 0.0f};
    if (!readFloats(env, array, length == 1 ? 1 : 2, v)) return false;
    *out = length == 1 ? QKDNVariant(v[0]) : QKDNVariant(QKDNVec2(v[0], v[1]));
    return true;
}

// The Java integer is taken over as it is, so the numbers used on the Java side must agree with
// the native enumerators.
QKDNKeyframeType keyframeType(jint type) { return static_cast<QKDNKeyframeType>(type); }

// The same numbering is used in the other direction: putKeyframe takes the native value as an
// index into the Java enum's values(). Reordering either enum alone would therefore change which
// easing a keyframe reports.
QKDNProgressInterpolatorType easing(jint id) { return static_cast<QKDNProgressInterpolatorType>(id); }

// True when a Java call left an exception: the caller stops and leaves it.
bool thrown(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// What resolve finds, for use by putKeyframe. The classes and the easings array are local
// references that die with the local frame nGetKeyframes opens, so an instance must not be kept
// beyond that call.
struct KeyframeClasses {
    jclass data = nullptr;
    jmethodID dataInit = nullptr;
    jmethodID setInterpolatorType = nullptr;
    jmethodID setFloatValue = nullptr;
    jmethodID setVec2Value = nullptr;
    jobjectArray easings = nullptr;
    jsize easingCount = 0;
    jclass floatClass = nullptr;
    jmethodID floatInit = nullptr;
    jclass pointClass = nullptr;
    jmethodID pointInit = nullptr;
    jclass longClass = nullptr;
    jmethodID longInit = nullptr;
    jmethodID put = nullptr;
};

// Resolves every class and method once per call; false (with an exception
// pending) when one is missing.
bool resolve(JNIEnv* env, jobject map, KeyframeClasses* c) {
    c->data = env->FindClass("com/morvane/qkedit/QKRenderTrack$QKKeyframeData");
    // FindClass, GetMethodID and GetStaticMethodID leave an exception pending when they return
    // null, and hardly any JNI call is allowed in that state. That is why each lookup is tested
    // before the next one is made.
    if (!c->data) return false;
    c->dataInit = env->GetMethodID(c->data, "<init>", "()V");
    if (!c->dataInit) return false;
    c->setInterpolatorType = env->GetMethodID(c->data, "setInterpolatorType",
                                              "(Lcom/morvane/qkedit/types/QKProgressInterpolatorType;)V");
    if (!c->setInterpolatorType) return false;
    // The id is not kept, but the lookup still counts: a Java class without setShape ends the
    // resolve with NoSuchMethodError pending, and the map stays untouched.
    if (!env->GetMethodID(c->data, "setShape", "(Lcom/morvane/qkedit/QKShape;)V")) return false;
    c->setFloatValue = env->GetMethodID(c->data, "setFloatValue", "(Ljava/lang/Float;)V");
    if (!c->setFloatValue) return false;
    c->setVec2Value = env->GetMethodID(c->data, "setVec2Value", "(Lcom/morvane/qkedit/util/PointF;)V");
    if (!c->setVec2Value) return false;

    jclass enumClass = env->FindClass("com/morvane/qkedit/types/QKProgressInterpolatorType");
    if (!enumClass) return false;
    jmethodID values =
        env->GetStaticMethodID(enumClass, "values", "()[Lcom/morvane/qkedit/types/QKProgressInterpolatorType;");
    if (!values) return false;
    // values() lists the constants in declaration order, so the index into this array is the Java
    // ordinal. Fetching it once spares a Java call for each keyframe.
    c->easings = static_cast<jobjectArray>(env->CallStaticObjectMethod(enumClass, values));
    if (thrown(env) || !c->easings) return false;
    c->easingCount = env->GetArrayLength(c->easings);

    c->floatClass = env->FindClass("java/lang/Float");
    if (!c->floatClass) return false;
    c->floatInit = env->GetMethodID(c->floatClass, "<init>", "(F)V");
    if (!c->floatInit) return false;
    c->pointClass = env->FindClass("com/morvane/qkedit/util/PointF");
    if (!c->pointClass) return false;
    c->pointInit = env->GetMethodID(c->pointClass, "<init>", "(FF)V");
    if (!c->pointInit) return false;
    // The id is looked up on the runtime class of the map that was passed in, so it fits whatever
    // Map implementation the caller chose.
    jclass mapClass = env->GetObjectClass(map);
    c->put = env->GetMethodID(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    if (!c->put) return false;
    c->longClass = env->FindClass("java/lang/Long");
    if (!c->longClass) return false;
    c->longInit = env->GetMethodID(c->longClass, "<init>", "(J)V");
    return c->longInit != nullptr;
}

// Builds and puts one keyframe; false when Java threw.
bool putKeyframe(JNIEnv* env, jobject map, const KeyframeClasses& c, long time, const QKDNKeyFrameData& frame) {
    jobject data = env->NewObject(c.data, c.dataInit);
    if (thrown(env) || !data) return false;
    const jint id = static_cast<jint>(frame.interpolator);
    // An id without a Java constant is skipped, and the object keeps the easing its constructor
    // gave it. With 5 constants, ids 0 to 4 are set while -1 and 5 are not.
    if (id >= 0 && id < c.easingCount) {
        jobject constant = env->GetObjectArrayElement(c.easings, id);
        if (thrown(env)) return false;
        env->CallVoidMethod(data, c.setInterpolatorType, constant);
        // References are dropped as soon as they are used because this runs once per keyframe
        // inside a single local frame; left alone, they would pile up with the length of the
        // track.
        env->DeleteLocalRef(constant);
        if (thrown(env)) return false;
    }
    // A value that is neither a number nor a vector leaves both of these null. The keyframe is
    // then still put into the map, with its easing but without a value set here.
    jobject value = nullptr;
    jmethodID setter = nullptr;
    if (frame.value.isNumber()) {
        value = env->NewObject(c.floatClass, c.floatInit, static_cast<jfloat>(frame.value.getFloat()));
        setter = c.setFloatValue;
    } else if (frame.value.isVec2()) {
        const QKDNVec2 v = frame.value.getVec2();
        value = env->NewObject(c.pointClass, c.pointInit, static_cast<jfloat>(v.x), static_cast<jfloat>(v.y));
        setter = c.setVec2Value;
    }
    // One check covers both constructors above. It has to come before the setter, since calling a
    // Java method with an exception pending is not allowed.
    if (thrown(env)) return false;
    if (setter) {
        env->CallVoidMethod(data, setter, value);
        env->DeleteLocalRef(value);
        if (thrown(env)) return false;
    }
    // The map is keyed by objects, so the time is boxed as java.lang.Long; Java code has to look
    // entries up with a Long, as an Integer of the same number is not equal to it.
    jobject key = env->NewObject(c.longClass, c.longInit, static_cast<jlong>(time));
    if (thrown(env)) return false;
    // put returns the value formerly stored under that time, which is null for a new key. When the
    // caller's map already held the time, its old entry is replaced and the returned reference
    // needs releasing too.
    jobject previous = env->CallObjectMethod(map, c.put, key, data);
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(data);
    if (thrown(env)) return false;
    if (previous) env->DeleteLocalRef(previous);
    return true;
}

}  // namespace

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nSetTransition)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring trackId, jstring path, jdouble duration) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId);
        if (!track || !path) return JNI_FALSE;
        JString folder(env, path);
        // A path that could not be converted stops here, before a resource is built from it, and
        // the track keeps the transition it had.
        if (!folder.ok()) return JNI_FALSE;
        QKDNResource resource(QKDNResourceTypeTransition, folder.str());
        return track->setTransition(resource, duration, nullptr);
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nHasTransition)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring trackId) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId);
        // A missing track and a track without a transition both read as false.
        return track && track->hasTransition();
    });
}

JNIEXPORT void JNICALL RENDER_NATIVE(nRemoveTransition)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId) {
    guardedVoid([&] {
        if (QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId)) track->removeTransition();
    });
}

JNIEXPORT void JNICALL RENDER_NATIVE(nSetTransitionDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                             jstring trackId, jdouble duration) {
    guardedVoid([&] {
        if (QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId))
            track->setTransitionDuration(duration);
    });
}

JNIEXPORT jdouble JNICALL RENDER_NATIVE(nTransitionDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                             jstring trackId) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId);
        // 0.0 also stands for a track that was not found, so the result alone does not tell the
        // two cases apart.
        return track ? track->transitionDuration() : 0.0;
    });
}

JNIEXPORT jlong JNICALL RENDER_NATIVE(nTransitionResource)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                           jstring trackId) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNRenderTrack* track = transitionTrack(env, owner, kind, trackId);
        // 0 is the null handle, returned when there is no such media track; Java must check for it
        // before using the handle.
        return track ? handleOfResource(track->transitionResource()) : 0;
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nAddKeyframeData)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                           jstring trackId, jint type, jlong time,
                                                           jfloatArray value, jint interpolator) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNVariant v;
        // The value is read first, so a null or empty array gives false without a track lookup.
        if (!readKeyframeValue(env, value, &v)) return JNI_FALSE;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        return track && track->addKeyframeData(keyframeType(type), static_cast<long>(time), v, easing(interpolator));
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nAddKeyframePathData)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                               jstring trackId, jint type, jlong time,
                                                               jfloatArray value, jlong shape) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        // The easing comes from a shape instead of an enum number: the first segment of the path
        // behind the handle serves as the curve. A shape that yields no segment gives false and
        // adds nothing.
        const QKDNSegmentPath* path = firstSegment(shape);
        if (!path) return JNI_FALSE;
        QKDNVariant v;
        if (!readKeyframeValue(env, value, &v)) return JNI_FALSE;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        return track && track->addKeyframeData(keyframeType(type), static_cast<long>(time), v, *path);
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nSetKeyframeData)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                           jstring trackId, jint type, jlong time,
                                                           jfloatArray value) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNVariant v;
        if (!readKeyframeValue(env, value, &v)) return JNI_FALSE;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        // Unlike the add natives, this passes no easing, only the time and the new value.
        return track && track->setKeyframeData(keyframeType(type), static_cast<long>(time), v);
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nSetKeyframeInterpolator)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                                   jstring trackId, jint type, jlong time,
                                                                   jint interpolator) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        return track &&
               track->setKeyframeInterpolator(keyframeType(type), static_cast<long>(time), easing(interpolator));
    });
}

JNIEXPORT jboolean JNICALL RENDER_NATIVE(nSetKeyframePathInterpolator)(JNIEnv* env, jclass, jlong owner,
                                                                       jint kind, jstring trackId, jint type,
                                                                       jlong time, jlong shape) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        const QKDNSegmentPath* path = firstSegment(shape);
        // Without a segment there is no curve to set, so the keyframe is left as it was.
        if (!path) return JNI_FALSE;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        return track && track->setKeyframeInterpolator(keyframeType(type), static_cast<long>(time), *path);
    });
}

JNIEXPORT jfloatArray JNICALL RENDER_NATIVE(nGetKeyframeInterpolateRatio)(JNIEnv* env, jclass, jlong owner,
                                                                          jint kind, jstring trackId, jint type,
                                                                          jlong time) {
    return guarded<jfloatArray>(nullptr, [&]() -> jfloatArray {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return nullptr;
        QKDNVariant from;
        QKDNVariant to;
        // The track fills from and to during this call, so they may be read only after it.
        const float ratio = track->keyframeInterpolateRatio(keyframeType(type), static_cast<long>(time), from, to);
        // The type of the first value decides the layout, and the array length tells Java which
        // one it got. A ratio of 0.25 between 10 and 20 comes back as {0.25, 10, 20}; between the
        // points (1, 2) and (3, 4) it is {0.25, 1, 2, 3, 4}.
        if (from.isNumber()) {
            const float values[3] = {ratio, from.getFloat(), to.getFloat()};
            return newFloatArray(env, values, 3);
        }
        const QKDNVec2 a = from.getVec2();
        const QKDNVec2 b = to.getVec2();
        const float values[5] = {ratio, a.x, a.y, b.x, b.y};
        return newFloatArray(env, values, 5);
    });
}

JNIEXPORT void JNICALL RENDER_NATIVE(nRemoveKeyframeData)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                          jstring trackId, jint type, jlong time) {
    guardedVoid([&] {
        if (QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId))
            track->removeKeyframeData(keyframeType(type), static_cast<long>(time));
    });
}

JNIEXPORT jint JNICALL RENDER_NATIVE(nGetKeyframeSize)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId, jint type) {
    return guarded<jint>(0, [&]() -> jint {
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        // The count is per keyframe type; 0 means either no keyframes of that type or no such
        // track.
        return track ? track->keyframeSize(keyframeType(type)) : 0;
    });
}

JNIEXPORT void JNICALL RENDER_NATIVE(nClearKeyframes)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId, jint type) {
    guardedVoid([&] {
        if (QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId))
            track->clearKeyFrames(keyframeType(type));
    });
}

JNIEXPORT void JNICALL RENDER_NATIVE(nGetKeyframes)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId, jint type, jobject map) {
    guardedVoid([&] {
        if (!map) return;
        QKDNRenderTrack* track = lookupVisualTrack(env, owner, kind, trackId);
        if (!track) return;
        // Room for 16 local references: resolve leaves 7 alive (six classes and the easings array)
        // and putKeyframe holds at most 3 at a time (data, key and previous), so 10 are in use at
        // the peak. Raise the number when either of them keeps more. On failure no frame was
        // pushed, so the return must not pop one.
        if (env->PushLocalFrame(16) != 0) return;
        KeyframeClasses classes;
        if (resolve(env, map, &classes)) {
            // The loop walks a map of its own, in ascending order of time, so Java code run by put
            // cannot disturb the iteration by changing the track.
            const std::map<long, QKDNKeyFrameData> frames = track->keyframes(keyframeType(type));
            for (const auto& entry : frames) {
                // Stopping at the first failure keeps further JNI calls from running with an
                // exception pending. Entries put before it stay in the caller's map, which may
                // thus be partly filled.
                if (!putKeyframe(env, map, classes, entry.first, entry.second)) break;
            }
        }
        // Reached whether or not resolve and the loop succeeded, so that the push is always
        // matched. Popping is one of the few JNI calls allowed while an exception is pending, and
        // it releases whatever the early returns left behind.
        env->PopLocalFrame(nullptr);
    });
}
