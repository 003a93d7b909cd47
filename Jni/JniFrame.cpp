/*
 * Turns what Java passes, handles, strings and arrays, into model objects and C++ values, and
 * builds the Java objects that go back. A track lookup resolves the owner by its kind, copies the
 * id to UTF-8, asks the composite and then passes a gate that checks type and class. A failed step
 * gives null or false, which callers can test without knowing which step it was. The lookups do
 * not catch C++ exceptions themselves, so natives run them inside guarded or withFound. JNI calls
 * that fail may leave a Java exception pending.
 */
#include "JniFrame.h"

#include <cstdlib>

#include "Base/StringUtil.h"

#include "QKDNAudioTrack.h"
#include "QKDNMediaTrack.h"
#include "QKDNRenderTrack.h"
#include "QKDNTextTrack.h"

using namespace QKEdit;

// The kind must fit the handle: a plain composite passed with the edit kind fails the cast in
// ownerComposite and finds no track.
QKDNTrack* dn_get_track(jlong owner, jint kind, std::string trackId) {
    QKDNComposite* composite = Jni::ownerComposite(owner, kind);
    return composite ? composite->track(trackId) : nullptr;
}

QKDNGroupAndTrack dn_get_group(jlong owner, jint kind, std::string groupId) {
    QKDNComposite* composite = Jni::ownerComposite(owner, kind);
    return {composite ? composite->group(groupId) : nullptr, nullptr};
}

QKDNGroupAndTrack dn_get_group_and_track(jlong owner, jint kind, std::string groupId, std::string trackId) {
    QKDNComposite* composite = Jni::ownerComposite(owner, kind);
    QKDNTrackGroup* group = composite ? composite->group(groupId) : nullptr;
    // This return also covers a missing composite, since group is null then, so composite can be
    // used below without another test.
    if (!group) return {nullptr, nullptr};
    return {group, composite->track(trackId)};
}

namespace QKEdit {
namespace Jni {

namespace {

// Lies below 0x10000, so a replacement takes a single UTF-16 unit.
constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Splits the 20 bits above 0x10000 in two halves. U+1F600 leaves 0xF600: the upper ten
        // bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00. Callers keep c at or
        // below 0x10FFFF, or the first half would leave the surrogate range.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

void logFailure(const char* what) {
    // The text goes in as an argument, not as the format, so a percent sign in an exception's
    // message is printed as it is.
    DNLogError("native call failed: %s", what);
}

// Goes through whole code points, one per wchar_t, which relies on a 32-bit wchar_t as on Linux
// and Android.
std::string utf16ToUtf8(const jchar* chars, size_t length) {
    std::wstring codes;
    codes.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = chars[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            // Joins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // increment then skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        codes.push_back(static_cast<wchar_t>(c));
    }
    return StringUtil::UnicodeToUTF8(codes);
}

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    // The byte count is enough room: up to three bytes yield one unit, and four bytes yield two.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes
        // to 0, below 0x80, and is refused.
        char32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, is replaced alone, and
            // decoding resumes at the next byte.
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // k counts the bytes used, lead included, and stops at the first that is no continuation
        // or at the end of the text. For E2 82 41 it ends at 2 where 3 are needed, so two bytes
        // are replaced and 41 is read afresh as a letter.
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) {
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (k != static_cast<size_t>(extra) + 1 || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // A malformed sequence counts as one replacement per bad byte run.
            appendUtf16(out, kReplacement);
            // k is at least 1, so the loop moves on even when the lead byte stands alone.
            i += k;
            continue;
        }
        appendUtf16(out, c);
        i += k;
    }
    return out;
}

JString::JString(JNIEnv* env, jstring string) {
    if (!env || !string) return;
    // Counts UTF-16 units, the same measure as the array below. The UTF variants of JNI would give
    // modified UTF-8, which encodes zero and supplementary characters differently.
    const jsize length = env->GetStringLength(string);
    const jchar* chars = env->GetStringChars(string, nullptr);
    if (!chars) return;
    try {
        mText = utf16ToUtf8(chars, static_cast<size_t>(length));
    } catch (...) {
        // The characters are pinned or copied by the JVM until released, so a failed conversion
        // has to release them before the exception goes on.
        env->ReleaseStringChars(string, chars);
        throw;
    }
    env->ReleaseStringChars(string, chars);
    // Set last, so ok() means a complete copy. An empty Java string is ok, with empty text.
    mOk = true;
}

jstring newString(JNIEnv* env, const std::string& text) {
    const std::u16string chars = utf8ToUtf16(text);
    // The length is explicit, so a zero character inside the text survives.
    return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

QKDNComposite* ownerComposite(jlong owner, jint kind) {
    if (kind == kOwnerEdit) return objectOf<QKDNEditManager>(owner);
    if (kind == kOwnerComposite) return objectOf<QKDNComposite>(owner);
    return nullptr;
}

const QKDNSegmentPath* firstSegment(jlong shape) {
    QKDNShape* s = shapeOf(shape);
    if (!s) return nullptr;
    // Only the first segment is used; the local vector holds pointers, so its end does not destroy
    // the segments.
    const std::vector<QKDNSegmentPath*> segments = s->segments();
    return segments.empty() ? nullptr : segments.front();
}

QKDNTrack* lookupTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    if (owner == 0 || !trackId) return nullptr;
    JString id(env, trackId);
    if (!id.ok()) return nullptr;
    return dn_get_track(owner, kind, id.str());
}

// Lets through every type but audio, provided the object really is a render track; the other gates
// demand one exact type.
QKDNRenderTrack* visualGate(QKDNTrack* track) {
    if (!track || track->trackType() == QKDNTrackTypeAudio) return nullptr;
    return dynamic_cast<QKDNRenderTrack*>(track);
}

QKDNMediaTrack* mediaGate(QKDNTrack* track) {
    if (!track || track->trackType() != QKDNTrackTypeMedia) return nullptr;
    return dynamic_cast<QKDNMediaTrack*>(track);
}

QKDNAudioTrack* audioGate(QKDNTrack* track) {
    if (!track || track->trackType() != QKDNTrackTypeAudio) return nullptr;
    return dynamic_cast<QKDNAudioTrack*>(track);
}

QKDNTextTrack* textGate(QKDNTrack* track) {
    if (!track || track->trackType() != QKDNTrackTypeText) return nullptr;
    return dynamic_cast<QKDNTextTrack*>(track);
}

QKDNRenderTrack* lookupVisualTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return visualGate(lookupTrack(env, owner, kind, trackId));
}

QKDNMediaTrack* lookupMediaTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return mediaGate(lookupTrack(env, owner, kind, trackId));
}

QKDNAudioTrack* lookupAudioTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return audioGate(lookupTrack(env, owner, kind, trackId));
}

QKDNTextTrack* lookupTextTrack(JNIEnv* env, jlong owner, jint kind, jstring trackId) {
    return textGate(lookupTrack(env, owner, kind, trackId));
}

bool readFloats(JNIEnv* env, jfloatArray array, jsize count, float* out) {
    if (!array) return false;
    const jsize length = env->GetArrayLength(array);
    // Tested first because reading past the end would raise a Java exception. A longer array is
    // accepted and its tail ignored, so a nine-value matrix serves where six are needed.
    if (length < count) {
        DNLogError("array of %d elements where %d are needed: ignored", static_cast<int>(length),
                   static_cast<int>(count));
        return false;
    }
    env->GetFloatArrayRegion(array, 0, count, out);
    return !env->ExceptionCheck();
}

QKDNAffine affineFromRows(const float* v) {
    // The input runs by rows, the constructor by columns: {1, 0, 50, 0, 1, 20} becomes (1, 0, 0,
    // 1, 50, 20), a shift by 50 and 20.
    return QKDNAffine(v[0], v[3], v[1], v[4], v[2], v[5]);
}

bool readAffine(JNIEnv* env, jfloatArray array, QKDNAffine* out) {
    float v[6];
    // On failure out keeps its former value.
    if (!readFloats(env, array, 6, v)) return false;
    *out = affineFromRows(v);
    return true;
}

jfloatArray newFloatArray(JNIEnv* env, const float* values, jsize count) {
    jfloatArray array = env->NewFloatArray(count);
    if (array) env->SetFloatArrayRegion(array, 0, count, values);
    return array;
}

jintArray newIntArray(JNIEnv* env, const jint* values, jsize count) {
    jintArray array = env->NewIntArray(count);
    if (array) env->SetIntArrayRegion(array, 0, count, values);
    return array;
}

jlongArray newLongArray(JNIEnv* env, const std::vector<jlong>& values) {
    const auto count = static_cast<jsize>(values.size());
    jlongArray array = env->NewLongArray(count);
    // An empty vector's data may be null, so an empty array is returned without a copy.
    if (array && count > 0) env->SetLongArrayRegion(array, 0, count, values.data());
    return array;
}

jfloatArray newMatrixArray(JNIEnv* env, const QKDNAffine& m) {
    // The first six values are in the order affineFromRows reads, so a matrix given to Java can
    // come back through readAffine unchanged.
    const float values[9] = {m.a, m.c, m.tx, m.b, m.d, m.ty, 0, 0, 1};
    return newFloatArray(env, values, 9);
}

jintArray newSizeArray(JNIEnv* env, int width, int height) {
    const jint values[2] = {width, height};
    return newIntArray(env, values, 2);
}

void putFields(JNIEnv* env, jobject map, const std::map<std::string, std::string>& fields) {
    jclass mapClass = env->GetObjectClass(map);
    if (!mapClass) return;
    jmethodID put = env->GetMethodID(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    if (!put) {
        // Not a map: nothing is put, and the failed lookup is not thrown.
        env->ExceptionClear();
        DNLogError("putFields: the object has no put method");
    } else {
        for (const auto& [key, value] : fields) {
            jstring k = newString(env, key);
            jstring v = k ? newString(env, value) : nullptr;
            if (v) {
                // put returns the value it replaced, which is one more local reference to drop.
                jobject previous = env->CallObjectMethod(map, put, k, v);
                if (previous) env->DeleteLocalRef(previous);
            }
            // References are freed on each turn, so a large map does not fill the JVM's local
            // reference table; deleting them is allowed while an exception is pending.
            if (k) env->DeleteLocalRef(k);
            if (v) env->DeleteLocalRef(v);
            if (env->ExceptionCheck()) break;
        }
    }
    env->DeleteLocalRef(mapClass);
}

}  // namespace Jni
}  // namespace QKEdit
