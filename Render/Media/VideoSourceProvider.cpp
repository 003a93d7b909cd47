/*
 * Decodes one file through mReader and passes the converted picture on as a texture upload or a
 * packed copy. A caller asks for a time with readFrame, takes the frame, and the taking starts the
 * worker on the next expected time. mReader has no lock of its own: the thread that sets mBusy
 * gives it to the worker, and methods that need the current frame wait until mBusy is clear.
 * probe() stands apart and remembers the metadata of recently opened files across instances.
 */
#include "Media/VideoSourceProvider.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <tuple>

#include "GL/Driver.h"
#include "GL/GLBase.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Orvanta {
namespace Core {

VideoSourceProvider::VideoSourceProvider(const std::string& path, GLContext*)
    : mReader(new FFVideoReader(path, kColorFormatRGBA)) {
    mMetadata = mReader->getMetadata();
}

namespace {

struct ProbedFile {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified;
    VideoSourceMetadata metadata;
};

// Beyond this the entry unused for longest is dropped.
constexpr size_t kMaxProbedFiles = 64;

// Fills everything but the metadata. False for an empty path, a failed stat or anything but a
// regular file; probe() then opens the path without remembering the result.
bool fileIdentity(const std::string& path, ProbedFile& file) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    file.path = path;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.size = info.st_size;
    // Whole nanoseconds, so two writes within one second can still differ: 2 s and 5 ns become
    // 2000000005.
    file.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool sameFile(const ProbedFile& a, const ProbedFile& b) {
    return std::tie(a.path, a.device, a.inode, a.size, a.modified) ==
           std::tie(b.path, b.device, b.inode, b.size, b.modified);
}

}  // namespace

VideoSourceMetadata VideoSourceProvider::probe(const std::string& path) {
    static std::mutex lock;
    static std::list<ProbedFile> probed;
    // The identity is taken before the file is opened. If the file changes in between, the entry
    // carries the old identity and later lookups do not match it.
    ProbedFile file;
    if (!fileIdentity(path, file)) {
        return VideoSourceProvider(path, nullptr).getMetadata();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        for (auto it = probed.begin(); it != probed.end(); ++it) {
            if (sameFile(*it, file)) {
                // Moves the hit to the front, which keeps the list in order of last use. splice
                // relinks the node without copying, so the iterator stays usable for the return.
                probed.splice(probed.begin(), probed, it);
                return it->metadata;
            }
        }
    }
    // Opened without the lock, so a slow file does not hold up lookups of others. Two threads that
    // miss at once may both open it and add an entry each.
    file.metadata = VideoSourceProvider(path, nullptr).getMetadata();
    std::lock_guard<std::mutex> hold(lock);
    probed.push_front(file);
    if (probed.size() > kMaxProbedFiles) {
        probed.pop_back();
    }
    return file.metadata;
}

// The worker uses mReader and the members around it, so it has to end before they are destroyed. A
// frame being decoded is finished first; the loop then sees mStopping.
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
    // The thread is started at the first enabling and kept when read-ahead is turned off; it then
    // sleeps until the next request or the destructor.
    if (enable && !mWorker.joinable()) {
        mWorker = std::thread([this] { readAheadLoop(); });
    }
}

void VideoSourceProvider::waitReadAhead() {
    if (!mWorker.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return !mBusy; });
}

bool VideoSourceProvider::takeReadAhead() {
    if (!mWorker.joinable()) {
        return false;
    }
    std::unique_lock<std::mutex> hold(mLock);
    mChanged.wait(hold, [this] { return !mBusy; });
    const bool moved = mAheadValid && mAheadResult;
    // Clearing the flag makes a frame count once: a second call without a new request returns
    // false.
    mAheadValid = false;
    return moved;
}

void VideoSourceProvider::startReadAhead() {
    // Without two requests going forward there is no step to predict from; a repeated or backward
    // time gives a step of 0 or less.
    if (!mReadAhead || !mHaveLastTime || mLastStep <= 0 || !mWorker.joinable()) {
        return;
    }
    // Requests at 1.00 and 1.04 give a step of 0.04, so 1.08 is read next. A duration of 0 sets no
    // upper limit.
    const double next = mLastTime.seconds() + mLastStep;
    if (mMetadata.duration > 0 && next > mMetadata.duration) {
        return;
    }
    requestReadAhead(TimeUnit(next, mLastTime.fps()));
}

void VideoSourceProvider::readAheadAt(const TimeUnit& time) {
    if (!mReadAhead || !mWorker.joinable()) {
        return;
    }
    takeReadAhead();
    requestReadAhead(time);
}

// The worker must be idle when this is called; the callers wait for it first. From here until
// mBusy clears, the reader belongs to the worker.
void VideoSourceProvider::requestReadAhead(const TimeUnit& time) {
    {
        std::lock_guard<std::mutex> hold(mLock);
        mAheadTime = time;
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
            return;
        }
        const TimeUnit time = mAheadTime;
        // Decoding runs unlocked; mBusy, not the mutex, keeps other threads off the reader
        // meanwhile.
        hold.unlock();
        const bool result = mReader->readFrame(time);
        if (result) {
            // Converting here as well spares the thread that takes the frame this work.
            mReader->getColorConvertedFrame();
        }
        hold.lock();
        mAheadResult = result;
        mAheadValid = true;
        // Cleared under the same lock that stores the result, so a waiting thread that sees mBusy
        // false also sees the finished result.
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

bool VideoSourceProvider::readNextFrame(RenderManager*) {
    if (!isValid()) {
        return false;
    }
    // Frame by frame reading goes without read-ahead; a frame it decoded and
    // nobody took comes first.
    mReadAhead = false;
    mHaveLastTime = false;
    // The order matters: when a read-ahead has already moved the reader, reading again would skip
    // that frame.
    return takeReadAhead() || mReader->readNextFrame();
}

bool VideoSourceProvider::readFrame(RenderManager*, const TimeUnit& time) {
    // A frame the read-ahead decoded has not been taken yet. When it is the
    // frame of this time, the reader has nothing left to do.
    const bool moved = takeReadAhead();
    const bool read = mReader->readFrame(time);
    // After a read-ahead to 1.08, a request for 1.08 that gives the reader nothing new is a hit,
    // and the result is still true because of moved.
    if (moved && !read) {
        ++mReadAheadHits;
    }
    mLastStep = mHaveLastTime ? time.seconds() - mLastTime.seconds() : 0;
    mLastTime = time;
    mHaveLastTime = true;
    // The frame stays, but the texture no longer holds it: the upload
    // starts the read-ahead.
    const bool again = mUploadForgotten && currentPicture() != nullptr;
    const bool result = moved || read || again;
    // On true the worker must not start yet, since it would replace the frame before the caller
    // has taken it. The upload or the copy starts it then.
    if (!result) {
        // Nothing to take: the current frame stays and the next can come.
        startReadAhead();
    }
    return result;
}

// The isValid() call also waits for the worker, so the reader may be used below. The picture stays
// the reader's; callers must finish with it before they start the next read-ahead.
const AVFrame* VideoSourceProvider::currentPicture() {
    if (!isValid()) {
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
    mUploadForgotten = false;
    // RGBA converted from a picture without alpha has alpha 1 everywhere.
    const AVFrame* decoded = mReader->getFrame();
    const AVPixFmtDescriptor* format =
        decoded ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format)) : nullptr;
    // An unknown pixel format counts as not opaque.
    mUploadOpaque = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
    OpenGLSuite* gl = Driver::GL();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture->flip = !mReader->convertedBottomUp();
    // Counted in pixels, not bytes: a linesize of 7744 with width 1920 gives 1936, so the padding
    // at the end of each row is skipped.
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
    // This is state of the whole context; left set, it would skew later uploads of tightly packed
    // pixels.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Only after the upload: GL has read the pixels when the call returns, so the worker may now
    // replace the picture.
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
    // Nothing here keeps this block; the caller owns it and releases it with free().
    auto* copy = static_cast<unsigned char*>(malloc(row * height));
    if (!copy) {
        return nullptr;
    }
    const bool bottomUp = mReader->convertedBottomUp();
    for (size_t y = 0; y < height; ++y) {
        // Output is top row first in both cases: with height 4 and a bottom-up picture, output row
        // 0 comes from row 3.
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
