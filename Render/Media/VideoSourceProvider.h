// The frame provider over one video file: an FFVideoReader with RGBA output
// whose current frame is uploaded into a texture.
#pragma once

#include <memory>
#include <string>

#include "Media/BaseVideoSourceProvider.h"
#include "Media/FFVideoReader.h"

namespace Orvanta {
namespace Core {

struct GLContext;

class VideoSourceProvider : public BaseVideoSourceProvider {
public:
    // Opens the file; the context is not kept and may be null (probing).
    VideoSourceProvider(const std::string& path, GLContext* context);
    ~VideoSourceProvider() override;

    bool isValid() override;
    const std::string& getFilePath() override;
    bool readNextFrame(RenderManager* manager) override;
    bool readFrame(RenderManager* manager, const TimeUnit& time) override;
    // Needs a current GL context.
    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) override;
    bool ownTexture() override;
    // width x height RGBA pixels of the current frame, rows packed.
    unsigned char* getCurrentFrameData() override;
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override;

    FFVideoReader* reader() const { return mReader.get(); }

private:
    // The converted RGBA picture of the current frame when it covers the
    // metadata size; null otherwise.
    const AVFrame* currentPicture();

    std::unique_ptr<FFVideoReader> mReader;
};

}  // namespace Core
}  // namespace Orvanta
