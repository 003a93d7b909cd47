// Natives of QKAudioManager: the edit's mixer, its clock and its tracks.
#include "JniFrame.h"
#include "QKDNAudioManager.h"
#include "QKDNAudioTrack.h"
#include "com_morvane_qkedit_QKAudioManager.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// Each native turns the mixer handle back into its object and makes one call on it, through
// withManager when there is an answer and withManagerVoid when there is none. Without a mixer the
// setters do nothing, numbers come back as zero and the track array as null. Java gets the handle
// from the edit manager's nAudioManager.
#define MANAGER_NATIVE(name) Java_com_morvane_qkedit_QKAudioManager_##name

namespace {

template <class R, class F>
R withManager(jlong handle, R fallback, F body) {
    // Callers write R out themselves. A fallback of 0 would otherwise make R an int, too narrow
    // for a 64-bit sample position, and nullptr would not become an array type.
    return withFound<R>(fallback, [&] { return objectOf<QKDNAudioManager>(handle); }, body);
}

template <class F>
void withManagerVoid(jlong handle, F body) {
    withFoundVoid([&] { return objectOf<QKDNAudioManager>(handle); }, body);
}

}  // namespace

JNIEXPORT void JNICALL MANAGER_NATIVE(nSetDuration)(JNIEnv*, jclass, jlong manager, jdouble seconds) {
    withManagerVoid(manager, [&](QKDNAudioManager& m) { m.setDuration(seconds); });
}

JNIEXPORT jdouble JNICALL MANAGER_NATIVE(nDuration)(JNIEnv*, jclass, jlong manager) {
    return withManager<jdouble>(manager, 0.0, [](QKDNAudioManager& m) -> jdouble { return m.duration(); });
}

JNIEXPORT jdouble JNICALL MANAGER_NATIVE(nMaxTrackOutPoint)(JNIEnv*, jclass, jlong manager) {
    return withManager<jdouble>(manager, 0.0, [](QKDNAudioManager& m) -> jdouble { return m.maxTrackOutPoint(); });
}

JNIEXPORT void JNICALL MANAGER_NATIVE(nSeek)(JNIEnv*, jclass, jlong manager, jdouble seconds) {
    // Only the mixer is asked to seek here; the edit manager's nSetCurrentTime sets the edit's
    // time as well.
    withManagerVoid(manager, [&](QKDNAudioManager& m) { m.seek(seconds); });
}

JNIEXPORT jdouble JNICALL MANAGER_NATIVE(nCurrentTime)(JNIEnv*, jclass, jlong manager) {
    return withManager<jdouble>(manager, 0.0, [](QKDNAudioManager& m) -> jdouble { return m.currentTime(); });
}

JNIEXPORT jlong JNICALL MANAGER_NATIVE(nCurrentSamplePosition)(JNIEnv*, jclass, jlong manager) {
    return withManager<jlong>(manager, 0, [](QKDNAudioManager& m) -> jlong { return m.currentSamplePosition(); });
}

JNIEXPORT jlong JNICALL MANAGER_NATIVE(nRemainSamples)(JNIEnv*, jclass, jlong manager) {
    // 0 means nothing left or no mixer, so a loop that reads until 0 ends in both cases.
    return withManager<jlong>(manager, 0, [](QKDNAudioManager& m) -> jlong { return m.remainSamples(); });
}

JNIEXPORT jdouble JNICALL MANAGER_NATIVE(nOutputSampleRate)(JNIEnv*, jclass, jlong manager) {
    return withManager<jdouble>(manager, 0.0, [](QKDNAudioManager& m) -> jdouble { return m.outputSampleRate(); });
}

JNIEXPORT jint JNICALL MANAGER_NATIVE(nOutputChannelCount)(JNIEnv*, jclass, jlong manager) {
    return withManager<jint>(manager, 0, [](QKDNAudioManager& m) -> jint { return m.outputChannelCount(); });
}

JNIEXPORT void JNICALL MANAGER_NATIVE(nStop)(JNIEnv*, jclass, jlong manager) {
    withManagerVoid(manager, [](QKDNAudioManager& m) { m.stop(); });
}

JNIEXPORT jlongArray JNICALL MANAGER_NATIVE(nTracks)(JNIEnv* env, jclass, jlong manager) {
    return withManager<jlongArray>(manager, nullptr, [&](QKDNAudioManager& m) {
        // Java must test for null before it reads the length, since a missing mixer gives no
        // array.
        return newHandleArray(env, m.tracks(), true);
    });
}
