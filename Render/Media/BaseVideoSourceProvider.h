// A frame provider: opens one kind of timed content, describes it with a
// VideoSourceMetadata record, reads the frame for a time or the next frame
// and uploads the current frame into a GL texture.
#pragma once

#include <string>

#include "Base/TimeUnit.h"
#include "Common.h"
#include "GL/GLTexture.h"
#include "Media/ColorFormat.h"
#include "Media/VideoSourceMetadata.h"

namespace Orvanta {
namespace Core {

class RenderManager;

class BaseVideoSourceProvider {
public:
    BaseVideoSourceProvider() = default;
    DN_DISALLOW_COPY(BaseVideoSourceProvider);

    virtual bool isValid() = 0;
    virtual const std::string& getFilePath() = 0;
    virtual bool readNextFrame(RenderManager* manager) = 0;
    // Positions the current frame at a time; true when a new frame should
    // be uploaded. The base reads nothing.
    virtual bool readFrame(RenderManager* manager, const TimeUnit& time);
    // Uploads the current frame, creating the texture when its id is 0.
    virtual bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) = 0;
    // True when the provider keeps and deletes the texture it fills.
    virtual bool ownTexture();
    // A malloc'ed copy of the current frame's pixels for the caller to
    // free, or null.
    virtual unsigned char* getCurrentFrameData() = 0;
    // Timestamp of the current frame; 0 s at 30 fps in the base.
    virtual TimeUnit getCurrentTimeStamp();
    virtual ColorFormat outputColorFormat() = 0;
    // Whether the last uploaded frame is opaque everywhere (alpha 1); false
    // when the provider does not know.
    virtual bool lastUploadOpaque() { return false; }
    // Whether the provider can upload its current frame again once the
    // texture it filled lost the picture. forgetUpload then makes the next
    // readFrame ask for an upload even when the frame stays.
    virtual bool uploadsAgain() { return false; }
    virtual void forgetUpload() {}
    virtual ~BaseVideoSourceProvider();

    VideoSourceMetadata& getMetadata() { return mMetadata; }

protected:
    VideoSourceMetadata mMetadata;
};

}  // namespace Core
}  // namespace Orvanta
