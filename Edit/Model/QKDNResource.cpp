/*
 * Describes one input of an edit, such as a file, a folder package, a texture or a composite. Each
 * constructor lets a matching package class examine the source, copies the data it found into
 * mData and records in mValid whether it was accepted. The package is then dropped, so the getters
 * read the copy and never go back to the source. Each object owns its data alone and is listed in
 * QKLiveObjects from construction to destruction.
 */
#include "QKDNResource.h"

#include <memory>

#include "Edit/Packages/QKAudioFilePackage.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Packages/QKCompositePackage.h"
#include "Edit/Packages/QKConfigBasedPackage.h"
#include "Edit/Packages/QKFontFilePackage.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "Edit/Packages/QKTexturePackage.h"
#include "QKDNResourceData.h"
#include "Edit/Base/QKLiveObjects.h"

namespace QKEdit {

namespace {

// The validity of a resource examined by a plain folder package.
bool folderResourceValid(QKDNResourceType type, const QKConfigBasedPackage& package) {
    // A negative module number rejects the type. Otherwise the folder must be valid in itself and
    // also hold the module that the type asks for, so a good package of another kind is still
    // refused.
    const int module = QKConfigBasedPackage::moduleTypeOf(type);
    return module >= 0 && package.isValid() && package.moduleType() == module;
}

}  // namespace

QKDNResource::QKDNResource() : mData(new QKDNResourceData) {
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

QKDNResource::QKDNResource(QKDNResourceType type, const std::string& path) : mData(new QKDNResourceData) {
    // Lives only as long as this constructor. Its data is copied whether or not it is valid, so a
    // refused resource still carries what the package recorded.
    std::unique_ptr<QKPackage> package;
    switch (type) {
        // A composite cannot be examined through a path, so no package is made. Returning here
        // avoids the copy below, which would dereference the null package, and therefore needs its
        // own registration.
        case QKDNResourceTypeComposite:
            QKLiveObjects::add(QKLiveKind::Resource, this);
            return;
        case QKDNResourceTypeAudioFile:
            package.reset(new QKAudioFilePackage(path));
            mValid = package->isValid();
            break;
        case QKDNResourceTypeMediaFile:
            package.reset(new QKMediaFilePackage(path));
            mValid = package->isValid();
            break;
        case QKDNResourceTypeFontFile:
            package.reset(new QKFontFilePackage(path));
            mValid = package->isValid();
            break;
        default: {
            // The derived pointer is kept beside the owning one because folderResourceValid()
            // needs the module type, which is asked of QKConfigBasedPackage.
            auto* folder = new QKConfigBasedPackage(type, path);
            package.reset(folder);
            mValid = folderResourceValid(type, *folder);
            break;
        }
    }
    *mData = *package->resourceData();
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

QKDNResource::QKDNResource(unsigned int textureId, int width, int height, bool flip)
    : mData(new QKDNResourceData) {
    QKTexturePackage package(textureId, width, height, flip);
    *mData = *package.resourceData();
    // A texture is accepted without asking the package, unlike the other sources.
    mValid = true;
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

QKDNResource::QKDNResource(QKDNComposite* composite) : mData(new QKDNResourceData) {
    // The cast gives null if the composite is null or of another class; the package receives both
    // pointers and decides on validity.
    QKCompositePackage package(dynamic_cast<QKCompositeImpl*>(composite), composite);
    *mData = *package.resourceData();
    mValid = package.isValid();
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

QKDNResource::QKDNResource(const std::string& path, QKDNVideoSequenceDelegate* delegate)
    : mData(new QKDNResourceData) {
    QKMediaFilePackage package(path, delegate);
    *mData = *package.resourceData();
    mValid = package.isValid();
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

// The data is duplicated, so a field set on the copy does not show in the original. The resource
// table of an edit relies on this when it files its own copy.
QKDNResource::QKDNResource(const QKDNResource& other)
    : mValid(other.mValid), mData(new QKDNResourceData(*other.mData)) {
    QKLiveObjects::add(QKLiveKind::Resource, this);
}

QKDNResource& QKDNResource::operator=(const QKDNResource& other) {
    if (this != &other) {
        // The existing data object is overwritten rather than replaced, and the entry in
        // QKLiveObjects stays right because the address is the same.
        mValid = other.mValid;
        *mData = *other.mData;
    }
    return *this;
}

QKDNResource::~QKDNResource() {
    QKLiveObjects::remove(QKLiveKind::Resource, this);
    delete mData;
}

bool QKDNResource::applyResourceSettings() const {
    return mData->applyResourceSettings();
}

void QKDNResource::setApplyResourceSettings(bool apply) {
    mData->setApplyResourceSettings(apply);
}

int QKDNResource::width() const {
    return mData->width();
}

int QKDNResource::height() const {
    return mData->height();
}

double QKDNResource::duration() const {
    return mData->duration();
}

int QKDNResource::fileType() const {
    return mData->fileType();
}

std::string QKDNResource::resourcePath() const {
    return mData->resourcePath();
}

std::string QKDNResource::packageUUid() const {
    return mData->packageUUid();
}

std::string QKDNResource::description() const {
    return mData->description();
}

QKDNResourceType QKDNResource::resourceType() const {
    return mData->resourceType();
}

unsigned int QKDNResource::textureId() const {
    return mData->textureId();
}

bool QKDNResource::flip() const {
    return mData->flip();
}

double QKDNResource::sampleRate() const {
    return mData->sampleRate();
}

int QKDNResource::channels() const {
    return mData->channels();
}

std::string QKDNResource::compositeId() const {
    return mData->compositeId();
}

QKDNVideoSequenceDelegate* QKDNResource::videoSequenceDelegate() const {
    return mData->videoSequenceDelegate();
}

// Hands out the map itself, so changes made through the reference change this resource.
std::map<std::string, std::string>& QKDNResource::fields() {
    return mData->fields();
}

std::string QKDNResource::getField(const std::string& key) const {
    // Looks up with find() so that reading never adds a key. A missing key and a key with an empty
    // value both give an empty string.
    auto it = mData->fields().find(key);
    return it == mData->fields().end() ? std::string() : it->second;
}

void QKDNResource::setField(const std::string& key, const std::string& value) {
    mData->fields()[key] = value;
}

// Removing a key that is not there does nothing.
void QKDNResource::removeField(const std::string& key) {
    mData->fields().erase(key);
}

void QKDNResource::clearFields() {
    mData->fields().clear();
}

}  // namespace QKEdit
