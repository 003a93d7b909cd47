// A media file (video, GIF or still image) or a video-sequence description:
// a path whose first character is "{" or whose last is "}" is the JSON
// text of a list of video files played in a row.
#pragma once

#include <memory>
#include <string>

#include "Edit/Packages/QKPackage.h"

namespace Orvanta {
namespace Core {
struct VideoSequenceData;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNVideoSequenceDelegate;

class QKMediaFilePackage : public QKPackage {
public:
    explicit QKMediaFilePackage(const std::string& path);
    // Always a sequence description; the delegate is borrowed.
    QKMediaFilePackage(const std::string& path, QKDNVideoSequenceDelegate* delegate);
    ~QKMediaFilePackage() override;

    // Something was recognised, with a size.
    bool isValid() const override;
    const std::string& mediaFile() const;
    // The parsed description, made on the first call; null while the path
    // does not parse as a JSON object or names a segment that FFmpeg would
    // open as a protocol.
    Orvanta::Core::VideoSequenceData* videoSequenceData();

    static bool isSequenceDescription(const std::string& path);
    // Whether a picture turned by the rotation (degrees) shows its width
    // and height swapped: the whole degrees modulo 360 lie in 46..135 or
    // 226..315.
    static bool swapsSize(double rotation);
    // A "name:" before the first "/" ("http:", "pipe:", ...).
    static bool hasProtocolPrefix(const std::string& path);

private:
    void examineFile(const std::string& path);
    void examineSequence();

    std::unique_ptr<Orvanta::Core::VideoSequenceData> mSequence;
};

}  // namespace QKEdit
