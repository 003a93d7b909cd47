/*
 * Base of the resource packages and the factory that turns a resource description into a package.
 * createPackageFromResource rejects an invalid resource, picks the concrete class by resource
 * type, then copies the settings and fields of the description into the new package's own resource
 * data. Each package carries a QKDNResource as a member, and resource() hands it out after
 * refreshing its validity.
 */
#include "Edit/QKPackage.h"

#include "Edit/QKAnimationPackage.h"
#include "Edit/QKAudioFilePackage.h"
#include "Edit/QKCompositePackage.h"
#include "Edit/QKEditManagerInternal.h"
#include "Edit/QKFilterPackage.h"
#include "Edit/QKFontFilePackage.h"
#include "Edit/QKMediaFilePackage.h"
#include "Edit/QKStickerPackage.h"
#include "Edit/QKTextAnimationPackage.h"
#include "Edit/QKTextBubblePackage.h"
#include "Edit/QKTextStylePackage.h"
#include "Edit/QKTexturePackage.h"
#include "Edit/QKTrackAnimationPackage.h"
#include "Edit/QKTransitionPackage.h"
#include "Edit/QKVideoEffectPackage.h"

namespace QKEdit {

QKPackage::QKPackage(QKDNResourceType type) {
    mResource.mData->setResourceType(type);
}

QKPackage::~QKPackage() = default;

// The base answer is false, so a package counts as valid only where a derived class says so.
bool QKPackage::isValid() const {
    return false;
}

QKDNResourceData* QKPackage::resourceData() const {
    return mResource.mData;
}

QKDNResource* QKPackage::resource() {
    // Validity is stored at the moment of the call, so a pointer obtained earlier shows the state
    // of the latest call to this method. The pointer refers to a member and dies with the package.
    mResource.mValid = isValid();
    return &mResource;
}

// The result is allocated with new and belongs to the caller. Null comes back for an invalid
// resource or a type without a case below. The manager may be null and is used only for
// composites.
QKPackage* QKPackage::createPackageFromResource(const QKDNResource& resource, QKEditManagerInternal* manager) {
    if (!resource.isValid()) {
        return nullptr;
    }
    const std::string path = resource.resourcePath();
    QKPackage* package = nullptr;
    switch (resource.resourceType()) {
        case QKDNResourceTypeTexture:
            package =
                new QKTexturePackage(resource.textureId(), resource.width(), resource.height(), resource.flip());
            break;
        // Without a manager the id cannot be looked up, so the package is built on a null
        // composite.
        case QKDNResourceTypeComposite:
            package = new QKCompositePackage(manager ? manager->composite(resource.compositeId()) : nullptr);
            break;
        case QKDNResourceTypeAudioFile:
            package = new QKAudioFilePackage(path);
            break;
        case QKDNResourceTypeMediaFile:
            // A resource that brings a video sequence delegate needs the constructor that takes
            // it; the path is passed in both cases.
            if (resource.videoSequenceDelegate()) {
                package = new QKMediaFilePackage(path, resource.videoSequenceDelegate());
            } else {
                package = new QKMediaFilePackage(path);
            }
            break;
        case QKDNResourceTypeSticker:
            package = new QKStickerPackage(path);
            break;
        case QKDNResourceTypeTextStyle:
            package = new QKTextStylePackage(path);
            break;
        case QKDNResourceTypeTextBubble:
            package = new QKTextBubblePackage(path);
            break;
        case QKDNResourceTypeTextAnimation:
            package = new QKTextAnimationPackage(path);
            break;
        case QKDNResourceTypeFilter:
            package = new QKFilterPackage(path);
            break;
        case QKDNResourceTypeTransition:
            package = new QKTransitionPackage(path);
            break;
        case QKDNResourceTypeAnimation:
            package = new QKAnimationPackage(path);
            break;
        case QKDNResourceTypeVideoEffect:
            package = new QKVideoEffectPackage(path);
            break;
        case QKDNResourceTypeTrackAnimation:
            package = new QKTrackAnimationPackage(path);
            break;
        case QKDNResourceTypeFontFile:
            package = new QKFontFilePackage(path);
            break;
        default:
            // Returning here keeps a null package from reaching the dereference after the switch.
            return nullptr;
    }
    QKDNResourceData* data = package->resourceData();
    data->setApplyResourceSettings(resource.applyResourceSettings());
    // This assignment comes after construction, so it replaces the fields the constructor may have
    // set with those of the given resource.
    data->fields() = resource.mData->fields();
    return package;
}

}  // namespace QKEdit
