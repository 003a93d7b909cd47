// What the examination of one edit input found: size, duration, audio
// format, file kind, path, a package's identity and description, the
// texture of a texture resource, the composite of a composite resource and
// the user fields.
#pragma once

#include <map>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNResourceType.h"

namespace QKEdit {

class QKDNVideoSequenceDelegate;

class DN_EXPORT QKDNResourceData {
public:
    QKDNResourceData() = default;

    // Whether effects built from the package take its own settings.
    bool applyResourceSettings() const { return mApplySettings; }
    void setApplyResourceSettings(bool apply) { mApplySettings = apply; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Seconds.
    double duration() const { return mDuration; }
    // A QKDNResourceFileType.
    int fileType() const { return mFileType; }
    // A file, a package folder or the text of a video-sequence description.
    const std::string& resourcePath() const { return mPath; }
    const std::string& packageUUid() const { return mPackageUuid; }
    const std::string& description() const { return mDescription; }
    QKDNResourceType resourceType() const { return mResourceType; }
    unsigned int textureId() const { return mTextureId; }
    bool flip() const { return mFlip; }
    double sampleRate() const { return mSampleRate; }
    int channels() const { return mChannels; }
    const std::string& compositeId() const { return mCompositeId; }
    // Borrowed, never deleted.
    QKDNVideoSequenceDelegate* videoSequenceDelegate() const { return mDelegate; }
    std::map<std::string, std::string>& fields() { return mFields; }
    const std::map<std::string, std::string>& fields() const { return mFields; }

    // Written by the examination.
    void setWidth(int width) { mWidth = width; }
    void setHeight(int height) { mHeight = height; }
    void setDuration(double seconds) { mDuration = seconds; }
    void setFileType(int kind) { mFileType = kind; }
    void setResourcePath(const std::string& path) { mPath = path; }
    void setPackageUUid(const std::string& uuid) { mPackageUuid = uuid; }
    void setDescription(const std::string& description) { mDescription = description; }
    void setResourceType(QKDNResourceType type) { mResourceType = type; }
    void setTextureId(unsigned int texture) { mTextureId = texture; }
    void setFlip(bool flip) { mFlip = flip; }
    void setSampleRate(double rate) { mSampleRate = rate; }
    void setChannels(int channels) { mChannels = channels; }
    void setCompositeId(const std::string& id) { mCompositeId = id; }
    void setVideoSequenceDelegate(QKDNVideoSequenceDelegate* delegate) { mDelegate = delegate; }

private:
    bool mApplySettings = true;
    int mWidth = 0;
    int mHeight = 0;
    double mDuration = 0.0;
    int mFileType = QKDNResourceFileNone;
    std::string mPath;
    std::string mPackageUuid;
    std::string mDescription;
    QKDNResourceType mResourceType = QKDNResourceTypeNone;
    unsigned int mTextureId = 0;
    bool mFlip = true;
    double mSampleRate = 0.0;
    int mChannels = 0;
    std::string mCompositeId;
    QKDNVideoSequenceDelegate* mDelegate = nullptr;
    std::map<std::string, std::string> mFields;
};

}  // namespace QKEdit
