// What every native of the Java bindings shares: the track and group
// lookups, one guard that keeps C++ exceptions out of Java, handles checked
// against the live sets, standard UTF-8 strings, arrays and maps.
#pragma once

#include <jni.h>

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Common.h"
#include "Edit/Base/QKLiveObjects.h"
#include "Log/corelog.h"
#include "QKDNAffine.h"
#include "QKDNComposite.h"
#include "QKDNEditManager.h"
#include "QKDNNoneCopyable.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNShape.h"
#include "QKDNTrack.h"
#include "QKDNTrackGroup.h"

namespace QKEdit {
class QKDNAudioTrack;
class QKDNMediaTrack;
class QKDNRenderTrack;
class QKDNTextTrack;
}  // namespace QKEdit

using QKDNGroupAndTrack = std::pair<QKEdit::QKDNTrackGroup*, QKEdit::QKDNTrack*>;

// Owner kind 1: an edit handle; 2: a composite handle; anything else finds
// nothing. An owner handle that is not live finds nothing either.
DN_EXPORT QKEdit::QKDNTrack* dn_get_track(jlong owner, jint kind, std::string trackId);
// The track member is always null.
DN_EXPORT QKDNGroupAndTrack dn_get_group(jlong owner, jint kind, std::string groupId);
// The track is looked up only when the group exists.
DN_EXPORT QKDNGroupAndTrack dn_get_group_and_track(jlong owner, jint kind, std::string groupId,
                                                   std::string trackId);

namespace QKEdit {
namespace Jni {

constexpr jint kOwnerEdit = 1;
constexpr jint kOwnerComposite = 2;

void logFailure(const char* what);

// Runs the body of a native; an exception gives the fallback.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        logFailure(e.what());
    } catch (...) {
        logFailure("unknown exception");
    }
    return fallback;
}

template <class F>
void guardedVoid(F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        logFailure(e.what());
    } catch (...) {
        logFailure("unknown exception");
    }
}

// Strings cross as standard UTF-8; unpaired surrogates and invalid bytes
// become U+FFFD.
std::string utf16ToUtf8(const jchar* chars, size_t length);
std::u16string utf8ToUtf16(const std::string& text);

// The characters of a Java string; ok() is false for null.
class JString {
public:
    JString(JNIEnv* env, jstring string);
    bool ok() const { return mOk; }
    const std::string& str() const { return mText; }

private:
    bool mOk = false;
    std::string mText;
};

jstring newString(JNIEnv* env, const std::string& text);

// Handles of model objects are the address of their QKDNNoneCopyable part
// (which is also that of their QKDNTrack, QKDNComposite, QKDNBaseEffect...
// part); a handle that is not live or names another kind gives null.
template <class T>
jlong handleOf(T* object) {
    return object ? reinterpret_cast<jlong>(static_cast<QKDNNoneCopyable*>(object)) : 0;
}

template <class T>
T* objectOf(jlong handle) {
    auto* base = reinterpret_cast<QKDNNoneCopyable*>(handle);
    if (!QKLiveObjects::contains(QKLiveKind::Object, base)) return nullptr;
    return dynamic_cast<T*>(base);
}

template <class T>
T* liveOf(QKLiveKind kind, jlong handle) {
    auto* object = reinterpret_cast<T*>(handle);
    return QKLiveObjects::contains(kind, object) ? object : nullptr;
}

inline QKDNResource* resourceOf(jlong handle) { return liveOf<QKDNResource>(QKLiveKind::Resource, handle); }
inline QKDNShape* shapeOf(jlong handle) { return liveOf<QKDNShape>(QKLiveKind::Shape, handle); }
inline QKDNOptions* optionsOf(jlong handle) { return liveOf<QKDNOptions>(QKLiveKind::Options, handle); }
// The first segment path of a live shape; null for a shape without any.
const QKDNSegmentPath* firstSegment(jlong shape);
inline jlong handleOfResource(const QKDNResource* resource) { return reinterpret_cast<jlong>(resource); }

// Objects that Java owns: registered when made for Java, released only
// through their own handle.
template <class T>
jlong ownedHandle(T* object) {
    QKLiveObjects::add(QKLiveKind::JavaOwned, object);
    return reinterpret_cast<jlong>(object);
}

// The object when Java owns it and it is live; it leaves the owned set.
template <class T>
T* takeOwned(QKLiveKind kind, jlong handle) {
    T* object = liveOf<T>(kind, handle);
    if (!object || !QKLiveObjects::contains(QKLiveKind::JavaOwned, object)) return nullptr;
    QKLiveObjects::remove(QKLiveKind::JavaOwned, object);
    return object;
}

// Kind 1: the edit (its root composite); kind 2: a composite; else null.
QKDNComposite* ownerComposite(jlong owner, jint kind);

// Guard, id copy and dn_get_track; null when any step fails.
QKDNTrack* lookupTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId);
// Gates by track type, then a run-time down-cast; null on a mismatch.
QKDNRenderTrack* visualGate(QKDNTrack* track);
QKDNMediaTrack* mediaGate(QKDNTrack* track);
QKDNAudioTrack* audioGate(QKDNTrack* track);
QKDNTextTrack* textGate(QKDNTrack* track);
// lookupTrack, then the gate.
QKDNRenderTrack* lookupVisualTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId);
QKDNMediaTrack* lookupMediaTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId);
QKDNAudioTrack* lookupAudioTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId);
QKDNTextTrack* lookupTextTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId);

// Copies count elements; false for null or a shorter array.
bool readFloats(JNIEnv* env, jfloatArray array, jsize count, float* out);
// a, c, tx, b, d, ty: the first two rows of the 3x3 matrix.
QKDNAffine affineFromRows(const float* v);
// Reads the six values; false for null or a shorter array.
bool readAffine(JNIEnv* env, jfloatArray array, QKDNAffine* out);
jfloatArray newFloatArray(JNIEnv* env, const float* values, jsize count);
jintArray newIntArray(JNIEnv* env, const jint* values, jsize count);
jlongArray newLongArray(JNIEnv* env, const std::vector<jlong>& values);
// The row-major 3x3 matrix.
jfloatArray newMatrixArray(JNIEnv* env, const QKDNAffine& affine);
jintArray newSizeArray(JNIEnv* env, int width, int height);

// One handle per element; null for an empty list.
template <class T>
jlongArray newHandleArray(JNIEnv* env, const std::vector<T*>& objects, bool emptyIsNull) {
    if (objects.empty() && emptyIsNull) return nullptr;
    std::vector<jlong> handles;
    handles.reserve(objects.size());
    for (T* object : objects) handles.push_back(handleOf(object));
    return newLongArray(env, handles);
}

// Puts key and value strings into the Java map with its own "put", in the
// map's key order; stops at an exception of the map, which stays pending.
// An object without "put" gets nothing.
void putFields(JNIEnv* env, jobject map, const std::map<std::string, std::string>& fields);

// Runs body on what find returns; the fallback when it returns null.
template <class R, class Find, class F>
R withFound(R fallback, Find find, F body) noexcept {
    return guarded<R>(fallback, [&]() -> R {
        auto* object = find();
        return object ? body(*object) : fallback;
    });
}

template <class Find, class F>
void withFoundVoid(Find find, F body) noexcept {
    guardedVoid([&] {
        if (auto* object = find()) body(*object);
    });
}

}  // namespace Jni
}  // namespace QKEdit
