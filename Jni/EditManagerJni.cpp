// Natives of QKEditOptions, QKEditManager, QKComposite, QKTrackGroup,
// QKResource and QKBaseImpl.
#include <memory>

#include "Base/Color.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "JniFrame.h"
#include "QKDNAudioManager.h"
#include "QKDNAudioTrack.h"
#include "QKDNMediaTrack.h"
#include "QKDNStickerTrack.h"
#include "QKDNTextTrack.h"
#include "com_morvane_qkedit_QKBaseImpl.h"
#include "com_morvane_qkedit_QKComposite.h"
#include "com_morvane_qkedit_QKEditManager.h"
#include "com_morvane_qkedit_QKEditOptions.h"
#include "com_morvane_qkedit_QKResource.h"
#include "com_morvane_qkedit_QKTrackGroup.h"

using namespace QKEdit;
using namespace QKEdit::Jni;

namespace {

// Turns Java calls on an edit, its sub-composites, track groups, resources and user fields into
// calls on the C++ model. Java holds objects as 64-bit handles or names them by ids; the helpers
// at the top turn these into pointers and mostly answer 0, null or nothing when one is missing.
// The root edit is itself a composite, so its natives and those of sub-composites share these
// helpers. Options and resources belong to Java, which must delete them; the edit ends with
// nDestroy, while tracks are owned by their composite.
jlong trackHandle(QKDNMediaTrack* track) {
    return handleOf(static_cast<QKDNTrack*>(track));
}

// The cast to QKDNTrack comes before handleOf because the address of a base can differ from that
// of the whole object. Group and composite lists hand out QKDNTrack pointers as well, so a track
// has the same handle value wherever it comes from.
jlong trackHandle(QKDNAudioTrack* track) {
    return handleOf(static_cast<QKDNTrack*>(track));
}

jlong trackHandle(QKDNStickerTrack* track) {
    return handleOf(static_cast<QKDNTrack*>(track));
}

// trackFromPath and textTrack pick the overload by the pointer type that the create call returns,
// so a further kind of track needs an overload of its own.
jlong trackHandle(QKDNTextTrack* track) {
    return handleOf(static_cast<QKDNTrack*>(track));
}

// The handle is read back as the type it was made from. Natives then pass the result on as a
// QKDNComposite pointer; that conversion keeps null as null, so the null tests of the shared
// helpers still work.
QKDNEditManager* editOf(jlong handle) {
    return objectOf<QKDNEditManager>(handle);
}

// The edit's sub-composite with that id.
QKDNComposite* subComposite(JNIEnv* env, jlong edit, jstring compositeId) {
    // The composite is looked up on each call, so Java can keep the edit and the id and needs no
    // composite pointer that could go out of date. A missing edit, a null id and unreadable text
    // all give null.
    QKDNEditManager* manager = editOf(edit);
    if (!manager || !compositeId) return nullptr;
    JString id(env, compositeId);
    return id.ok() ? manager->composite(id.str()) : nullptr;
}

// Shared operations of the edit's root and of sub-composites.

jlong groupOf(JNIEnv* env, QKDNComposite* composite, jstring groupId) {
    // The null tests come first, so JString is built only from a real Java string. The caller sees
    // the same 0 for a missing composite, a null id and text that cannot be read.
    if (!composite || !groupId) return 0;
    JString id(env, groupId);
    return id.ok() ? handleOf(composite->group(id.str())) : 0;
}

jlong addGroup(QKDNComposite* composite, int index) {
    // The index is not checked here; the two nAddNewGroup natives pass -1.
    return composite ? handleOf(composite->addGroupAtIndex(index)) : 0;
}

void moveGroup(JNIEnv* env, QKDNComposite* composite, jstring groupId, jint index) {
    if (!composite || !groupId) return;
    JString id(env, groupId);
    // The group is looked up first, so an id the composite does not know never reaches
    // moveGroupTo. The index is passed on without a check.
    if (id.ok() && composite->group(id.str())) composite->moveGroupTo(id.str(), index);
}

void deleteGroup(JNIEnv* env, QKDNComposite* composite, jstring groupId) {
    if (!composite || !groupId) return;
    JString id(env, groupId);
    // Unlike moveGroup, this makes no lookup first: an unknown id is left to the composite's
    // deleteGroup.
    if (id.ok()) composite->deleteGroup(id.str());
}

jlongArray groupsOf(JNIEnv* env, QKDNComposite* composite) {
    // Null tells Java that the composite is missing, which an empty array would hide.
    return composite ? newHandleArray(env, composite->groups(), false) : nullptr;
}

// Builds the resource of the type from the path; the track is made only
// when it is valid.
template <class F>
jlong trackFromPath(JNIEnv* env, QKDNComposite* composite, jstring path, QKDNResourceType type, F create) {
    // Because a null composite ends the call here, the create lambdas may use their composite
    // pointer without a test of their own: they run only after this line has passed.
    if (!composite || !path) return 0;
    JString text(env, path);
    if (!text.ok()) return 0;
    // The resource is a local that ends with this call, so whatever a track needs from it must be
    // taken while create runs; its address is worthless afterwards.
    QKDNResource resource(type, text.str());
    if (!resource.isValid()) return 0;
    // create may give null; the cast in trackHandle keeps it null.
    return trackHandle(create(resource));
}

jlong mediaTrackFromPath(JNIEnv* env, QKDNComposite* composite, jstring path) {
    // No duration is passed for a media track, whereas the sticker and text helpers take one from
    // the caller.
    return trackFromPath(env, composite, path, QKDNResourceTypeMediaFile,
                         [&](const QKDNResource& r) { return composite->createMediaTrack(r, nullptr); });
}

jlong stickerTrackFromPath(JNIEnv* env, QKDNComposite* composite, jstring path, double duration) {
    // The lambda captures duration by reference, which works because trackFromPath calls it before
    // this function returns.
    return trackFromPath(env, composite, path, QKDNResourceTypeSticker,
                         [&](const QKDNResource& r) { return composite->createStickerTrack(r, duration, nullptr); });
}

jlong textTrack(QKDNComposite* composite, double duration) {
    // A text track starts without a resource, so there is no path to read and no validity to test;
    // only the composite can be missing.
    return composite ? trackHandle(composite->createTextTrack(duration, nullptr)) : 0;
}

void deleteTrack(JNIEnv* env, QKDNComposite* composite, jstring trackId) {
    if (!composite || !trackId) return;
    JString id(env, trackId);
    // The composite owns its tracks, so Java must not use a handle to this track that it took
    // earlier once the track is deleted.
    if (id.ok()) composite->deleteTrack(id.str());
}

jlong cloneTrack(JNIEnv* env, QKDNComposite* composite, jstring trackId) {
    if (!composite || !trackId) return 0;
    JString id(env, trackId);
    // The answer is the handle of the copy; the handle of the source track stays as it was.
    return id.ok() ? handleOf(composite->cloneTrack(id.str())) : 0;
}

jlong trackOf(JNIEnv* env, QKDNComposite* composite, jstring trackId) {
    if (!composite || !trackId) return 0;
    JString id(env, trackId);
    return id.ok() ? handleOf(composite->track(id.str())) : 0;
}

jlong hitTest(QKDNComposite* composite, jfloat x, jfloat y) {
    // Only tracks in a group are hit-tested, so a track that has been created but not yet added to
    // a group cannot be found here.
    return composite ? handleOf(composite->hitTest(x, y)) : 0;
}

jlong hitTest(QKDNComposite* composite, jfloat x, jfloat y, jint type) {
    // The cast checks nothing. 0 to 3 are media, sticker, text and audio, so type 2 asks for text
    // tracks, while a number such as 7 is passed on as it is.
    return composite ? handleOf(composite->hitTest(x, y, static_cast<QKDNTrackType>(type))) : 0;
}

// Field natives of QKResource and QKBaseImpl.
template <class T>
void setField(JNIEnv* env, T* object, jstring key, jstring value) {
    // Key and value are both read before the object is touched, so a string that cannot be read
    // leaves the field with its old value.
    if (!object || !key || !value) return;
    JString k(env, key);
    JString v(env, value);
    if (k.ok() && v.ok()) object->setField(k.str(), v.str());
}

// The field helpers are templates because they serve both QKDNResource and QKDNNoneCopyable, which
// are reached through different handle lookups.
template <class T>
jstring getField(JNIEnv* env, T* object, jstring key) {
    if (!object || !key) return nullptr;
    JString k(env, key);
    // Null covers a missing object, a null key and a key that cannot be read.
    return k.ok() ? newString(env, object->getField(k.str())) : nullptr;
}

template <class T>
void getFields(JNIEnv* env, T* object, jobject map) {
    // The fields go into the map that Java passed in, so nothing is returned. With no object the
    // map is left as it was.
    if (object && map) putFields(env, map, object->fields());
}

template <class T>
void removeField(JNIEnv* env, T* object, jstring key) {
    if (!object || !key) return;
    JString k(env, key);
    if (k.ok()) object->removeField(k.str());
}

// Finds the group and runs the body in every case, with null when there is no group, so each body
// must test its argument. The return type is the body's own, which lets a body that returns
// nothing be used as well as one that gives a handle.
template <class F>
auto withGroup(JNIEnv* env, jlong owner, jint kind, jstring groupId, F body) {
    QKDNTrackGroup* group = nullptr;
    if (owner != 0 && groupId) {
        // The id text is needed for the lookup only; it ends with this block, before the body
        // runs.
        JString id(env, groupId);
        if (id.ok()) group = dn_get_group(owner, kind, id.str()).first;
    }
    return body(group);
}

// The group and, when the group exists, the track; the track id is kept.
struct GroupAndTrack {
    QKDNTrackGroup* group = nullptr;
    QKDNTrack* track = nullptr;
    // A copy of its own, because the JString it is read from ends when groupAndTrack returns,
    // while nFindNextTrack uses the id after that.
    std::string trackId;
    // Both are needed: with a group that was found but a null track this is false, and the natives
    // give their fallback.
    bool ok() const { return group && track; }
};

GroupAndTrack groupAndTrack(JNIEnv* env, jlong owner, jint kind, jstring groupId, jstring trackId) {
    GroupAndTrack found;
    // Each early return hands back the struct with both pointers null, so callers need only the
    // one test of ok.
    if (owner == 0 || !groupId || !trackId) return found;
    JString gid(env, groupId);
    JString tid(env, trackId);
    // Both texts must be readable before the lookup, so a bad track id does not give a result with
    // only the group filled in.
    if (!gid.ok() || !tid.ok()) return found;
    auto pair = dn_get_group_and_track(owner, kind, gid.str(), tid.str());
    found.group = pair.first;
    found.track = pair.second;
    found.trackId = tid.str();
    return found;
}

// A group operation that takes the track id; the id is read only when the
// group exists.
template <class R, class F>
R withGroupTrackId(JNIEnv* env, jlong owner, jint kind, jstring groupId, jstring trackId, R fallback, F body) {
    // The track itself is not looked up here: an unknown id goes on to the group's own operation.
    // groupAndTrack is the stricter way, since its ok demands that the track was found.
    if (!trackId) return fallback;
    return withGroup(env, owner, kind, groupId, [&](QKDNTrackGroup* group) -> R {
        if (!group) return fallback;
        // This string lives until the body has returned, so the body may use the reference it is
        // given but must not keep it.
        JString id(env, trackId);
        return id.ok() ? body(group, id.str()) : fallback;
    });
}

}  // namespace

// QKEditOptions

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditOptions_nCreateEditOptions(
    JNIEnv* env, jclass, jint width, jint height, jint fps, jint previewScale, jstring defaultFontFile,
    jboolean enableSourceManager, jint sourceManagerCacheSize) {
    return guarded<jlong>(0, [&]() -> jlong {
        // The unique_ptr owns the options while they are filled in, so an exception from one of
        // the setters frees them.
        auto options = std::make_unique<QKDNOptions>(width, height);
        options->setFps(fps);
        options->setPreviewScale(static_cast<QKDNPreviewScale>(previewScale));
        // The font is optional: with a null or unreadable path the font file is simply not set,
        // and the options are still created.
        if (defaultFontFile) {
            JString font(env, defaultFontFile);
            if (font.ok()) options->setDefaultFontFile(font.str());
        }
        options->setEnableSourceManager(enableSourceManager);
        options->setSourceManagerCacheSize(sourceManagerCacheSize);
        // From here on Java owns the options and has to give them back through nDeleteEditOptions.
        return ownedHandle(options.release());
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditOptions_nDeleteEditOptions(JNIEnv*, jclass, jlong options) {
    // takeOwned hands the object back for deletion, with the kind saying that options are meant.
    // If it gives null, the delete does nothing.
    guardedVoid([&] { delete takeOwned<QKDNOptions>(QKLiveKind::Options, options); });
}

// QKEditManager

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nInitLogger(JNIEnv*, jclass) {
    guardedVoid([&] {
        initLogger();
        // The version is logged after initLogger, so that the logger is set up when its first line
        // arrives.
        DNLogInfo("Orvanta Core Version : %s", QKVersion().c_str());
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetLoggerLevel(JNIEnv*, jclass, jint level) {
    guardedVoid([&] { setLoggerLevel(level); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateEditManager(JNIEnv*, jclass, jlong options) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNOptions* o = optionsOf(options);
        // The edit gets its handle from handleOf and not from ownedHandle as options and resources
        // do, so nDestroy frees it by way of editOf and not takeOwned.
        return o ? handleOf(new QKDNEditManager(*o, true, 0, -1)) : 0;
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateEditManagerFromJson(JNIEnv* env, jclass,
                                                                                         jlong options, jstring json) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNOptions* o = optionsOf(options);
        if (!o || !json) return 0;
        JString text(env, json);
        // A handle other than 0 tells only that an edit was built with the text. nLoadFromJson is
        // the call that reports how loading went.
        return text.ok() ? handleOf(new QKDNEditManager(*o, text.str(), true, 0, -1)) : 0;
    });
}

JNIEXPORT jint JNICALL Java_com_morvane_qkedit_QKEditManager_nDestroy(JNIEnv*, jclass, jlong edit) {
    return guarded<jint>(0, [&]() -> jint {
        // Java must not use the edit handle after this, nor name composites or groups through it.
        // Deleting null does nothing, and the answer is 0 either way, so it carries no news of
        // success.
        delete editOf(edit);
        return 0;
    });
}

JNIEXPORT jstring JNICALL Java_com_morvane_qkedit_QKEditManager_nToJson(JNIEnv* env, jclass, jlong edit) {
    return guarded<jstring>(nullptr, [&]() -> jstring {
        QKDNEditManager* manager = editOf(edit);
        return manager ? newString(env, manager->toJson()) : nullptr;
    });
}

JNIEXPORT jboolean JNICALL Java_com_morvane_qkedit_QKEditManager_nLoadFromJson(JNIEnv* env, jclass, jlong edit,
                                                                               jstring json) {
    return guarded<jboolean>(false, [&]() -> jboolean {
        QKDNEditManager* manager = editOf(edit);
        if (!manager || !json) return false;
        JString text(env, json);
        // The load is skipped when the text cannot be read, so the edit keeps its content then.
        // False stands for that case, for a missing edit and for a load that failed.
        return text.ok() && manager->loadFromJson(text.str());
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nAudioManager(JNIEnv*, jclass, jlong edit) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        // This asks for the mixer through audioManager; nSetCurrentTime uses existingAudioManager
        // instead, so that a seek does not bring a mixer into being.
        return manager ? handleOf(manager->audioManager()) : 0;
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetBackgroundColor(JNIEnv*, jclass, jlong edit,
                                                                                 jfloat r, jfloat g, jfloat b) {
    guardedVoid([&] {
        // Alpha is fixed at 1, so this form always asks for an opaque background.
        if (QKDNEditManager* manager = editOf(edit)) manager->setBackgroundColor(QKDNColor(r, g, b, 1.0f));
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetBackgroundColorByHexString(JNIEnv* env, jclass,
                                                                                            jlong edit,
                                                                                            jstring color) {
    guardedVoid([&] {
        QKDNEditManager* manager = editOf(edit);
        if (!manager || !color) return;
        JString text(env, color);
        if (!text.ok()) return;
        // The engine's colour class does the parsing, and its four components are copied into the
        // public colour type. Alpha comes from the parsed colour here, unlike in
        // nSetBackgroundColor.
        const Orvanta::Core::Color parsed(text.str());
        manager->setBackgroundColor(QKDNColor(parsed.r(), parsed.g(), parsed.b(), parsed.a()));
    });
}

JNIEXPORT jdouble JNICALL Java_com_morvane_qkedit_QKEditManager_nFps(JNIEnv*, jclass, jlong edit) {
    return guarded<jdouble>(1.0, [&]() -> jdouble {
        QKDNEditManager* manager = editOf(edit);
        // Without an edit the rate is 1 and not 0, so a caller can divide by it: 90 frames at 1
        // give 90 seconds, where 0 would give infinity. The composite's nFps does answer 0.
        return manager ? static_cast<jdouble>(manager->fps()) : 1.0;
    });
}

JNIEXPORT jintArray JNICALL Java_com_morvane_qkedit_QKEditManager_nSize(JNIEnv* env, jclass, jlong edit) {
    return guarded<jintArray>(nullptr, [&]() -> jintArray {
        QKDNEditManager* manager = editOf(edit);
        // A missing edit is reported as a size of 0 by 0, while the composite's nCompositeSize
        // gives null for the same case.
        if (!manager) return newSizeArray(env, 0, 0);
        return newSizeArray(env, manager->options().width(false), manager->options().height(false));
    });
}

JNIEXPORT jdouble JNICALL Java_com_morvane_qkedit_QKEditManager_nDuration(JNIEnv*, jclass, jlong edit) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNEditManager* manager = editOf(edit);
        return manager ? manager->duration() : 0.0;
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetDuration(JNIEnv*, jclass, jlong edit,
                                                                          jdouble seconds) {
    guardedVoid([&] {
        if (QKDNEditManager* manager = editOf(edit)) manager->setDuration(seconds);
    });
}

JNIEXPORT jdouble JNICALL Java_com_morvane_qkedit_QKEditManager_nContentMaxTime(JNIEnv*, jclass, jlong edit,
                                                                                jboolean excludeAudio) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNEditManager* manager = editOf(edit);
        return manager ? manager->contentMaxTime(excludeAudio) : 0.0;
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nFrames(JNIEnv*, jclass, jlong edit) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        return manager ? manager->frames() : 0;
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nDurationInFrame(JNIEnv* env, jclass cls, jlong edit) {
    // The duration in frames is the frame count itself, so a change to nFrames changes the answer
    // of both natives.
    return Java_com_morvane_qkedit_QKEditManager_nFrames(env, cls, edit);
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetDurationInFrame(JNIEnv*, jclass, jlong edit,
                                                                                 jlong frames) {
    guardedVoid([&] {
        if (QKDNEditManager* manager = editOf(edit)) manager->setDurationInFrame(frames);
    });
}

// Sets the edit's time and then takes the mixer to the same second; without the second step the
// sound would stay at its old position. The composite's nSetCurrentTime has no such seek.
JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nSetCurrentTime(JNIEnv*, jclass, jlong edit,
                                                                             jdouble seconds) {
    guardedVoid([&] {
        QKDNEditManager* manager = editOf(edit);
        if (!manager) return;
        manager->setCurrentTime(seconds);
        // Only a mixer that exists: seeking does not make one.
        if (QKDNAudioManager* audio = manager->internal()->existingAudioManager()) audio->seek(seconds);
    });
}

JNIEXPORT jboolean JNICALL Java_com_morvane_qkedit_QKEditManager_nIsComeToEnd(JNIEnv*, jclass, jlong edit) {
    return guarded<jboolean>(false, [&]() -> jboolean {
        QKDNEditManager* manager = editOf(edit);
        // A missing edit answers false, and nStepForward does nothing for it. A loop that steps
        // until this turns true would therefore never end on a handle without an edit.
        return manager && manager->isComeToEnd();
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nStepForward(JNIEnv*, jclass, jlong edit) {
    guardedVoid([&] {
        // The step is asked of the edit only; no seek of the mixer goes with it, as it does in
        // nSetCurrentTime.
        if (QKDNEditManager* manager = editOf(edit)) manager->stepForward();
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCurrentFrame(JNIEnv*, jclass, jlong edit) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        // This is a frame number and not a time in seconds. 0 is the first frame as well as the
        // answer without an edit.
        return manager ? manager->currentFrame() : 0;
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nGroup(JNIEnv* env, jclass, jlong edit,
                                                                     jstring groupId) {
    // The edit pointer converts to a composite here, which is how the root's groups go through the
    // same helper as those of a sub-composite.
    return guarded<jlong>(0, [&] { return groupOf(env, editOf(edit), groupId); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nAddNewGroup(JNIEnv*, jclass, jlong edit) {
    // Passes -1 where nAddGroupAt passes an index, so nAddGroupAt with -1 makes the very same
    // call.
    return guarded<jlong>(0, [&] { return addGroup(editOf(edit), -1); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nAddGroupAt(JNIEnv*, jclass, jlong edit, jint index) {
    return guarded<jlong>(0, [&] { return addGroup(editOf(edit), index); });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nMoveGroupTo(JNIEnv* env, jclass, jlong edit,
                                                                          jstring groupId, jint index) {
    guardedVoid([&] {
        QKDNEditManager* manager = editOf(edit);
        if (!manager || !groupId) return;
        JString id(env, groupId);
        // The id goes straight to moveGroupTo, which has to cope with one it does not know; the
        // composite's nMoveGroupTo goes through moveGroup and looks the group up first.
        if (id.ok()) manager->moveGroupTo(id.str(), index);
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nDeleteGroup(JNIEnv* env, jclass, jlong edit,
                                                                          jstring groupId) {
    guardedVoid([&] { deleteGroup(env, editOf(edit), groupId); });
}

JNIEXPORT jlongArray JNICALL Java_com_morvane_qkedit_QKEditManager_nGroups(JNIEnv* env, jclass, jlong edit) {
    return guarded<jlongArray>(nullptr, [&] { return groupsOf(env, editOf(edit)); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateMediaTrack(JNIEnv* env, jclass, jlong edit,
                                                                                jstring path) {
    // No group is named at creation. A track is drawn only while it is in a group, so the usual
    // next call is the group's nAddTrack.
    return guarded<jlong>(0, [&] { return mediaTrackFromPath(env, editOf(edit), path); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateMediaTrackWithResource(JNIEnv*, jclass,
                                                                                            jlong edit,
                                                                                            jlong resource) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        QKDNResource* r = resourceOf(resource);
        // The resource comes ready made and does not pass through trackFromPath, so its validity
        // has to be tested here.
        if (!manager || !r || !r->isValid()) return 0;
        // The resource is only lent for this call: Java still owns it and must delete it later.
        return trackHandle(manager->createMediaTrack(*r, nullptr));
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateStickerTrack(JNIEnv* env, jclass, jlong edit,
                                                                                  jstring path, jdouble duration) {
    return guarded<jlong>(0, [&] { return stickerTrackFromPath(env, editOf(edit), path, duration); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateTextTrack(JNIEnv*, jclass, jlong edit,
                                                                               jdouble duration) {
    return guarded<jlong>(0, [&] { return textTrack(editOf(edit), duration); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateAudioTrack(JNIEnv* env, jclass, jlong edit,
                                                                                jstring path, jdouble duration) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        // The lambda uses manager without a test, which holds because trackFromPath returns 0 for
        // a null composite before it calls create.
        return trackFromPath(env, manager, path, QKDNResourceTypeAudioFile, [&](const QKDNResource& r) {
            // The caller's duration is passed along here, whereas the composite's
            // nCreateAudioTrack passes none.
            return manager->createAudioTrack(r, duration, nullptr);
        });
    });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nDeleteTrack(JNIEnv* env, jclass, jlong edit,
                                                                          jstring trackId) {
    guardedVoid([&] { deleteTrack(env, editOf(edit), trackId); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCloneTrack(JNIEnv* env, jclass, jlong edit,
                                                                          jstring trackId) {
    return guarded<jlong>(0, [&] { return cloneTrack(env, editOf(edit), trackId); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nTrack(JNIEnv* env, jclass, jlong edit,
                                                                     jstring trackId) {
    return guarded<jlong>(0, [&] { return trackOf(env, editOf(edit), trackId); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nCreateComposite(JNIEnv*, jclass, jlong edit,
                                                                               jint width, jint height,
                                                                               jlong frames) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNEditManager* manager = editOf(edit);
        // A size with a zero side is refused before anything is created: 0 by 720 gives 0.
        // Negative sizes and the frame count are passed on unchecked.
        if (!manager || width == 0 || height == 0) return 0;
        // The code is held only for the length of this call, so Java learns of a failure from the
        // handle alone and not from a reason.
        QKDN_ERROR_CODE error = 0;
        return handleOf(manager->createComposite(width, height, frames, &error));
    });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nComposite(JNIEnv* env, jclass, jlong edit,
                                                                         jstring compositeId) {
    return guarded<jlong>(0, [&] { return handleOf(subComposite(env, edit, compositeId)); });
}

JNIEXPORT void JNICALL Java_com_morvane_qkedit_QKEditManager_nDeleteComposite(JNIEnv* env, jclass, jlong edit,
                                                                              jstring compositeId) {
    guardedVoid([&] {
        QKDNEditManager* manager = editOf(edit);
        if (!manager || !compositeId) return;
        JString id(env, compositeId);
        // Handles to this composite that Java took from nComposite must not be used after the
        // deletion.
        if (id.ok()) manager->deleteComposite(id.str());
    });
}

// Java has two natives of this name, so JNI needs the parameter types after the double underscore:
// J for long, F for float. The suffix must change whenever the Java parameters do.
JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nHitTest__JFF(JNIEnv*, jclass, jlong edit, jfloat x,
                                                                            jfloat y) {
    return guarded<jlong>(0, [&] { return hitTest(editOf(edit), x, y); });
}

JNIEXPORT jlong JNICALL Java_com_morvane_qkedit_QKEditManager_nHitTest__JFFI(JNIEnv*, jclass, jlong edit, jfloat x,
                                                                             jfloat y, jint type) {
    return guarded<jlong>(0, [&] { return hitTest(editOf(edit), x, y, type); });
}

// QKComposite

#define COMPOSITE_NATIVE(name) Java_com_morvane_qkedit_QKComposite_##name

// Makes the same lookup as the edit manager's nComposite. The handle it gives is for the natives
// that take a composite directly, such as nTrack and nTracks; the others name it by edit and id.
JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nComposite)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlong>(0, [&] { return handleOf(subComposite(env, edit, compositeId)); });
}

JNIEXPORT jstring JNICALL COMPOSITE_NATIVE(nCompositeId)(JNIEnv* env, jclass, jlong composite) {
    return guarded<jstring>(nullptr, [&]() -> jstring {
        // Here the handle is the composite's own, not the edit's, so no id is needed to find it.
        QKDNComposite* c = objectOf<QKDNComposite>(composite);
        return c ? newString(env, c->uuid()) : nullptr;
    });
}

JNIEXPORT jstring JNICALL COMPOSITE_NATIVE(nEditManager)(JNIEnv* env, jclass cls, jlong composite) {
    // Forwards to nCompositeId, so the caller gets the composite's id string and not an edit
    // handle.
    return COMPOSITE_NATIVE(nCompositeId)(env, cls, composite);
}

JNIEXPORT jintArray JNICALL COMPOSITE_NATIVE(nCompositeSize)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jintArray>(nullptr, [&]() -> jintArray {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // Null means that there is no such composite, so Java must test the array before reading a
        // size from it.
        return c ? newSizeArray(env, c->width(), c->height()) : nullptr;
    });
}

JNIEXPORT jdouble JNICALL COMPOSITE_NATIVE(nFps)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // A missing composite gives 0, so a caller that turns frames into seconds must test the
        // rate before dividing.
        return c ? static_cast<jdouble>(c->fps()) : 0.0;
    });
}

JNIEXPORT jdouble JNICALL COMPOSITE_NATIVE(nDuration)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        return c ? c->duration() : 0.0;
    });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nDurationInFrame)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        return c ? c->frames() : 0;
    });
}

JNIEXPORT jdouble JNICALL COMPOSITE_NATIVE(nContentMaxTime)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                            jboolean excludeAudio) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        return c ? c->contentMaxTime(excludeAudio) : 0.0;
    });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nGroup)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                 jstring groupId) {
    return guarded<jlong>(0, [&] { return groupOf(env, subComposite(env, edit, compositeId), groupId); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nAddNewGroup)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlong>(0, [&] { return addGroup(subComposite(env, edit, compositeId), -1); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nAddGroupAt)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jint index) {
    return guarded<jlong>(0, [&] { return addGroup(subComposite(env, edit, compositeId), index); });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nMoveGroupTo)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jstring groupId, jint index) {
    // Goes through moveGroup, so an unknown group id is dropped without a call to moveGroupTo.
    guardedVoid([&] { moveGroup(env, subComposite(env, edit, compositeId), groupId, index); });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nDeleteGroup)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jstring groupId) {
    guardedVoid([&] { deleteGroup(env, subComposite(env, edit, compositeId), groupId); });
}

JNIEXPORT jlongArray JNICALL COMPOSITE_NATIVE(nGroups)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlongArray>(nullptr, [&] { return groupsOf(env, subComposite(env, edit, compositeId)); });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nSetDurationInFrame)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                             jlong frames) {
    guardedVoid([&] {
        if (QKDNComposite* c = subComposite(env, edit, compositeId)) c->setDurationInFrame(frames);
    });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nSetDuration)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jdouble seconds) {
    guardedVoid([&] {
        if (QKDNComposite* c = subComposite(env, edit, compositeId)) c->setDuration(seconds);
    });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nSetCurrentTime)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                         jdouble seconds) {
    guardedVoid([&] {
        // Sets the time of this composite alone. No mixer is looked up here, unlike in the edit
        // manager's native of the same name.
        if (QKDNComposite* c = subComposite(env, edit, compositeId)) c->setCurrentTime(seconds);
    });
}

JNIEXPORT jboolean JNICALL COMPOSITE_NATIVE(nIsComeToEnd)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jboolean>(false, [&]() -> jboolean {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // False also stands for a missing composite, so a loop waiting for the end needs its own
        // check that the composite exists.
        return c && c->isComeToEnd();
    });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nStepForward)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    guardedVoid([&] {
        if (QKDNComposite* c = subComposite(env, edit, compositeId)) c->stepForward();
    });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCurrentTime)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // The answer is the current frame number and not a time in seconds. Dividing it by nFps
        // gives the time: frame 45 at a rate of 30 is 1.5 seconds.
        return c ? c->currentFrame() : 0;
    });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nDraw)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    guardedVoid([&] {
        if (QKDNComposite* c = subComposite(env, edit, compositeId)) c->draw();
    });
}

JNIEXPORT jint JNICALL COMPOSITE_NATIVE(nOutputTexture)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jint>(0, [&]() -> jint {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // This native asks for no drawing itself; nDraw is the separate call for that. 0 is the
        // answer when the composite is missing.
        return c ? static_cast<jint>(c->outputTexture()) : 0;
    });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCreateMediaTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                            jstring path) {
    return guarded<jlong>(0, [&] { return mediaTrackFromPath(env, subComposite(env, edit, compositeId), path); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCreateStickerTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                              jstring path, jdouble duration) {
    return guarded<jlong>(
        0, [&] { return stickerTrackFromPath(env, subComposite(env, edit, compositeId), path, duration); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCreateTextTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                           jdouble duration) {
    return guarded<jlong>(0, [&] { return textTrack(subComposite(env, edit, compositeId), duration); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCreateAudioTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                            jstring path) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // c may be null here: trackFromPath tests it before it calls the lambda, the only place
        // that uses it.
        return trackFromPath(env, c, path, QKDNResourceTypeAudioFile,
                             [&](const QKDNResource& r) { return c->createAudioTrack(r, nullptr); });
    });
}

JNIEXPORT void JNICALL COMPOSITE_NATIVE(nDeleteTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jstring trackId) {
    guardedVoid([&] { deleteTrack(env, subComposite(env, edit, compositeId), trackId); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nCloneTrack)(JNIEnv* env, jclass, jlong edit, jstring compositeId,
                                                      jstring trackId) {
    return guarded<jlong>(0, [&] { return cloneTrack(env, subComposite(env, edit, compositeId), trackId); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nHitTest__JFF)(JNIEnv*, jclass, jlong composite, jfloat x, jfloat y) {
    // The composite is given by its own handle, while most calls of this class look it up by edit
    // and id.
    return guarded<jlong>(0, [&] { return hitTest(objectOf<QKDNComposite>(composite), x, y); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nHitTest__JFFI)(JNIEnv*, jclass, jlong composite, jfloat x, jfloat y,
                                                         jint type) {
    return guarded<jlong>(0, [&] { return hitTest(objectOf<QKDNComposite>(composite), x, y, type); });
}

JNIEXPORT jlong JNICALL COMPOSITE_NATIVE(nTrack)(JNIEnv* env, jclass, jlong composite, jstring trackId) {
    return guarded<jlong>(0, [&] { return trackOf(env, objectOf<QKDNComposite>(composite), trackId); });
}

JNIEXPORT jlongArray JNICALL COMPOSITE_NATIVE(nTracks)(JNIEnv* env, jclass, jlong composite) {
    return guarded<jlongArray>(nullptr, [&]() -> jlongArray {
        QKDNComposite* c = objectOf<QKDNComposite>(composite);
        if (!c) return nullptr;
        std::vector<QKDNTrack*> tracks;
        // tracks() gives keyed entries, and only the track of each is kept. The array follows the
        // order of that container, which need not be the order of a lane; for lane order Java asks
        // the group's nTracks.
        for (const auto& entry : c->tracks()) tracks.push_back(entry.second);
        return newHandleArray(env, tracks, true);
    });
}

#undef COMPOSITE_NATIVE

// QKTrackGroup

#define GROUP_NATIVE(name) Java_com_morvane_qkedit_QKTrackGroup_##name

JNIEXPORT jstring JNICALL GROUP_NATIVE(nGroupID)(JNIEnv* env, jclass, jlong group) {
    return guarded<jstring>(nullptr, [&]() -> jstring {
        // Only this group native takes the group's own handle; the ones that follow find the group
        // by owner, kind and id on each call.
        QKDNTrackGroup* g = objectOf<QKDNTrackGroup>(group);
        return g ? newString(env, g->uuid()) : nullptr;
    });
}

JNIEXPORT jlong JNICALL GROUP_NATIVE(nGetNativeGroup)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId) {
    // handleOf is itself the body, so it is also called when no group was found, with a null
    // pointer.
    return guarded<jlong>(0, [&] { return withGroup(env, owner, kind, groupId, handleOf<QKDNTrackGroup>); });
}

JNIEXPORT jboolean JNICALL GROUP_NATIVE(nAddTrack)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                   jstring trackId, jdouble time) {
    return guarded<jboolean>(false, [&]() -> jboolean {
        GroupAndTrack found = groupAndTrack(env, owner, kind, groupId, trackId);
        // The lookup has already found the track, so the overload that takes a pointer is used.
        // False covers a missing group or track as well as a refusal by addTrack.
        return found.ok() && found.group->addTrack(found.track, time);
    });
}

JNIEXPORT jboolean JNICALL GROUP_NATIVE(nRemoveTrack)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                      jstring trackId) {
    return guarded<jboolean>(false, [&] {
        return withGroupTrackId<jboolean>(env, owner, kind, groupId, trackId, false,
                                          [](QKDNTrackGroup* g, const std::string& id) -> jboolean {
                                              // This takes the track out of the lane only. The
                                              // composite still owns it, so it lives on and can be
                                              // added to a group again; deleting it takes
                                              // nDeleteTrack.
                                              return g->removeTrack(id);
                                          });
    });
}

JNIEXPORT void JNICALL GROUP_NATIVE(nClearTracks)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId) {
    guardedVoid([&] {
        withGroup(env, owner, kind, groupId, [](QKDNTrackGroup* g) {
            // The group merely refers to its tracks, so emptying the lane does not free them: they
            // stay with the composite until they are deleted there.
            if (g) g->clearTracks();
        });
    });
}

JNIEXPORT jlong JNICALL GROUP_NATIVE(nFindNextTrack)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                     jstring trackId) {
    return guarded<jlong>(0, [&]() -> jlong {
        GroupAndTrack found = groupAndTrack(env, owner, kind, groupId, trackId);
        // Group and track must both have been found, so an unknown track id gives 0 without asking
        // the group.
        return found.ok() ? handleOf(found.group->findNextTrack(found.trackId)) : 0;
    });
}

JNIEXPORT jlong JNICALL GROUP_NATIVE(nFindPreviousTrack)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring groupId, jstring trackId) {
    return guarded<jlong>(0, [&] {
        return withGroupTrackId<jlong>(env, owner, kind, groupId, trackId, 0,
                                       [](QKDNTrackGroup* g, const std::string& id) {
                                           // No track lookup comes first here, unlike in
                                           // nFindNextTrack: what happens with an unknown id is
                                           // decided by findPreviousTrack.
                                           return handleOf(g->findPreviousTrack(id));
                                       });
    });
}

JNIEXPORT jlong JNICALL GROUP_NATIVE(nTrack)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                             jstring trackId) {
    return guarded<jlong>(0, [&] {
        return withGroupTrackId<jlong>(env, owner, kind, groupId, trackId, 0,
                                       [](QKDNTrackGroup* g, const std::string& id) {
                                           return handleOf(g->track(id));
                                       });
    });
}

JNIEXPORT jlong JNICALL GROUP_NATIVE(nSplitTrack)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                  jstring trackId, jdouble time) {
    return guarded<jlong>(0, [&] {
        return withGroupTrackId<jlong>(env, owner, kind, groupId, trackId, 0,
                                       [&](QKDNTrackGroup* g, const std::string& id) {
                                           // The handle is that of the new second part. splitTrack
                                           // gives null when there is none, so Java must test the
                                           // answer before using it.
                                           return handleOf(g->splitTrack(id, time));
                                       });
    });
}

JNIEXPORT jdouble JNICALL GROUP_NATIVE(nMediaTrackSpeed)(JNIEnv* env, jclass, jlong owner, jint kind,
                                                         jstring groupId, jstring trackId) {
    return guarded<jdouble>(0.0, [&]() -> jdouble {
        GroupAndTrack found = groupAndTrack(env, owner, kind, groupId, trackId);
        // mediaGate is called only with a track that was found. Where it gives null there is no
        // speed to read and the answer is 0, so callers must not divide by it untested.
        QKDNMediaTrack* media = found.ok() ? mediaGate(found.track) : nullptr;
        return media ? media->speed() : 0.0;
    });
}

JNIEXPORT jlongArray JNICALL GROUP_NATIVE(nTracks)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId) {
    return guarded<jlongArray>(nullptr, [&] {
        return withGroup(env, owner, kind, groupId, [&](QKDNTrackGroup* g) -> jlongArray {
            // The array is in group order. Null means that the group was not found, while an empty
            // lane still goes through newHandleArray.
            return g ? newHandleArray(env, g->tracks(), true) : nullptr;
        });
    });
}

JNIEXPORT jdouble JNICALL GROUP_NATIVE(nDuration)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                  jboolean excludeAudio) {
    return guarded<jdouble>(0.0, [&] {
        // The answer is the latest end in the lane and not a sum of lengths. With a clip shown
        // from 2 s for 3 s and a sound that ends at 8 s, it is 8, or 5 when audio is left out.
        return withGroup(env, owner, kind, groupId,
                         [&](QKDNTrackGroup* g) -> jdouble { return g ? g->duration(excludeAudio) : 0.0; });
    });
}

JNIEXPORT void JNICALL GROUP_NATIVE(nArrangeTracks)(JNIEnv* env, jclass, jlong owner, jint kind, jstring groupId,
                                                    jboolean withTransitions) {
    guardedVoid([&] {
        withGroup(env, owner, kind, groupId, [&](QKDNTrackGroup* g) {
            if (g) g->arrangeTracks(withTransitions);
        });
    });
}

#undef GROUP_NATIVE

// QKResource

#define RESOURCE_NATIVE(name) Java_com_morvane_qkedit_QKResource_##name

JNIEXPORT jlong JNICALL RESOURCE_NATIVE(nCreate)(JNIEnv* env, jclass, jstring path, jint type) {
    return guarded<jlong>(0, [&]() -> jlong {
        if (!path) return 0;
        JString text(env, path);
        if (!text.ok()) return 0;
        // A handle is given even when the resource is not valid, so Java has to ask nIsValid. The
        // natives that create media tracks make that test again before they use a resource.
        return ownedHandle(new QKDNResource(static_cast<QKDNResourceType>(type), text.str()));
    });
}

JNIEXPORT jlong JNICALL RESOURCE_NATIVE(nCreateWithComposite)(JNIEnv* env, jclass, jlong edit, jstring compositeId) {
    return guarded<jlong>(0, [&]() -> jlong {
        QKDNComposite* c = subComposite(env, edit, compositeId);
        // What Java owns is the new resource object, to be given back through nDelete; the
        // composite was only looked up in the edit.
        return c ? ownedHandle(new QKDNResource(c)) : 0;
    });
}

JNIEXPORT void JNICALL RESOURCE_NATIVE(nDelete)(JNIEnv*, jclass, jlong resource) {
    // The resource is taken back by kind and handle before it is deleted. Java must not use the
    // handle afterwards.
    guardedVoid([&] { delete takeOwned<QKDNResource>(QKLiveKind::Resource, resource); });
}

// The body reads a live resource; the fallback otherwise.
template <class R, class F>
R withResource(jlong handle, R fallback, F body) {
    // resourceOf runs inside the finder, so the getters below receive a reference and need no null
    // test.
    return withFound<R>(fallback, [&] { return resourceOf(handle); }, body);
}

JNIEXPORT jboolean JNICALL RESOURCE_NATIVE(nIsValid)(JNIEnv*, jclass, jlong resource) {
    // False stands for a resource that is not valid and for a handle without a live resource
    // alike.
    return withResource<jboolean>(resource, false, [](QKDNResource& r) { return r.isValid(); });
}

JNIEXPORT jint JNICALL RESOURCE_NATIVE(nResourceType)(JNIEnv*, jclass, jlong resource) {
    return withResource<jint>(resource, 0, [](QKDNResource& r) { return static_cast<jint>(r.resourceType()); });
}

JNIEXPORT jstring JNICALL RESOURCE_NATIVE(nResourcePath)(JNIEnv* env, jclass, jlong resource) {
    return withResource<jstring>(resource, nullptr,
                                 [&](QKDNResource& r) { return newString(env, r.resourcePath()); });
}

JNIEXPORT jstring JNICALL RESOURCE_NATIVE(nPackageUUid)(JNIEnv* env, jclass, jlong resource) {
    return withResource<jstring>(resource, nullptr,
                                 [&](QKDNResource& r) { return newString(env, r.packageUUid()); });
}

JNIEXPORT jstring JNICALL RESOURCE_NATIVE(nDescription)(JNIEnv* env, jclass, jlong resource) {
    return withResource<jstring>(resource, nullptr,
                                 [&](QKDNResource& r) { return newString(env, r.description()); });
}

JNIEXPORT jstring JNICALL RESOURCE_NATIVE(nCompositeId)(JNIEnv* env, jclass, jlong resource) {
    return withResource<jstring>(resource, nullptr,
                                 [&](QKDNResource& r) { return newString(env, r.compositeId()); });
}

JNIEXPORT jintArray JNICALL RESOURCE_NATIVE(nSize)(JNIEnv* env, jclass, jlong resource) {
    // A handle without a resource gives null and not a size of 0 by 0.
    return withResource<jintArray>(resource, nullptr,
                                   [&](QKDNResource& r) { return newSizeArray(env, r.width(), r.height()); });
}

JNIEXPORT jdouble JNICALL RESOURCE_NATIVE(nDuration)(JNIEnv*, jclass, jlong resource) {
    return withResource<jdouble>(resource, 0.0, [](QKDNResource& r) { return r.duration(); });
}

JNIEXPORT jint JNICALL RESOURCE_NATIVE(nFileType)(JNIEnv*, jclass, jlong resource) {
    return withResource<jint>(resource, 0, [](QKDNResource& r) { return r.fileType(); });
}

JNIEXPORT jdouble JNICALL RESOURCE_NATIVE(nSampleRate)(JNIEnv*, jclass, jlong resource) {
    return withResource<jdouble>(resource, 0.0, [](QKDNResource& r) { return r.sampleRate(); });
}

JNIEXPORT jint JNICALL RESOURCE_NATIVE(nChannels)(JNIEnv*, jclass, jlong resource) {
    return withResource<jint>(resource, 0, [](QKDNResource& r) { return r.channels(); });
}

JNIEXPORT jint JNICALL RESOURCE_NATIVE(nTextureId)(JNIEnv*, jclass, jlong resource) {
    return withResource<jint>(resource, 0, [](QKDNResource& r) { return static_cast<jint>(r.textureId()); });
}

JNIEXPORT void JNICALL RESOURCE_NATIVE(nSetField)(JNIEnv* env, jclass, jlong resource, jstring key, jstring value) {
    // Goes through guardedVoid and not withResource, because setField tests the object itself,
    // together with the two strings.
    guardedVoid([&] { setField(env, resourceOf(resource), key, value); });
}

JNIEXPORT jstring JNICALL RESOURCE_NATIVE(nGetField)(JNIEnv* env, jclass, jlong resource, jstring key) {
    return guarded<jstring>(nullptr, [&] { return getField(env, resourceOf(resource), key); });
}

JNIEXPORT void JNICALL RESOURCE_NATIVE(nGetFields)(JNIEnv* env, jclass, jlong resource, jobject map) {
    guardedVoid([&] { getFields(env, resourceOf(resource), map); });
}

JNIEXPORT void JNICALL RESOURCE_NATIVE(nClearFields)(JNIEnv*, jclass, jlong resource) {
    guardedVoid([&] {
        // Drops all the user fields in one call; nRemoveField takes a single key.
        if (QKDNResource* r = resourceOf(resource)) r->clearFields();
    });
}

JNIEXPORT void JNICALL RESOURCE_NATIVE(nRemoveField)(JNIEnv* env, jclass, jlong resource, jstring key) {
    guardedVoid([&] { removeField(env, resourceOf(resource), key); });
}

#undef RESOURCE_NATIVE

// QKBaseImpl

#define BASE_NATIVE(name) Java_com_morvane_qkedit_QKBaseImpl_##name

JNIEXPORT void JNICALL BASE_NATIVE(nSetField)(JNIEnv* env, jclass, jlong object, jstring key, jstring value) {
    // The user fields belong to the common base QKDNNoneCopyable, from which tracks and groups
    // derive, so one set of natives serves them all. Only resources have their own set.
    guardedVoid([&] { setField(env, objectOf<QKDNNoneCopyable>(object), key, value); });
}

JNIEXPORT jstring JNICALL BASE_NATIVE(nGetField)(JNIEnv* env, jclass, jlong object, jstring key) {
    return guarded<jstring>(nullptr, [&] { return getField(env, objectOf<QKDNNoneCopyable>(object), key); });
}

JNIEXPORT void JNICALL BASE_NATIVE(nGetFields)(JNIEnv* env, jclass, jlong object, jobject map) {
    // As with resources, the fields are written into the caller's map, which stays untouched when
    // the object is missing.
    guardedVoid([&] { getFields(env, objectOf<QKDNNoneCopyable>(object), map); });
}

JNIEXPORT void JNICALL BASE_NATIVE(nClearFields)(JNIEnv*, jclass, jlong object) {
    guardedVoid([&] {
        // clearFields is called through the base, so the concrete type of the object does not
        // matter here.
        if (QKDNNoneCopyable* o = objectOf<QKDNNoneCopyable>(object)) o->clearFields();
    });
}

JNIEXPORT void JNICALL BASE_NATIVE(nRemoveField)(JNIEnv* env, jclass, jlong object, jstring key) {
    guardedVoid([&] { removeField(env, objectOf<QKDNNoneCopyable>(object), key); });
}

#undef BASE_NATIVE
