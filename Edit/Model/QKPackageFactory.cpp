// The packages of every resource type, and the resources the edit document
// describes; here, above the packages, since it knows each of them and asks
// the edit for its composites.
#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "Edit/Packages/QKAnimationPackage.h"
#include "Edit/Packages/QKAudioFilePackage.h"
#include "Edit/Packages/QKCompositePackage.h"
#include "Edit/Packages/QKFilterPackage.h"
#include "Edit/Packages/QKFontFilePackage.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Packages/QKStickerPackage.h"
#include "Edit/Packages/QKTextAnimationPackage.h"
#include "Edit/Packages/QKTextBubblePackage.h"
#include "Edit/Packages/QKTextStylePackage.h"
#include "Edit/Packages/QKTexturePackage.h"
#include "Edit/Packages/QKTrackAnimationPackage.h"
#include "Edit/Packages/QKTransitionPackage.h"
#include "Edit/Packages/QKVideoEffectPackage.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "QKUtilTools.h"

namespace QKEdit {

// Builds the package that matches the resource's type, then copies the resource's settings into
// the package's own data. The result is null for an invalid resource or a type without a package.
// No pointer to the package is kept here, so it is the caller's to manage.
QKPackage* QKPackage::createPackageFromResource(const QKDNResource& resource, QKEditServices* manager) {
    if (!resource.isValid()) {
        return nullptr;
    }
    const std::string path = resource.resourcePath();
    QKPackage* package = nullptr;
    switch (resource.resourceType()) {
        case QKDNResourceTypeTexture:
            package = new QKTexturePackage(resource.textureId(), resource.width(), resource.height(),
                                           resource.flip());
            break;
        case QKDNResourceTypeComposite: {
            // The composite is looked up by id in the edit, so the package refers to the one filed
            // there; without a manager the pointer is null.
            QKCompositeImpl* composite = manager ? manager->composite(resource.compositeId()) : nullptr;
            package = new QKCompositePackage(composite, composite);
            break;
        }
        case QKDNResourceTypeAudioFile:
            package = new QKAudioFilePackage(path);
            break;
        case QKDNResourceTypeMediaFile:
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
        // Returning here keeps a null package from reaching the shared steps below, which use it
        // without a test.
        default:
            return nullptr;
    }
    QKDNResourceData* data = package->resourceData();
    data->setApplyResourceSettings(resource.applyResourceSettings());
    data->fields() = resource.mData->fields();
    // The texture package was made from id, size and flip alone, so a path has to be passed on
    // separately.
    if (resource.resourceType() == QKDNResourceTypeTexture && !path.empty()) {
        // A stand-in for a missing media file keeps the file for saving.
        data->setResourcePath(path);
    }
    return package;
}

// Reads a resource from its document entry: a composite by id, a texture by its id and size, other
// types by path. Members that are absent or of the wrong kind count as 0, false or not given, and
// an entry that is no object yields a default resource. Composites must be filed in the edit
// before entries that name them are read.
QKDNResource QKPackage::createResourceFromJson(const rapidjson::Value& entry, QKEditServices* manager) {
    QKDNResource result;
    if (!entry.IsObject()) {
        return result;
    }
    // Takes whole numbers in the int range only: 1.5, "3" or a missing member gives 0.
    auto integer = [&entry](const char* name) {
        auto it = entry.FindMember(name);
        return it != entry.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
    };
    // Leaves out untouched when it returns false, so path stays empty for an entry without one.
    // The explicit length keeps text with embedded zero characters whole.
    auto text = [&entry](const char* name, std::string& out) {
        auto it = entry.FindMember(name);
        if (it == entry.MemberEnd() || !it->value.IsString()) {
            return false;
        }
        out.assign(it->value.GetString(), it->value.GetStringLength());
        return true;
    };
    const int type = integer("type");
    const int width = integer("w");
    const int height = integer("h");
    std::string value;
    std::string path;
    if (type == QKDNResourceTypeComposite) {
        if (text("comp", value)) {
            result = QKDNResource(manager ? static_cast<QKDNComposite*>(manager->composite(value)) : nullptr);
        }
    } else if (type == QKDNResourceTypeTexture) {
        auto flip = entry.FindMember("flip");
        // Only a literal true counts; a number such as 1 leaves the texture unflipped.
        const bool flipped = flip != entry.MemberEnd() && flip->value.IsTrue();
        result = QKDNResource(static_cast<unsigned int>(integer("tex")), width, height, flipped);
    } else if (text("path", path)) {
        // The type number is passed on as it stands; createPackageFromResource answers one it has
        // no package for with null.
        result = QKDNResource(static_cast<QKDNResourceType>(type), path);
    }
    // Covers both an entry without a path and a path that gave no valid resource. The result
    // changes type: a media entry with w 1280 and h 720 becomes a texture resource of that size,
    // for which createPackageFromResource makes a texture package.
    if (!result.isValid() && type == QKDNResourceTypeMediaFile) {
        DNLogWarn("Resource unavailable: type:%d, will replace with internal texture", type);
        Orvanta::Core::GLTexture picture;
        // Without a manager or a render, picture keeps its default values. The default texture is
        // set up before mPictureTexture is copied.
        if (Orvanta::Core::RenderManager* render = manager ? manager->render() : nullptr) {
            render->initDefaultTexture();
            picture = render->mPictureTexture;
        }
        result = QKDNResource(picture.id, width, height, picture.flip);
        // The entry stays with the stand-in: the next save writes the file.
        result.mData->setResourcePath(path);
    }
    // This has to come last, because the branches above assign a whole new result and would drop
    // fields read earlier.
    QKUtilTools::jsonToExtraData(entry, result.fields());
    return result;
}

}  // namespace QKEdit
