#include "Media/VideoSourceProvider.h"

#include <cstdlib>
#include <cstring>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "Media/MediaUtil.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Orvanta {
namespace Core {

namespace {
// Longest wait of the read-ahead for the render context to be done with the
// texture it uploads into; past it the caller's thread uploads the frame.
constexpr GLuint64 kReleaseWaitNanoseconds = 1000000000;
}  // namespace

// The read-ahead's GL side: its own context, and the texture the frame it
// read goes into.
struct VideoSourceProvider::AheadUpload {
    GLContext* share = nullptr;  // the render context, not owned
    Driver* driver = nullptr;    // the render thread's function tables
    GLContext* context = nullptr;
    bool enabled = false;
    bool unavailable = false;  // no context: the caller uploads
    GLuint texture = 0;
    bool ready = false;  // texture holds the frame the read-ahead read
    bool flip = false;
    GLsync released = nullptr;  // the render context is done with texture
};

VideoSourceProvider::VideoSourceProvider(const std::string& path, GLContext* context)
    : mReader(new FFVideoReader(path, kColorFormatRGBA)), mUpload(new AheadUpload) {
    mMetadata = mReader->getMetadata();
    // On two CPUs or fewer the read-ahead's copy would only compete with the
    // drawing for them.
    if (context) {
        mUpload->share = context;
        mUpload->driver = Driver::CurrentDriver();
        mUpload->enabled = MediaUtils::allowedCpus() > 2;
    }
}

VideoSourceProvider::~VideoSourceProvider() {
    if (mWorker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(mLock);
            mStopping = true;
        }
        mChanged.notify_all();
        mWorker.join();
    }
}

void VideoSourceProvider::setReadAhead(bool enable) {
    takeReadAhead();
    mReadAhead = enable;
    if (enable && !mWorker.joinable()) {
        mWorker = std::thread([this] { readAheadLoop(); });
    }
}

void VideoSourceProvider::setUploadAhead(bool enable) {
    waitReadAhead();
    mUpload->enabled = enable && mUpload->share;
}

void VideoSourceProvider::waitReadAhead() {
    if (!mWorker.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return !mBusy; });
}

bool VideoSourceProvider::takeReadAhead() {
    mCurrentUploaded = false;
    if (!mWorker.joinable()) {
        return false;
    }
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return !mBusy; });
    const bool moved = mAheadValid && mAheadResult;
    mCurrentUploaded = moved && mUpload->ready;
    mUpload->ready = false;
    mAheadValid = false;
    return moved;
}

void VideoSourceProvider::startReadAhead() {
    if (!mReadAhead || !mHaveLastTime || mLastStep <= 0 || !mWorker.joinable()) {
        return;
    }
    const double next = mLastTime.seconds() + mLastStep;
    if (mMetadata.duration > 0 && next > mMetadata.duration) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mLock);
        mAheadTime = TimeUnit(next, mLastTime.fps());
        mAheadValid = false;
        mBusy = true;
    }
    mChanged.notify_all();
}

void VideoSourceProvider::readAheadLoop() {
    std::unique_lock<std::mutex> hold(mLock);
    while (true) {
        mChanged.wait(hold, [this] { return mStopping || mBusy; });
        if (mStopping) {
            hold.unlock();
            releaseAheadUpload();
            return;
        }
        const TimeUnit time = mAheadTime;
        hold.unlock();
        const bool result = mReader->readFrame(time);
        bool uploaded = false;
        if (result) {
            mReader->getColorConvertedFrame();
            uploaded = uploadAhead();
        }
        hold.lock();
        mUpload->ready = uploaded;
        mAheadResult = result;
        mAheadValid = true;
        mBusy = false;
        mChanged.notify_all();
    }
}

bool VideoSourceProvider::isValid() {
    waitReadAhead();
    return mReader->validForDecode();
}

const std::string& VideoSourceProvider::getFilePath() {
    return mReader->getFilePath();
}

bool VideoSourceProvider::uploadAhead() {
    AheadUpload& upload = *mUpload;
    if (!upload.enabled || !upload.share || upload.unavailable) {
        return false;
    }
    if (!upload.context) {
        // The GL calls of this thread go through the render thread's tables.
        Driver::kDNLocalDriver = upload.driver;
        upload.context = GLContextGetWorker(upload.share);
        if (!upload.context) {
            upload.unavailable = true;
            return false;
        }
    }
    const AVFrame* picture = convertedPicture();
    if (!picture) {
        return false;
    }
    OpenGLSuite* gl = Driver::GL();
    if (upload.released) {
        const GLenum waited = gl->glClientWaitSync(upload.released, 0, kReleaseWaitNanoseconds);
        if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
            return false;
        }
        gl->glDeleteSync(upload.released);
        upload.released = nullptr;
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->linesize[0] / 4);
    if (upload.texture == 0) {
        upload.texture = CreateTexture(mMetadata.width, mMetadata.height, true, picture->data[0]);
    } else {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, upload.texture);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mMetadata.width, mMetadata.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, picture->data[0]);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Complete before the render context is told.
    gl->glFinish();
    upload.flip = !mReader->convertedBottomUp();
    return upload.texture != 0;
}

void VideoSourceProvider::releaseAheadUpload() {
    AheadUpload& upload = *mUpload;
    if (!upload.context) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (upload.released) {
        gl->glDeleteSync(upload.released);
        upload.released = nullptr;
    }
    if (upload.texture != 0) {
        gl->glDeleteTextures(1, &upload.texture);
        upload.texture = 0;
    }
    upload.ready = false;
    GLContextDoneUse(upload.context);
    upload.context = nullptr;
}

bool VideoSourceProvider::readNextFrame(RenderManager*) {
    if (!isValid()) {
        return false;
    }
    // Frame by frame reading goes without read-ahead; a frame it decoded and
    // nobody took comes first.
    mReadAhead = false;
    mHaveLastTime = false;
    return takeReadAhead() || mReader->readNextFrame();
}

bool VideoSourceProvider::readFrame(RenderManager*, const TimeUnit& time) {
    // A frame the read-ahead decoded has not been taken yet. When it is the
    // frame of this time, the reader has nothing left to do.
    const bool moved = takeReadAhead();
    const bool read = mReader->readFrame(time);
    if (read) {
        mCurrentUploaded = false;
    }
    const bool result = moved || read;
    if (moved && !read) {
        ++mReadAheadHits;
    }
    mLastStep = mHaveLastTime ? time.seconds() - mLastTime.seconds() : 0;
    mLastTime = time;
    mHaveLastTime = true;
    if (!result) {
        // Nothing to take: the current frame stays and the next can come.
        startReadAhead();
    }
    return result;
}

const AVFrame* VideoSourceProvider::currentPicture() {
    return isValid() ? convertedPicture() : nullptr;
}

const AVFrame* VideoSourceProvider::convertedPicture() {
    if (!mReader->validForDecode()) {
        return nullptr;
    }
    const FFVideoReader::DecodeFrameContext* current = mReader->getDecodeFrameContext();
    if (!current || !current->hasFrame) {
        return nullptr;
    }
    const AVFrame* picture = mReader->getColorConvertedFrame();
    const int width = mMetadata.width;
    const int height = mMetadata.height;
    // Only a packed RGBA picture at least as large as the metadata size
    // can be read as width x height pixels.
    if (!picture || !picture->data[0] || picture->format != AV_PIX_FMT_RGBA || width < 1 || height < 1 ||
        picture->width < width || picture->height < height || picture->linesize[0] < width * 4) {
        return nullptr;
    }
    return picture;
}

bool VideoSourceProvider::updateTextureWithCurrentFrameData(RenderManager*, GLTexture* texture) {
    if (!texture) {
        return false;
    }
    const AVFrame* picture = currentPicture();
    if (!picture) {
        return false;
    }
    // RGBA converted from a picture without alpha has alpha 1 everywhere.
    const AVFrame* decoded = mReader->getFrame();
    const AVPixFmtDescriptor* format =
        decoded ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format)) : nullptr;
    mUploadOpaque = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
    OpenGLSuite* gl = Driver::GL();
    if (mCurrentUploaded && mUpload->texture != 0) {
        // The read-ahead's texture holds the frame: the two textures change
        // places, and the read-ahead uploads into this one once the draws
        // that use it are done.
        mCurrentUploaded = false;
        ++mUploadAheadHits;
        const GLuint given = texture->id;
        texture->id = mUpload->texture;
        texture->flip = mUpload->flip;
        mUpload->texture = given;
        if (given != 0) {
            mUpload->released = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            gl->glFlush();
        }
        startReadAhead();
        return true;
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture->flip = !mReader->convertedBottomUp();
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->linesize[0] / 4);
    const int width = mMetadata.width;
    const int height = mMetadata.height;
    if (texture->id == 0) {
        texture->id = CreateTexture(width, height, true, picture->data[0]);
    } else {
        // Draws queued so far rasterize while the pixels are copied.
        gl->glFlush();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture->id);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            picture->data[0]);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    startReadAhead();
    return true;
}

void VideoSourceProvider::setUploadInGLOrder(bool glOrder) {
    mReader->setConvertBottomUp(glOrder);
}

bool VideoSourceProvider::ownTexture() {
    return false;
}

unsigned char* VideoSourceProvider::getCurrentFrameData() {
    const AVFrame* picture = currentPicture();
    if (!picture) {
        return nullptr;
    }
    // Rows packed: width x 4 bytes each, as the frame cache reads them.
    const size_t row = static_cast<size_t>(mMetadata.width) * 4;
    const size_t height = static_cast<size_t>(mMetadata.height);
    auto* copy = static_cast<unsigned char*>(malloc(row * height));
    if (!copy) {
        return nullptr;
    }
    const bool bottomUp = mReader->convertedBottomUp();
    for (size_t y = 0; y < height; ++y) {
        const size_t from = bottomUp ? height - 1 - y : y;
        memcpy(copy + y * row, picture->data[0] + from * static_cast<size_t>(picture->linesize[0]), row);
    }
    startReadAhead();
    return copy;
}

TimeUnit VideoSourceProvider::getCurrentTimeStamp() {
    if (!isValid()) {
        return TimeUnit();
    }
    const FFVideoReader::DecodeFrameContext* current = mReader->getDecodeFrameContext();
    if (!current || !current->hasFrame) {
        return TimeUnit();
    }
    return TimeUnit(current->time, mReader->getMetadata().frameRate);
}

ColorFormat VideoSourceProvider::outputColorFormat() {
    return isValid() ? kColorFormatRGBA : kColorFormatNone;
}

}  // namespace Core
}  // namespace Orvanta
