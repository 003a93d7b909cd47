/*
 * Passes the public calls of one edit on to a QKEditManagerInternal, which the constructor creates
 * and the destructor deletes. The pointer to it is the only state used here, so ranges, defaults
 * and failures are decided on the other side. What little work is done here is converting types,
 * namely colours, the GL context and the optional draw lock. A frame takes two steps:
 * setCurrentFrame(), setCurrentTime() or stepForward() stores a position, and a later draw()
 * renders it. Loading a document or resetting the size rebuilds the render side, so pointers to
 * composites obtained earlier end there.
 */
#include "QKDNEditManager.h"

#include "Base/Color.h"
#include "Base/RenderSemaphore.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Base/QKValueConvert.h"

namespace QKEdit {

// The options are copied, so later changes to the caller's object have no effect; use options() to
// reach the copy in use. While the internal object is being built, mInternal has no value yet, so
// nothing run from its constructor may call back into this object.
QKDNEditManager::QKDNEditManager(const QKDNOptions& options, bool outputOrientation, unsigned int outputTexture,
                                 int outputFramebuffer)
    : mInternal(new QKEditManagerInternal(this, options, outputOrientation, outputTexture, outputFramebuffer)) {}

// A text that does not parse to a JSON object does not fail the construction: the result is an
// empty edit built from the options alone.
QKDNEditManager::QKDNEditManager(const QKDNOptions& options, const std::string& json, bool outputOrientation,
                                 unsigned int outputTexture, int outputFramebuffer)
    : mInternal(
          new QKEditManagerInternal(this, options, json, outputOrientation, outputTexture, outputFramebuffer)) {}

// Deleting the internal object also runs the tasks still queued and deletes the sub-composites, so
// pointers from createComposite() end with this object.
QKDNEditManager::~QKDNEditManager() {
    delete mInternal;
}

QKDNEditManager* QKDNEditManager::editManager() {
    return this;
}

int QKDNEditManager::width() const {
    return mInternal->width();
}

int QKDNEditManager::height() const {
    return mInternal->height();
}

int QKDNEditManager::fps() const {
    return mInternal->fps();
}

long QKDNEditManager::frames() const {
    return mInternal->frames();
}

double QKDNEditManager::duration() const {
    return mInternal->duration();
}

double QKDNEditManager::contentMaxTime(bool excludeAudio) {
    return mInternal->contentMaxTime(excludeAudio);
}

std::string QKDNEditManager::uuid() const {
    return mInternal->uuid();
}

QKDNTrackGroup* QKDNEditManager::addGroupAtIndex(int index) {
    return mInternal->addGroupAtIndex(index);
}

QKDNTrackGroup* QKDNEditManager::group(const std::string& id) {
    return mInternal->group(id);
}

QKDNTrackGroup* QKDNEditManager::groupAtIndex(int index) {
    return mInternal->groupAtIndex(index);
}

void QKDNEditManager::moveGroupTo(const std::string& id, int index) {
    mInternal->moveGroupTo(id, index);
}

void QKDNEditManager::deleteGroup(const std::string& id) {
    mInternal->deleteGroup(id);
}

const std::vector<QKDNTrackGroup*>& QKDNEditManager::groups() const {
    return mInternal->groups();
}

void QKDNEditManager::setDurationInFrame(long frames) {
    mInternal->setDurationInFrame(frames);
}

void QKDNEditManager::setDuration(double seconds) {
    mInternal->setDuration(seconds);
}

// The time is turned into a frame with the fps in the options, then limited to the frames that
// exist.
void QKDNEditManager::setCurrentTime(double seconds) {
    mInternal->setCurrentTime(seconds);
}

void QKDNEditManager::setCurrentFrame(long frame) {
    mInternal->setCurrentFrame(frame);
}

bool QKDNEditManager::isComeToEnd() {
    return mInternal->isComeToEnd();
}

// On the last frame this changes nothing, because the new position is limited to frames() - 1.
void QKDNEditManager::stepForward() {
    mInternal->stepForward();
}

long QKDNEditManager::currentFrame() {
    return mInternal->currentFrame();
}

// Queued tasks, such as the deletion of composites, run inside this call on the calling thread
// before anything is rendered.
void QKDNEditManager::draw() {
    mInternal->draw();
}

unsigned int QKDNEditManager::outputTexture() {
    return mInternal->outputTexture();
}

QKDNMediaTrack* QKDNEditManager::createMediaTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return mInternal->createMediaTrack(resource, error);
}

QKDNMediaTrack* QKDNEditManager::createMediaTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    return mInternal->createMediaTrack(resource, duration, error);
}

QKDNStickerTrack* QKDNEditManager::createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return mInternal->createStickerTrack(resource, error);
}

QKDNStickerTrack* QKDNEditManager::createStickerTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    return mInternal->createStickerTrack(resource, duration, error);
}

QKDNTextTrack* QKDNEditManager::createTextTrack(double duration, QKDN_ERROR_CODE* error) {
    return mInternal->createTextTrack(duration, error);
}

QKDNAudioTrack* QKDNEditManager::createAudioTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    return mInternal->createAudioTrack(resource, error);
}

QKDNAudioTrack* QKDNEditManager::createAudioTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) {
    return mInternal->createAudioTrack(resource, duration, error);
}

void QKDNEditManager::deleteTrack(const std::string& id) {
    mInternal->deleteTrack(id);
}

QKDNTrack* QKDNEditManager::cloneTrack(const std::string& id) {
    return mInternal->cloneTrack(id);
}

QKDNTrack* QKDNEditManager::cloneTrack(QKDNTrack* source) {
    return mInternal->cloneTrack(source);
}

QKDNTrack* QKDNEditManager::track(const std::string& id) {
    return mInternal->track(id);
}

std::map<std::string, QKDNTrack*>& QKDNEditManager::tracks() {
    return mInternal->tracks();
}

QKDNTrack* QKDNEditManager::hitTest(float x, float y) {
    return mInternal->hitTest(x, y);
}

QKDNTrack* QKDNEditManager::hitTest(float x, float y, QKDNTrackType type) {
    return mInternal->hitTest(x, y, type);
}

std::vector<QKDNTrack*> QKDNEditManager::hitTestEx(float x, float y) {
    return mInternal->hitTestEx(x, y);
}

std::vector<QKDNTrack*> QKDNEditManager::hitTestEx(float x, float y, QKDNTrackType type) {
    return mInternal->hitTestEx(x, y, type);
}

// Created on the first call. The result is null while audio is disabled in the options and no
// manager exists yet.
QKDNAudioManager* QKDNEditManager::audioManager() {
    return mInternal->audioManager();
}

void QKDNEditManager::setBackgroundColor(const QKDNColor& color) {
    mInternal->setBackgroundColor(toCore(color));
}

void QKDNEditManager::setBackgroundColor(const std::string& color) {
    mInternal->setBackgroundColor(Orvanta::Core::Color(color));
}

// Returns an empty string if the written JSON is not complete.
std::string QKDNEditManager::toJson() {
    return mInternal->toJson();
}

// On false the current edit is untouched. On true the old content has been torn down first, so
// composites held by the caller are gone and must be looked up again by id.
bool QKDNEditManager::loadFromJson(const std::string& json) {
    return mInternal->loadFromJson(json);
}

// Works by saving the edit and loading it again at the new size, with the same effect on held
// pointers as a load. Without force it returns false when the options already hold this size,
// which is also the case after options().setSize() with the same numbers.
bool QKDNEditManager::resetEditSize(int width, int height, bool force) {
    return mInternal->resetEditSize(width, height, force);
}

// This is the live object, not a copy. The fps is read again on each use, but the render takes its
// size, font and cache settings only when it is built.
QKDNOptions& QKDNEditManager::options() {
    return mInternal->options();
}

void QKDNEditManager::beginReadContent() {
    mInternal->beginReadContent();
}

void QKDNEditManager::endReadContent() {
    mInternal->endReadContent();
}

// The lock belongs to the current render and is null when there is none; waiting is then skipped.
// Each wait needs a matching signalDrawLock(), with no load in between, since the lock is looked
// up anew on each call.
void QKDNEditManager::waitDrawLock() {
    if (Orvanta::Core::Semaphore* lock = mInternal->drawLock()) {
        lock->wait();
    }
}

void QKDNEditManager::signalDrawLock() {
    if (Orvanta::Core::Semaphore* lock = mInternal->drawLock()) {
        lock->signal(1);
    }
}

void QKDNEditManager::setOutputTexture(unsigned int texture) {
    mInternal->setOutputTexture(texture);
}

void QKDNEditManager::setDrawToTextureFirst(bool first) {
    mInternal->setDrawToTextureFirst(first);
}

// The cast from void* checks nothing, so the pointer must have been an Orvanta::Core::GLContext*
// when it was converted.
void QKDNEditManager::setGLContext(void* context) {
    mInternal->setGLContext(static_cast<Orvanta::Core::GLContext*>(context));
}

void* QKDNEditManager::getGLContext() {
    return mInternal->getGLContext();
}

bool QKDNEditManager::exportVideo(const std::string& path, float bitrateControl) {
    return mInternal->exportVideo(path, bitrateControl);
}

void QKDNEditManager::setExportVideoCallback(QKDNExportVideoCallback callback) {
    mInternal->setExportVideoCallback(std::move(callback));
}

// Returns null and sets error to -1 if a side is outside 1..kMaxSize. On success error is not
// written, so test the pointer.
QKDNComposite* QKDNEditManager::createComposite(int width, int height, long frames, QKDN_ERROR_CODE* error) {
    return mInternal->createComposite(width, height, frames, error);
}

// There is no size to check here, and error is never written.
QKDNComposite* QKDNEditManager::createComposite(long frames, QKDN_ERROR_CODE* error) {
    return mInternal->createComposite(frames, error);
}

QKDNComposite* QKDNEditManager::composite(const std::string& id) {
    return mInternal->composite(id);
}

// A composite still shown by a clip is kept. Otherwise its id is unknown at once, while the object
// itself lives until the next draw() or teardown.
void QKDNEditManager::deleteComposite(const std::string& id) {
    mInternal->deleteComposite(id);
}

}  // namespace QKEdit
