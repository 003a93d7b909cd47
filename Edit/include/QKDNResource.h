// One input of an edit, as a plain copyable value: a media, audio or font
// file, a package folder, an application GL texture or a sub-composite.
// Building one from a path examines the input once and keeps what was
// found; the resource holds no files, decoders or GL objects.
#pragma once

#include <map>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNResourceType.h"

namespace QKEdit {

class QKDNComposite;
class QKDNResourceData;
class QKDNVideoSequenceDelegate;
class QKPackage;

class DN_EXPORT QKDNResource {
public:
    // Invalid, type 0.
    QKDNResource();
    // Examines the path with the package class of the type. Type 2 gives
    // the default resource; composites are described by the object.
    QKDNResource(QKDNResourceType type, const std::string& path);
    // Type 1, 3.0 seconds long; always valid.
    QKDNResource(unsigned int textureId, int width, int height, bool flip);
    // Type 2; valid for a composite of this library's edit.
    explicit QKDNResource(QKDNComposite* composite);
    // A video sequence: path is the text of its description; the delegate
    // is borrowed.
    QKDNResource(const std::string& path, QKDNVideoSequenceDelegate* delegate);
    QKDNResource(const QKDNResource& other);
    QKDNResource& operator=(const QKDNResource& other);
    ~QKDNResource();

    // The result of the examination; not recomputed.
    bool isValid() const { return mValid; }

    bool applyResourceSettings() const;
    void setApplyResourceSettings(bool apply);
    int width() const;
    int height() const;
    double duration() const;
    int fileType() const;
    std::string resourcePath() const;
    std::string packageUUid() const;
    std::string description() const;
    QKDNResourceType resourceType() const;
    unsigned int textureId() const;
    bool flip() const;
    double sampleRate() const;
    int channels() const;
    std::string compositeId() const;
    QKDNVideoSequenceDelegate* videoSequenceDelegate() const;

    std::map<std::string, std::string>& fields();
    // "" for an absent key.
    std::string getField(const std::string& key) const;
    void setField(const std::string& key, const std::string& value);
    void removeField(const std::string& key);
    void clearFields();

private:
    friend class QKPackage;

    bool mValid = false;
    QKDNResourceData* mData;
};

}  // namespace QKEdit
