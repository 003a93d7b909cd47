// Writes an edit to a video file on the calling thread: every frame is
// drawn as the preview draws it, read back and encoded, with the mix of the
// edit's audio manager in blocks of 1024 samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QKDNEditManager.h"

namespace Orvanta {
namespace Core {
class FFMediaWriter;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKEditManagerInternal;

class QKEditWriter {
public:
    static constexpr int kAudioBlock = 1024;

    // The pixel buffer holds one frame of the edit's unscaled size.
    QKEditWriter(QKEditManagerInternal* edit, const std::string& path);
    ~QKEditWriter();
    QKEditWriter(const QKEditWriter&) = delete;
    QKEditWriter& operator=(const QKEditWriter&) = delete;

    void setBitRateControl(float value) { mBitrateControl = value; }
    // True from the callback cancels.
    void setCallback(QKDNExportVideoCallback callback) { mCallback = std::move(callback); }
    // True when every frame was written, the file closed without error and
    // nothing cancelled.
    bool saveVideo();

    // Seconds the last saveVideo spent drawing, reading back and encoding
    // (sound included).
    struct Timing {
        double draw = 0;
        double readBack = 0;
        double encode = 0;
    };
    const Timing& timing() const { return mTiming; }

private:
    QKEditManagerInternal* mEdit;
    bool mFinished = false;
    std::string mPath;
    float mBitrateControl = 0.25f;
    Orvanta::Core::FFMediaWriter* mWriter = nullptr;
    std::vector<uint8_t> mPixels;
    QKDNExportVideoCallback mCallback;
    Timing mTiming;
};

}  // namespace QKEdit
