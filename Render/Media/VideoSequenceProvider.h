// Plays the files of a VideoSequenceData one after the other. At most one
// file is open at a time; the delegate hears which file is in use. Every
// file draws into one texture that this provider owns.
#pragma once

#include <map>
#include <string>

#include "Media/BaseVideoSourceProvider.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceDelegate.h"

namespace Orvanta {
namespace Core {

struct GLContext;
class VideoSourceProvider;

class VideoSequenceProvider : public BaseVideoSourceProvider {
public:
    // The context is handed to the per-file providers; the delegate is
    // not owned and may be null.
    VideoSequenceProvider(VideoSequenceData data, GLContext* context, VideoSequenceDelegate* delegate);
    // Deletes the owned texture (needs the GL context current when one was
    // made) and tells the delegate unusedAll.
    ~VideoSequenceProvider() override;

    bool isValid() override;
    // The file in use; empty when none is.
    const std::string& getFilePath() override;
    // One frame of the sequence's rate after the last read time.
    bool readNextFrame(RenderManager* manager) override;
    bool readFrame(RenderManager* manager, const TimeUnit& time) override;
    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) override;
    bool ownTexture() override;
    unsigned char* getCurrentFrameData() override;
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override;

    void setDelegate(VideoSequenceDelegate* delegate) { mDelegate = delegate; }

    const VideoSequenceData& sequence() const { return mSequence; }
    // Start time in seconds of each segment, to its file.
    const std::map<double, std::string>& segmentStarts() const { return mSegmentStarts; }
    double currentTime() const { return mCurrentTime; }
    VideoSourceProvider* currentProvider() const { return mCurrentProvider; }

private:
    bool init();
    // Reads time t (seconds of the whole sequence).
    bool read(RenderManager* manager, double t);
    void closeCurrentFile();

    GLContext* mGLContext;
    VideoSequenceData mSequence;
    bool mValid = false;
    double mCurrentTime = -1.0;
    std::string mCurrentFile;
    VideoSourceProvider* mCurrentProvider = nullptr;
    std::map<double, std::string> mSegmentStarts;
    GLTexture mTexture;
    VideoSequenceDelegate* mDelegate;
};

}  // namespace Core
}  // namespace Orvanta
