/*
 * Maps a time of the whole sequence to one segment and a time inside it, and leaves decoding and
 * upload to a VideoSourceProvider opened on that segment's file. init() builds the table of start
 * times and the metadata during construction. readFrame and readNextFrame both end in read(),
 * which swaps the open file when the segment changes. The upload takes its frame from the provider
 * read() left open, so a read has to come first.
 */
#include "Media/VideoSequenceProvider.h"

#include <utility>

#include "Base/FileManager.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "Media/VideoSourceProvider.h"

namespace Orvanta {
namespace Core {

VideoSequenceProvider::VideoSequenceProvider(VideoSequenceData data, GLContext* context,
                                             VideoSequenceDelegate* delegate)
    : mGLContext(context), mSequence(std::move(data)), mDelegate(delegate) {
    // When init() fails the start table is still empty, and read() then returns false.
    mValid = init();
}

VideoSequenceProvider::~VideoSequenceProvider() {
    if (mTexture.id != 0) {
        GLuint id = mTexture.id;
        Driver::GL()->glDeleteTextures(1, &id);
        mTexture.id = 0;
    }
    delete mCurrentProvider;
    mCurrentProvider = nullptr;
    // The delegate is called here, so it must outlive this object or be cleared with
    // setDelegate(nullptr) first.
    if (mDelegate) {
        mDelegate->unusedAll();
    }
}

bool VideoSequenceProvider::init() {
    if (mSequence.list.empty()) {
        return false;
    }
    // One missing value is enough to take all of them from the first file: 1920 x 1080 with fps 0
    // is probed too.
    if (mSequence.width < 1 || mSequence.height < 1 || mSequence.fps <= 0) {
        const std::string& first = mSequence.list.front().path;
        if (!FileManager::exist(first)) {
            return false;
        }
        VideoSourceProvider probe(first, mGLContext);
        mMetadata = probe.getMetadata();
        if (!mMetadata.valid) {
            return false;
        }
    } else {
        mMetadata.frameRate = mSequence.fps;
        mMetadata.width = mSequence.width;
        mMetadata.height = mSequence.height;
        mMetadata.valid = true;
        mMetadata.rotation = mSequence.rotate;
    }
    // A probe leaves the first file's own duration here; the sum has to start from zero. Segments
    // of 4 and 6 seconds give starts 0 and 4 and a duration of 10.
    mMetadata.duration = 0;
    double start = 0;
    for (const VideoData& segment : mSequence.list) {
        mSegmentStarts.emplace(start, segment.path);
        start += segment.duration;
        mMetadata.duration += segment.duration;
    }
    return true;
}

// The provider goes first, so the file is no longer open here when the delegate hears that it is
// unused.
void VideoSequenceProvider::closeCurrentFile() {
    delete mCurrentProvider;
    mCurrentProvider = nullptr;
    if (mDelegate && !mCurrentFile.empty()) {
        mDelegate->fileUnused(mCurrentFile);
    }
    mCurrentFile.clear();
}

bool VideoSequenceProvider::read(RenderManager* manager, double t) {
    if (mSegmentStarts.empty()) {
        return false;
    }
    // The segment with the greatest start not after t; the first one, from
    // its beginning, for times before it.
    auto segment = mSegmentStarts.upper_bound(t);
    double localTime = 0;
    if (segment == mSegmentStarts.begin()) {
        localTime = 0;
    } else {
        // With starts 0, 4 and 10, t = 5.5 finds 10, steps back to 4 and reads at 1.5 in that
        // file.
        --segment;
        localTime = t - segment->first;
    }
    const std::string path = segment->second;

    if (path != mCurrentFile || !mCurrentProvider) {
        closeCurrentFile();
        // The delegate is asked before the existence check, so a file it creates during the call
        // is found.
        if ((!mDelegate || mDelegate->fileUsed(path, localTime)) && FileManager::exist(path)) {
            mCurrentFile = path;
            mCurrentProvider = new VideoSourceProvider(path, mGLContext);
            if (!mCurrentProvider->getMetadata().valid) {
                delete mCurrentProvider;
                mCurrentProvider = nullptr;
            }
        }
    }
    // Kept even when no file could be opened, so readNextFrame moves on past the gap.
    mCurrentTime = t;
    if (!mCurrentProvider) {
        // Nothing to read: the texture keeps its last frame.
        return true;
    }
    return mCurrentProvider->readFrame(manager, TimeUnit(localTime, mMetadata.frameRate));
}

bool VideoSequenceProvider::isValid() {
    return mValid;
}

const std::string& VideoSequenceProvider::getFilePath() {
    return mCurrentFile;
}

bool VideoSequenceProvider::readNextFrame(RenderManager* manager) {
    if (!(mMetadata.frameRate > 0)) {
        return false;
    }
    return read(manager, mCurrentTime + 1.0 / mMetadata.frameRate);
}

bool VideoSequenceProvider::readFrame(RenderManager* manager, const TimeUnit& time) {
    return read(manager, time.seconds());
}

bool VideoSequenceProvider::updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* texture) {
    if (!mCurrentProvider || !texture) {
        return false;
    }
    // Made once, at the size of the file open at that moment, and then handed out for every later
    // file.
    if (!mCurrentProvider->ownTexture() && texture->id == 0 && mTexture.id == 0) {
        const VideoSourceMetadata& meta = mCurrentProvider->getMetadata();
        mTexture.id = CreateTexture(meta.width, meta.height, true, nullptr);
    }
    if (mTexture.id != 0) {
        *texture = mTexture;
    }
    return mCurrentProvider->updateTextureWithCurrentFrameData(manager, texture);
}

bool VideoSequenceProvider::ownTexture() {
    return true;
}

unsigned char* VideoSequenceProvider::getCurrentFrameData() {
    return mCurrentProvider ? mCurrentProvider->getCurrentFrameData() : nullptr;
}

TimeUnit VideoSequenceProvider::getCurrentTimeStamp() {
    return TimeUnit(mCurrentTime, mMetadata.frameRate);
}

ColorFormat VideoSequenceProvider::outputColorFormat() {
    return kColorFormatRGBA;
}

}  // namespace Core
}  // namespace Orvanta
