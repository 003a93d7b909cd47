/*
 * Examines a media file or a JSON description of a video sequence and stores size, duration and
 * file type in the resource record. The one-argument constructor chooses by the braces of the
 * text; the one with a delegate always takes the sequence route. The resource path has to be
 * stored first, because videoSequenceData parses the description from there. isValid then judges
 * the record alone, by type and non-zero size.
 */
#include "Edit/Packages/QKMediaFilePackage.h"

#include <cmath>

#include "Base/FileManager.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Log/corelog.h"
#include "Media/GifSourceProvider.h"
#include "Media/ImageLoader.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSourceProvider.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// The two getImageType results handled apart: none leads to the video probe and GIF to its own
// provider, while other values are read as still images.
constexpr int kImageTypeNone = 0;
constexpr int kImageTypeGif = 4;

// Container duration, else frames over rate.
double mediaDuration(const VideoSourceMetadata& meta) {
    // With no container duration, 300 frames at rate 30 give 10; without a positive rate the
    // result is 0.
    if (meta.duration != 0) {
        return meta.duration;
    }
    return meta.frameRate > 0 ? static_cast<double>(meta.frameCount) / meta.frameRate : 0.0;
}

// An integer member; one of another type is skipped.
void readInt(const rapidjson::Value& object, const char* name, int32_t& out) {
    // A missing member leaves out unchanged. IsInt also turns down 1920.0 and values beyond 32
    // bits.
    auto member = object.FindMember(name);
    if (member != object.MemberEnd() && member->value.IsInt()) {
        out = member->value.GetInt();
    }
}

}  // namespace

QKMediaFilePackage::QKMediaFilePackage(const std::string& path) : QKPackage(QKDNResourceTypeMediaFile) {
    resourceData()->setResourcePath(path);
    if (isSequenceDescription(path)) {
        examineSequence();
    } else {
        examineFile(path);
    }
}

QKMediaFilePackage::QKMediaFilePackage(const std::string& path, QKDNVideoSequenceDelegate* delegate)
    : QKPackage(QKDNResourceTypeMediaFile) {
    resourceData()->setResourcePath(path);
    resourceData()->setVideoSequenceDelegate(delegate);
    examineSequence();
}

QKMediaFilePackage::~QKMediaFilePackage() = default;

bool QKMediaFilePackage::isSequenceDescription(const std::string& path) {
    // One brace is enough, so a description with leading blanks is still recognised by its closing
    // one. The empty test protects front and back.
    return !path.empty() && (path.front() == '{' || path.back() == '}');
}

bool QKMediaFilePackage::swapsSize(double rotation) {
    // Converting NaN, infinity or a value outside the int range to int is undefined, so these
    // count as not rotated.
    if (!std::isfinite(rotation) || std::fabs(rotation) > 1e9) {
        return false;
    }
    // Brings the angle into 0 to 359, negative ones included: -90 becomes 270 and swaps. Fractions
    // are cut first, so 45.9 counts as 45 and does not.
    const int r = ((static_cast<int>(rotation) % 360) + 360) % 360;
    return (r >= 46 && r <= 135) || (r >= 226 && r <= 315);
}

bool QKMediaFilePackage::hasProtocolPrefix(const std::string& path) {
    const size_t colon = path.find(':');
    // The colon must come before the first slash: "concat:a" matches, "/a:b" does not. With no
    // slash, find returns npos, which is larger than any colon position.
    return colon != std::string::npos && colon < path.find('/');
}

void QKMediaFilePackage::examineFile(const std::string& path) {
    if (!FileManager::exist(path)) {
        return;
    }
    QKDNResourceData* data = resourceData();
    data->setDescription(FileManager::getFileName(path, true));
    const int imageType = ImageLoader::instance()->getImageType(path);
    if (imageType == kImageTypeNone) {
        // Provisional; taken back below if the probe finds no valid video.
        data->setFileType(QKDNResourceFileVideo);
        const VideoSourceMetadata meta = VideoSourceProvider::probe(path);
        if (!meta.valid) {
            data->setWidth(0);
            data->setHeight(0);
            data->setFileType(QKDNResourceFileNone);
            return;
        }
        // The record holds the size as displayed: 1920 by 1080 with rotation 90 is stored as 1080
        // by 1920.
        const bool swap = swapsSize(meta.rotation);
        data->setWidth(swap ? meta.height : meta.width);
        data->setHeight(swap ? meta.width : meta.height);
        data->setDuration(mediaDuration(meta));
    } else if (imageType == kImageTypeGif) {
        GifSourceProvider provider(path, true);
        const VideoSourceMetadata& meta = provider.getMetadata();
        // Either flag is enough to accept the GIF.
        if (meta.valid || meta.altValid) {
            data->setWidth(meta.width);
            data->setHeight(meta.height);
            data->setDuration(mediaDuration(meta));
            data->setFileType(QKDNResourceFileGif);
        } else {
            data->setWidth(0);
            data->setHeight(0);
            data->setFileType(QKDNResourceFileNone);
        }
    } else {
        int width = 0;
        int height = 0;
        if (ImageLoader::instance()->getImageInfo(path, width, height)) {
            data->setWidth(width);
            data->setHeight(height);
            // A still image has no length of its own, so it gets a fixed duration of 3.
            data->setDuration(3.0);
            data->setFileType(QKDNResourceFileImage);
        } else {
            data->setWidth(0);
            data->setHeight(0);
            data->setFileType(QKDNResourceFileNone);
        }
    }
}

void QKMediaFilePackage::examineSequence() {
    QKDNResourceData* data = resourceData();
    // Set before parsing, so the type alone does not show that the description was usable.
    data->setFileType(QKDNResourceFileVideoSequence);
    VideoSequenceData* sequence = videoSequenceData();
    if (!sequence || !sequence->isVideoValid()) {
        return;
    }
    data->setWidth(sequence->width);
    data->setHeight(sequence->height);
    data->setSampleRate(static_cast<double>(sequence->sampleRate));
    data->setChannels(sequence->channels);
    data->setDuration(sequence->duration());
}

// Parses the description on first use and keeps the result, which the package owns. Failures are
// not remembered: each later call parses again and returns null again.
VideoSequenceData* QKMediaFilePackage::videoSequenceData() {
    if (mSequence) {
        return mSequence.get();
    }
    rapidjson::Document document;
    if (!parseJsonText(resourceData()->resourcePath(), document) || !document.IsObject()) {
        return nullptr;
    }
    // Built in a local pointer and moved to mSequence only at the end, so a refused segment leaves
    // no half-filled sequence behind.
    std::unique_ptr<VideoSequenceData> sequence(new VideoSequenceData);
    readInt(document, "width", sequence->width);
    readInt(document, "height", sequence->height);
    readInt(document, "rotate", sequence->rotate);
    readInt(document, "channels", sequence->channels);
    auto member = document.FindMember("fps");
    if (member != document.MemberEnd() && member->value.IsNumber()) {
        sequence->fps = static_cast<double>(static_cast<float>(member->value.GetDouble()));
    }
    member = document.FindMember("sample_rate");
    if (member != document.MemberEnd() && member->value.IsInt64()) {
        sequence->sampleRate = member->value.GetInt64();
    }
    member = document.FindMember("list");
    if (member != document.MemberEnd() && member->value.IsArray()) {
        for (const rapidjson::Value& element : member->value.GetArray()) {
            // An element that is not an object, or lacks a path, still adds a default segment, so
            // the list keeps the array's length and order.
            VideoData segment;
            if (element.IsObject()) {
                auto path = element.FindMember("path");
                if (path != element.MemberEnd() && path->value.IsString()) {
                    segment.path.assign(path->value.GetString(), path->value.GetStringLength());
                }
                auto duration = element.FindMember("duration");
                if (duration != element.MemberEnd() && duration->value.IsNumber()) {
                    segment.duration = duration->value.GetDouble();
                }
            }
            // FFmpeg would open such a name as a protocol, not as a file.
            if (hasProtocolPrefix(segment.path)) {
                DNLogError("QKMediaFilePackage: sequence segment \"%s\" names a protocol, not a file",
                           segment.path.c_str());
                // One such segment rejects the whole sequence.
                return nullptr;
            }
            sequence->list.push_back(segment);
        }
    }
    mSequence = std::move(sequence);
    return mSequence.get();
}

bool QKMediaFilePackage::isValid() const {
    const QKDNResourceData* data = resourceData();
    return data->fileType() != QKDNResourceFileNone && data->width() != 0 && data->height() != 0;
}

const std::string& QKMediaFilePackage::mediaFile() const {
    return resourceData()->resourcePath();
}

}  // namespace QKEdit
