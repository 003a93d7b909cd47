/*
 * Plays a GIF, with all its passes, on a single canvas. The constructor turns the decoder's delays
 * into a map from start time to frame and derives the counts, durations and rate. A seek by time
 * looks up that map and, like the step to the next frame, ends in readNextFrame(long), which
 * composites. It tells the decoder which frame the canvas holds, so mFrameBuffer and mCurrentFrame
 * must change together. Uploading and copying fail until a frame has been drawn.
 */
#include "Media/GifSourceProvider.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Base/DnTime.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

namespace {

// One pass of a single-frame GIF, and the length of a frame whose delay is 0.
constexpr int64_t kDefaultFrameMs = 100;

}  // namespace

GifSourceProvider::GifSourceProvider(const std::string& path, bool decodeAll)
    : mDecoder(new GifDecoder(path.c_str(), decodeAll)) {
    if (!mDecoder->gif()) {
        mMetadata.valid = false;
        mMetadata.altValid = false;
        return;
    }
    mFilePath = path;
    mMetadata.colorFormat = kColorFormatRGBA;
    mMetadata.valid = true;
    mMetadata.width = mDecoder->screenWidth();
    mMetadata.height = mDecoder->screenHeight();
    if (!decodeAll) {
        return;
    }

    const int frames = mDecoder->imageCount();
    // The loop count is taken as the repeats after the first pass: 0 gives one pass, 2 gives
    // three.
    mPassCount = static_cast<uint32_t>(mDecoder->loopCount()) + 1;
    if (frames == 1) {
        mTimeMap[0] = 0;
        mPassDurationMs = kDefaultFrameMs;
    } else {
        uint64_t start = 0;
        const std::vector<int32_t>& delays = mDecoder->delays();
        for (int i = 0; i < frames; ++i) {
            // Each step is positive, so starts are unique and the map's order is the frame order,
            // as getCurrentTimeStamp needs. Delays 50, 0, 70 give starts 0, 50, 150 and a pass of
            // 220 ms.
            mTimeMap[start] = i;
            start += delays[i] > 0 ? static_cast<uint64_t>(delays[i]) : kDefaultFrameMs;
        }
        mPassDurationMs = static_cast<int64_t>(start);
    }
    mMetadata.frameCount = static_cast<int64_t>(frames) * mPassCount;
    mTotalDurationMs = mPassDurationMs * mPassCount;
    mMetadata.duration = mPassCount * (static_cast<double>(mPassDurationMs) / 1000.0);
    // A GIF without frames has no rate.
    mMetadata.frameRate =
        mMetadata.duration > 0 ? static_cast<double>(mMetadata.frameCount) / mMetadata.duration : 0.0;
}

GifSourceProvider::~GifSourceProvider() {
    free(mFrameBuffer);
    mFrameBuffer = nullptr;
    delete mDecoder;
    mDecoder = nullptr;
    mTimeMap.clear();
}

bool GifSourceProvider::isValid() {
    return mMetadata.valid || mMetadata.altValid;
}

const std::string& GifSourceProvider::getFilePath() {
    return mFilePath;
}

ColorFormat GifSourceProvider::outputColorFormat() {
    return mMetadata.colorFormat;
}

bool GifSourceProvider::initParams() {
    return true;
}

bool GifSourceProvider::readFrame(RenderManager*, const TimeUnit& time) {
    // Times before 0 (or not a number) read the start; far-off times stay
    // representable and clamp to the end.
    const double us = time.seconds() * 1e6;
    if (!(us > 0)) {
        return seekToMicroseconds(0);
    }
    return seekToMicroseconds(us < 9e15 ? static_cast<long>(us) : static_cast<long>(9e15));
}

bool GifSourceProvider::readNextFrame(RenderManager*) {
    // mCurrentFrame counts within a pass. After the last of 4 frames, index 4 wraps to frame 0 if
    // there are more passes; with one pass it clamps to 3 and returns false.
    return readNextFrame(static_cast<long>(mCurrentFrame) + 1);
}

bool GifSourceProvider::seekToMicroseconds(long us) {
    if (mTimeMap.empty() || mPassDurationMs <= 0) {
        return false;
    }
    const int64_t ms = std::min<int64_t>(std::max<int64_t>(us / 1000, 0), mTotalDurationMs);
    // Every pass plays at the GIF's own speed; the end of the last pass
    // shows its last frame.
    const int64_t pass = std::min<int64_t>(ms / mPassDurationMs, static_cast<int64_t>(mPassCount) - 1);
    // With two passes of 220 ms, 300 ms is pass 1, key 80; the end, 440 ms, stays in pass 1 with
    // key 220, beyond the last start.
    const uint64_t key = static_cast<uint64_t>(ms - pass * mPassDurationMs);
    // upper_bound finds the first start after the key, so the entry before it is the frame on
    // show; a key equal to a start picks that frame.
    auto entry = mTimeMap.upper_bound(key);
    if (entry != mTimeMap.begin()) {
        --entry;
    }
    return readNextFrame(static_cast<long>(entry->second));
}

bool GifSourceProvider::readNextFrame(long index) {
    if (!mDecoder || !mDecoder->gif()) {
        return false;
    }
    int64_t n = mMetadata.frameCount;
    if (n == 0) {
        n = DnSeconds2Frames(mMetadata.duration, mMetadata.frameRate, true);
        mMetadata.frameCount = n;
    }
    const uint32_t perPass = n > 0 ? static_cast<uint32_t>(n) / mPassCount : 0;
    // A probe or a GIF without frames has nothing to draw.
    if (perPass == 0 || static_cast<int64_t>(perPass) > mDecoder->imageCount()) {
        return false;
    }
    // Two frames in three passes make n 6: index 9 clamps to 5 and shows frame 1, a negative index
    // shows frame 0.
    const int64_t clamped = std::min<int64_t>(std::max<int64_t>(index, 0), n - 1);
    const int32_t f = static_cast<int32_t>(clamped % perPass);
    if (mFrameBuffer && f == mCurrentFrame) {
        return false;
    }
    if (!mFrameBuffer) {
        const size_t pixels = static_cast<size_t>(mMetadata.width) * static_cast<size_t>(mMetadata.height);
        // Zeroed memory is a fully transparent canvas; its rows are packed, as the drawFrame call
        // without a stride expects.
        mFrameBuffer = static_cast<uint32_t*>(calloc(pixels, sizeof(uint32_t)));
        if (!mFrameBuffer) {
            return false;
        }
    }
    // A later canvas cannot serve as the base of an earlier frame; -1 tells the decoder that it
    // holds nothing useful.
    if (f < mCurrentFrame) {
        mCurrentFrame = -1;
    }
    mDecoder->drawFrame(f, mFrameBuffer, mCurrentFrame);
    mCurrentFrame = f;
    return true;
}

bool GifSourceProvider::updateTextureWithCurrentFrameData(RenderManager*, GLTexture* texture) {
    if (!texture || !mFrameBuffer) {
        return false;
    }
    auto* pixels = reinterpret_cast<unsigned char*>(mFrameBuffer);
    // The first upload creates the texture and stores its id; later ones overwrite it in place,
    // which needs a texture at least as large as the canvas.
    if (texture->id != 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mMetadata.width, mMetadata.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        texture->id = CreateTexture(mMetadata.width, mMetadata.height, true, pixels);
    }
    texture->flip = true;
    return true;
}

unsigned char* GifSourceProvider::getCurrentFrameData() {
    if (!mFrameBuffer) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(mMetadata.width) * static_cast<size_t>(mMetadata.height) *
                         (outputColorFormat() == kColorFormatRGB ? 3 : 4);
    // The caller owns this copy and releases it with free; later frames do not change it.
    auto* copy = static_cast<unsigned char*>(malloc(bytes));
    if (copy) {
        memcpy(copy, mFrameBuffer, bytes);
    }
    return copy;
}

TimeUnit GifSourceProvider::getCurrentTimeStamp() {
    if (mTimeMap.empty()) {
        return TimeUnit();
    }
    uint64_t ms = 0;
    if (mCurrentFrame < 1) {
        ms = mTimeMap.begin()->first;
    } else if (static_cast<size_t>(mCurrentFrame) < mTimeMap.size()) {
        ms = std::next(mTimeMap.begin(), mCurrentFrame)->first;
    } else {
        ms = mTimeMap.rbegin()->first;
    }
    return TimeUnit(static_cast<double>(ms) / 1000.0, mMetadata.frameRate);
}

}  // namespace Core
}  // namespace Orvanta
