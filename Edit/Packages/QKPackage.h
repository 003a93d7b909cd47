// The loaded form of a resource: an object of the class that belongs to the
// resource type, which examines the input once and then answers what tracks
// and effects need of it. Every package embeds a resource of its own whose
// record holds what the examination found.
#pragma once

#include "QKDNResource.h"
#include "QKDNResourceData.h"
#include "QKDNResourceType.h"
#include "QKJsonTypes.h"

namespace QKEdit {

class QKEditServices;

class QKPackage {
public:
    explicit QKPackage(QKDNResourceType type);
    virtual ~QKPackage();
    QKPackage(const QKPackage&) = delete;
    QKPackage& operator=(const QKPackage&) = delete;

    virtual bool isValid() const;

    QKDNResourceData* resourceData() const;
    // The embedded resource, its validity refreshed from isValid().
    QKDNResource* resource();

    // A new package owned by the caller, or null for an invalid resource or
    // a type outside 1 to 14. The manager is asked only for composites.
    // Defined with the edit (Model/QKPackageFactory.cpp), which knows
    // every package.
    static QKPackage* createPackageFromResource(const QKDNResource& resource, QKEditServices* manager);

    // The resource entry of the edit document, without "link_id".
    void toJson(QKJsonWriter& writer);
    // The resource an entry describes; a media file that cannot be found
    // again becomes a texture on the default picture (logged).
    static QKDNResource createResourceFromJson(const rapidjson::Value& entry, QKEditServices* manager);

private:
    QKDNResource mResource;
};

}  // namespace QKEdit
