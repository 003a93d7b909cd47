// Natives of QKTrack for text tracks: content, colours, stroke, font,
// spacing, direction and alignment; the text style, the bubble and the
// text animations.
#include "Base/Color.h"
#include "JniFrame.h"
#include "QKDNTextAnimationEffect.h"
#include "QKDNTextTrack.h"
#include "com_morvane_qkedit_QKTrack.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

// TRACK_NATIVE(nContent) gives Java_com_morvane_qkedit_QKTrack_nContent. The natives of QKTrack
// are spread over several sources that define this same macro, so a method name used in two of
// them would clash when linking.
#define TRACK_NATIVE(name) Java_com_morvane_qkedit_QKTrack_##name

namespace {

// Runs the body on the text track named by owner, kind and trackId, looked up afresh on each call;
// no track pointer is kept between calls. Callers spell out R because deduction from the fallback
// would go wrong: nullptr would give nullptr_t and not jstring, and a plain 0 would give int and
// not jlong.
template <class R, class F>
R withText(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F body) {
    return withFound<R>(fallback, [&] { return lookupTextTrack(env, owner, kind, trackId); }, body);
}

// Twin of withText for setters. There is no fallback to return, so the natives built on it give
// Java no sign of whether a track was found.
template <class F>
void withTextVoid(JNIEnv* env, jlong owner, jint kind, jstring trackId, F body) {
    withFoundVoid([&] { return lookupTextTrack(env, owner, kind, trackId); }, body);
}

// One field of the current text property.
template <class R, class F>
R property(JNIEnv* env, jlong owner, jint kind, jstring trackId, R fallback, F field) {
    // Adapts a function of the text property to one of the track, so a getter names just the field
    // it wants. The explicit return type converts the field to R inside the lambda, so what leaves
    // it is a value or a new Java object and not a reference into the property.
    return withText<R>(env, owner, kind, trackId, fallback,
                       [&](QKDNTextTrack& text) -> R { return field(text.getCurrentTextProperty()); });
}

// Alpha is fixed at 1, so the natives that take three floats cannot ask for transparency; the hex
// string ones can. The components are passed on unscaled: (1, 0.5, 0) becomes (1, 0.5, 0, 1).
QKDNColor opaque(jfloat r, jfloat g, jfloat b) { return QKDNColor(r, g, b, 1.0f); }

// The engine's parser: "#" and 3, 4, 6 or 8 hex digits, alpha first;
// anything else is opaque white.
QKDNColor parsed(const std::string& text) {
    // The parser has its own colour type, so the four components are copied across one by one.
    // Alpha comes from the text here, unlike in opaque.
    const Orvanta::Core::Color c(text);
    return QKDNColor(c.r(), c.g(), c.b(), c.a());
}

// Sets a colour parsed from a Java string; a null string changes nothing.
template <class F>
void withHexColour(JNIEnv* env, jlong owner, jint kind, jstring trackId, jstring colour, F set) {
    // Shared by the fill and stroke setters, which differ just in the set function they pass. It
    // tests the arguments first, then finds the track, then converts the string, so no Java string
    // is converted for a track that does not exist. Text that is not a colour is not refused: set
    // still runs, with whatever parsed made of it.
    guardedVoid([&] {
        if (owner == 0 || !colour) return;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return;
        JString hex(env, colour);
        // ok() is asked before str(), so a string that could not be read leaves the colour
        // unchanged.
        if (hex.ok()) set(*text, parsed(hex.str()));
    });
}

// A package of the type built from a Java path; false when the path is
// null or the package is not valid.
bool packageResource(JNIEnv* env, jstring path, QKDNResourceType type, QKDNResource* out) {
    // Null is rejected before out is touched. Beyond this line out may be overwritten even when
    // the result is false, so callers must go by the return value and not by what out holds.
    if (!path) return false;
    JString text(env, path);
    // A path that could not be converted counts as a failure too, and no resource is built from
    // it.
    if (!text.ok()) return false;
    *out = QKDNResource(type, text.str());
    // The type is part of the resource, so this answers whether the path is valid as a package of
    // the requested type.
    return out->isValid();
}

// Adds a text animation, or its copy; a non-zero error gives 0.
template <class F>
jlong addedAnimation(F add) {
    // Starts at zero so that an add which leaves the error alone counts as a success.
    QKDN_ERROR_CODE error = 0;
    QKDNTextAnimationEffect* effect = add(&error);
    // The error decides, not the pointer: an effect returned together with an error is not handed
    // to Java.
    return error == 0 ? handleOf(effect) : 0;
}

}  // namespace

// ---- content and style values ----

JNIEXPORT jstring JNICALL TRACK_NATIVE(nContent)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // Java gets null when no text track is found. The lambda captures env because the new string
    // is made inside it, while the property is at hand.
    return property<jstring>(env, owner, kind, trackId, nullptr,
                             [&](const QKDNTextProperty& p) { return newString(env, p.content); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetContent)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                 jstring content) {
    // Written out instead of using withTextVoid because the Java string has to be converted
    // between finding the track and setting the text. Null is ignored, while an empty string gets
    // no special treatment.
    guardedVoid([&] {
        if (owner == 0 || !content) return;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return;
        JString value(env, content);
        if (value.ok()) text->setContent(value.str());
    });
}

JNIEXPORT jfloat JNICALL TRACK_NATIVE(nStrokeWidth)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    // A result of 0 has two meanings, a stroke width of 0 or no such text track, since
    // nSetStrokeWidth accepts 0.
    return property<jfloat>(env, owner, kind, trackId, 0.0f,
                            [](const QKDNTextProperty& p) { return p.strokeWidth; });
}

// The test is a negated comparison because any ordered comparison with NaN is false. Written as
// width < 0 it would let NaN through; as it stands, -1 and NaN are dropped and 0 passes.
JNIEXPORT void JNICALL TRACK_NATIVE(nSetStrokeWidth)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                     jfloat width) {
    // Negative or NaN: ignored.
    if (!(width >= 0)) return;
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) { text.setStrokeWidth(width); });
}

JNIEXPORT jfloat JNICALL TRACK_NATIVE(nFontSize)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The fallback of 0 is a value that nSetFontSize refuses, so Java cannot have set it through
    // these natives.
    return property<jfloat>(env, owner, kind, trackId, 0.0f, [](const QKDNTextProperty& p) { return p.fontSize; });
}

// Stricter than nSetStrokeWidth: the comparison is > and not >=, so a size of 0 is dropped as
// well. The negated form again catches NaN.
JNIEXPORT void JNICALL TRACK_NATIVE(nSetFontSize)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jfloat size) {
    // Zero, negative or NaN: ignored.
    if (!(size > 0)) return;
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) { text.setFontSize(size); });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nTracking)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return property<jint>(env, owner, kind, trackId, 0, [](const QKDNTextProperty& p) { return p.tracking; });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetTracking)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jint tracking) {
    // An integer has no NaN, so a plain test is enough. 0 passes, which lets Java go back to no
    // tracking; -1 is dropped.
    if (tracking < 0) return;
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) { text.setTracking(tracking); });
}

JNIEXPORT jstring JNICALL TRACK_NATIVE(nFontFile)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    return property<jstring>(env, owner, kind, trackId, nullptr,
                             [&](const QKDNTextProperty& p) { return newString(env, p.fontFile); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetFontFile)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                  jstring path) {
    // Follows the steps of nSetContent. The path is handed on as text, with no check here that a
    // font is there.
    guardedVoid([&] {
        if (owner == 0 || !path) return;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return;
        JString file(env, path);
        if (file.ok()) text->setFontFile(file.str());
    });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nStrokeStyle)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // The enumerator's number is what crosses to Java, so renumbering QKDNTextStrokeStyle would
    // change the meaning of values on the Java side. The fallback 0 is a plain number too and
    // cannot be told from an enumerator with that value.
    return property<jint>(env, owner, kind, trackId, 0,
                          [](const QKDNTextProperty& p) { return static_cast<jint>(p.strokeStyle); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetStrokeStyle)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                     jint style) {
    // The reverse of the cast in nStrokeStyle, so a number read there can be passed back here.
    withTextVoid(env, owner, kind, trackId,
                 [&](QKDNTextTrack& text) { text.setStrokeStyle(static_cast<QKDNTextStrokeStyle>(style)); });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nTextDirection)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                    jstring trackId) {
    // Crosses as a number in the same way as the stroke style, and nSetTextDirection takes the
    // same numbers.
    return property<jint>(env, owner, kind, trackId, 0,
                          [](const QKDNTextProperty& p) { return static_cast<jint>(p.textDirection); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetTextDirection)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId, jint direction) {
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) {
        text.setTextDirection(static_cast<QKDNTextDirectionType>(direction));
    });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nAlignment)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    // Shares its numbers with nSetAlignment, so QKDNTextAlignmentType and the Java constants have
    // to change together.
    return property<jint>(env, owner, kind, trackId, 0,
                          [](const QKDNTextProperty& p) { return static_cast<jint>(p.alignment); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetAlignment)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jint alignment) {
    withTextVoid(env, owner, kind, trackId,
                 [&](QKDNTextTrack& text) { text.setAlignment(static_cast<QKDNTextAlignmentType>(alignment)); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetFillColor)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                   jfloat r, jfloat g, jfloat b) {
    // The colour passed on has alpha 1, so an alpha given earlier through nSetFillColorByHexString
    // is not carried over.
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) { text.setFillColor(opaque(r, g, b)); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetFillColorByHexString)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId, jstring colour) {
    // The lambda captures nothing: withHexColour supplies both the track and the parsed colour,
    // and this native just picks the fill setter.
    withHexColour(env, owner, kind, trackId, colour,
                  [](QKDNTextTrack& text, const QKDNColor& c) { text.setFillColor(c); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetStrokeColor)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                     jfloat r, jfloat g, jfloat b) {
    withTextVoid(env, owner, kind, trackId, [&](QKDNTextTrack& text) { text.setStrokeColor(opaque(r, g, b)); });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nSetStrokeColorByHexString)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                                jstring trackId, jstring colour) {
    // The same path as the fill colour, ending in the stroke setter.
    withHexColour(env, owner, kind, trackId, colour,
                  [](QKDNTextTrack& text, const QKDNColor& c) { text.setStrokeColor(c); });
}

// ---- text style and bubble ----

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nSetTextStyle)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                       jstring trackId, jstring path) {
    // The return type is spelled out because the branches return different types, JNI_FALSE and
    // the setter's result, which a lambda could not deduce.
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (owner == 0 || !path) return JNI_FALSE;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        QKDNResource style;
        // The || stops at a missing track, so the package is not opened when there is nothing to
        // put it on. Past this line style holds a valid resource.
        if (!text || !packageResource(env, path, QKDNResourceTypeTextStyle, &style)) return JNI_FALSE;
        // The second argument is null, so the returned boolean is the one thing Java learns about
        // a refusal.
        return text->setTextStyle(style, nullptr);
    });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nResetTextStyle)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    withTextVoid(env, owner, kind, trackId, [](QKDNTextTrack& text) { text.resetTextStyle(); });
}

JNIEXPORT jlong JNICALL TRACK_NATIVE(nStyleResource)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                     jstring trackId) {
    // No Java string has to be converted here, so withText is enough and the test for a zero owner
    // is left to the lookup path.
    return withText<jlong>(env, owner, kind, trackId, 0,
                           [](QKDNTextTrack& text) { return handleOfResource(text.styleResource()); });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nSetBubble)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId,
                                                    jstring path) {
    // The same sequence as nSetTextStyle, with the bubble type given to packageResource; the two
    // must not be mixed up, because the type goes into the resource that is checked.
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (owner == 0 || !path) return JNI_FALSE;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        QKDNResource bubble;
        if (!text || !packageResource(env, path, QKDNResourceTypeTextBubble, &bubble)) return JNI_FALSE;
        return text->setBubble(bubble, nullptr);
    });
}

JNIEXPORT void JNICALL TRACK_NATIVE(nRemoveBubble)(JNIEnv* env, jclass, jlong owner, jint kind, jstring trackId) {
    withTextVoid(env, owner, kind, trackId, [](QKDNTextTrack& text) { text.removeBubble(); });
}

JNIEXPORT jlong JNICALL TRACK_NATIVE(nBubbleResource)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                      jstring trackId) {
    return withText<jlong>(env, owner, kind, trackId, 0,
                           [](QKDNTextTrack& text) { return handleOfResource(text.bubbleResource()); });
}

// ---- text animations ----

JNIEXPORT jlong JNICALL TRACK_NATIVE(nAddTextAnimation)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jstring path, jint index) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (owner == 0 || !path) return 0;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        QKDNResource animation;
        if (!text || !packageResource(env, path, QKDNResourceTypeTextAnimation, &animation)) return 0;
        // The package's own length.
        return addedAnimation([&](QKDN_ERROR_CODE* error) {
            // Java passes no duration here, unlike the natives that add filters and other effects
            // from a package. Capturing animation by reference works because addedAnimation calls
            // the lambda at once, while the resource is still in scope.
            return text->addTextAnimation(animation, animation.duration(), index, error);
        });
    });
}

JNIEXPORT jlong JNICALL TRACK_NATIVE(nAddTextAnimationByCopy)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId, jlong effect, jint index) {
    return guarded<jlong>(0, [&]() -> jlong {
        // Both numbers are tested for 0 before anything is looked up.
        if (owner == 0 || effect == 0) return 0;
        // Another kind of effect, or a handle that is not live: 0.
        QKDNTextAnimationEffect* source = objectOf<QKDNTextAnimationEffect>(effect);
        // The source is resolved before the track, so a useless handle ends the call without a
        // track lookup. Nothing here requires the source to belong to the track that receives the
        // copy.
        if (!source) return 0;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return 0;
        return addedAnimation(
            [&](QKDN_ERROR_CODE* error) { return text->addTextAnimationByCopy(source, index, error); });
    });
}

JNIEXPORT jboolean JNICALL TRACK_NATIVE(nRemoveTextAnimation)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId, jstring effectId) {
    return guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (owner == 0 || !effectId) return JNI_FALSE;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return JNI_FALSE;
        JString id(env, effectId);
        // The && keeps an unreadable id from reaching the track. False therefore covers a missing
        // track, an unreadable id and a removal that the track reports as not done.
        return id.ok() && text->removeTextAnimation(id.str());
    });
}

JNIEXPORT jlong JNICALL TRACK_NATIVE(nGetTextAnimation)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId, jstring effectId) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (owner == 0 || !effectId) return 0;
        QKDNTextTrack* text = lookupTextTrack(env, owner, kind, trackId);
        if (!text) return 0;
        JString id(env, effectId);
        // An id that could not be read gives 0 without asking the track.
        return id.ok() ? handleOf(text->getTextAnimation(id.str())) : 0;
    });
}

JNIEXPORT jlongArray JNICALL TRACK_NATIVE(nGetTextAnimations)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                              jstring trackId) {
    // A missing track gives a null array, so Java has to test for null before it reads the length.
    return withText<jlongArray>(env, owner, kind, trackId, nullptr, [&](QKDNTextTrack& text) {
        return newHandleArray(env, text.getTextAnimations(), true);
    });
}

JNIEXPORT jint JNICALL TRACK_NATIVE(nNumTextAnimations)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                        jstring trackId) {
    // 0 stands for a track without animations as well as for no such track.
    return withText<jint>(env, owner, kind, trackId, 0,
                          [](QKDNTextTrack& text) { return static_cast<jint>(text.numTextAnimations()); });
}
