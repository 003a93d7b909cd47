// The frame provider over an animated GIF: the frame delays become a time
// map of one pass, reads go by time or by frame index, and the composited
// canvas is kept in a pixel buffer that is uploaded into a texture.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Media/BaseVideoSourceProvider.h"
#include "Media/GifDecoder.h"

namespace Orvanta {
namespace Core {

class GifSourceProvider : public BaseVideoSourceProvider {
public:
    // With decodeAll false only the header is read (size only, no frames).
    GifSourceProvider(const std::string& path, bool decodeAll);
    ~GifSourceProvider() override;

    bool isValid() override;
    const std::string& getFilePath() override;
    // The frame after the current one.
    bool readNextFrame(RenderManager* manager) override;
    bool readFrame(RenderManager* manager, const TimeUnit& time) override;
    // Needs a current GL context; false before any frame was drawn.
    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) override;
    unsigned char* getCurrentFrameData() override;
    // Start time of the current frame within its pass.
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override;

    bool initParams();
    std::map<uint64_t, int32_t> getTimeMap() const { return mTimeMap; }

    // Shows the frame at a time (microseconds, all passes).
    bool seekToMicroseconds(long us);
    // Composites frame index (clamped to all passes, wrapped per pass);
    // false when that frame is already shown or there is none.
    bool readNextFrame(long index);

    int32_t currentFrame() const { return mCurrentFrame; }
    int64_t totalDurationMs() const { return mTotalDurationMs; }
    uint32_t passCount() const { return mPassCount; }

private:
    int32_t mCurrentFrame = -1;
    int64_t mTotalDurationMs = 0;
    uint32_t mPassCount = 1;
    std::string mFilePath;
    // Start time in ms of each frame within one pass.
    std::map<uint64_t, int32_t> mTimeMap;
    GifDecoder* mDecoder = nullptr;
    uint32_t* mFrameBuffer = nullptr;
    // Length of one pass in ms.
    int64_t mPassDurationMs = 0;
};

}  // namespace Core
}  // namespace Orvanta
