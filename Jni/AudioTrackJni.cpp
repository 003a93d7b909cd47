// Natives of QKAudioTrack: fades, volume, pitch and speed of an audio track.
#include "JniFrame.h"
#include "QKDNAudioTrack.h"
#include "com_morvane_qkedit_QKAudioTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// Each native finds one audio track by owner, kind and track id and makes a single call on it.
// withTrack serves the getters and withTrackVoid the setters, both over lookupAudioTrack, so the
// track is looked up anew on each call and Java needs to keep only the three values that name it.
// A track that is not found leaves setters without effect and makes getters answer zero.
#define AUDIO_TRACK_NATIVE(name) Java_com_morvane_qkedit_QKAudioTrack_##name

namespace {

template <class R, class F>
R withTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    // The lookup is handed over as a lambda and runs within withFound. A null track gives the
    // fallback, so the bodies below can take a reference and need no test.
    return withFound<R>(fallback, [&] { return lookupAudioTrack(env, owner, kind, trackId); }, body);
}

template <class F>
void withTrackVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    withFoundVoid([&] { return lookupAudioTrack(env, owner, kind, trackId); }, body);
}

}  // namespace

JNIEXPORT void JNICALL AUDIO_TRACK_NATIVE(nSetFadeInDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId, jdouble seconds) {
    // No range test is made here: the seconds reach setFadeInDuration just as Java gave them.
    withTrackVoid(env, owner, kind, trackId, [&](QKDNAudioTrack& t) { t.setFadeInDuration(seconds); });
}

JNIEXPORT void JNICALL AUDIO_TRACK_NATIVE(nSetFadeOutDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                               jstring trackId, jdouble seconds) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNAudioTrack& t) { t.setFadeOutDuration(seconds); });
}

JNIEXPORT void JNICALL AUDIO_TRACK_NATIVE(nSetVolume)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId, jfloat volume) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNAudioTrack& t) { t.setVolume(volume); });
}

JNIEXPORT void JNICALL AUDIO_TRACK_NATIVE(nSetPitch)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId, jfloat pitch) {
    withTrackVoid(env, owner, kind, trackId, [&](QKDNAudioTrack& t) { t.setPitch(pitch); });
}

JNIEXPORT void JNICALL AUDIO_TRACK_NATIVE(nSetSpeed)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId, jfloat speed) {
    // The speed is passed on as it is, zero and negative values included; any limit has to come
    // from setSpeed.
    withTrackVoid(env, owner, kind, trackId, [&](QKDNAudioTrack& t) { t.setSpeed(speed); });
}

JNIEXPORT jdouble JNICALL AUDIO_TRACK_NATIVE(nFadeInDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId) {
    // 0.0 stands both for a track without a fade and for a track that was not found.
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNAudioTrack& t) -> jdouble { return t.fadeInDuration(); });
}

JNIEXPORT jdouble JNICALL AUDIO_TRACK_NATIVE(nFadeOutDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                               jstring trackId) {
    return withTrack<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNAudioTrack& t) -> jdouble { return t.fadeOutDuration(); });
}

JNIEXPORT jfloat JNICALL AUDIO_TRACK_NATIVE(nVolume)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    // The fallback is 0, so a missing track reads like a silent one.
    return withTrack<jfloat>(env, owner, kind, trackId, 0.0f,
                             [](QKDNAudioTrack& t) -> jfloat { return t.volume(); });
}

JNIEXPORT jfloat JNICALL AUDIO_TRACK_NATIVE(nPitch)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    return withTrack<jfloat>(env, owner, kind, trackId, 0.0f,
                             [](QKDNAudioTrack& t) -> jfloat { return t.pitch(); });
}

JNIEXPORT jfloat JNICALL AUDIO_TRACK_NATIVE(nSpeed)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    // A missing track gives a speed of 0, so a caller that divides a length by the speed must test
    // for 0 first.
    return withTrack<jfloat>(env, owner, kind, trackId, 0.0f,
                             [](QKDNAudioTrack& t) -> jfloat { return t.speed(); });
}
