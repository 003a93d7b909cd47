// Natives of QKAudio: fades, volume and pitch of a media clip's sound.
#include "JniFrame.h"
#include "QKDNAudio.h"
#include "QKDNMediaTrack.h"
#include "com_morvane_qkedit_QKAudio.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// Each native names one media clip by owner, kind and track id, and the clip is looked up again on
// each call, so no pointer to its sound is kept between calls. clipSound does the lookup;
// withSound and withSoundVoid run the native's body on what it finds. For a clip that is missing
// or has no sound, setters do nothing and getters answer zero. The macro spells the symbol names
// by which the Java runtime binds the natives.
#define AUDIO_NATIVE(name) Java_com_morvane_qkedit_QKAudio_##name

namespace {

// The sound of the media clip named by owner, kind and id; null for a clip
// without sound.
QKDNAudio* clipSound(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    QKDNMediaTrack* clip = lookupMediaTrack(env, owner, kind, trackId);
    return clip ? clip->mediaAudio() : nullptr;
}

template <class R, class F>
R withSound(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    // The lookup goes in as a lambda, so it runs inside withFound and not ahead of it. A null from
    // clipSound gives the fallback, and the body never sees a null sound.
    return withFound<R>(fallback, [&] { return clipSound(env, owner, kind, trackId); }, body);
}

template <class F>
void withSoundVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    withFoundVoid([&] { return clipSound(env, owner, kind, trackId); }, body);
}

}  // namespace

JNIEXPORT void JNICALL AUDIO_NATIVE(nSetFadeInDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jdouble seconds) {
    // The seconds go on unchecked, so a negative or overlong fade is for setFadeInDuration to deal
    // with.
    withSoundVoid(env, owner, kind, trackId, [&](QKDNAudio& s) { s.setFadeInDuration(seconds); });
}

JNIEXPORT void JNICALL AUDIO_NATIVE(nSetFadeOutDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring trackId, jdouble seconds) {
    withSoundVoid(env, owner, kind, trackId, [&](QKDNAudio& s) { s.setFadeOutDuration(seconds); });
}

JNIEXPORT void JNICALL AUDIO_NATIVE(nSetVolume)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                jfloat volume) {
    withSoundVoid(env, owner, kind, trackId, [&](QKDNAudio& s) { s.setVolume(volume); });
}

JNIEXPORT void JNICALL AUDIO_NATIVE(nSetPitch)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                               jfloat pitch) {
    withSoundVoid(env, owner, kind, trackId, [&](QKDNAudio& s) { s.setPitch(pitch); });
}

JNIEXPORT jdouble JNICALL AUDIO_NATIVE(nFadeInDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId) {
    // An answer of 0.0 can mean that no sound was found as well as a fade of no length.
    return withSound<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNAudio& s) -> jdouble { return s.fadeInDuration(); });
}

JNIEXPORT jdouble JNICALL AUDIO_NATIVE(nFadeOutDuration)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring trackId) {
    return withSound<jdouble>(env, owner, kind, trackId, 0.0,
                              [](QKDNAudio& s) -> jdouble { return s.fadeOutDuration(); });
}

JNIEXPORT jfloat JNICALL AUDIO_NATIVE(nVolume)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // A volume of 0 is ambiguous too: the clip may be muted, or there may be no sound at all.
    return withSound<jfloat>(env, owner, kind, trackId, 0.0f, [](QKDNAudio& s) -> jfloat { return s.volume(); });
}

JNIEXPORT jfloat JNICALL AUDIO_NATIVE(nPitch)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return withSound<jfloat>(env, owner, kind, trackId, 0.0f, [](QKDNAudio& s) -> jfloat { return s.pitch(); });
}
