/*
 * Hands drawn textures to a worker thread that reads them back while the caller goes on drawing.
 * start makes a context sharing objects with the caller's and waits until the worker has bound it.
 * exchange then queues a Job with a fence and gives back a texture from mFree or a new one; loop
 * waits for the fence, runs mRead and puts the texture into mFree. One mutex and one condition
 * variable cover the queue, the free list and the state flags, so each wait tests its own
 * predicate. stop lets the queue run dry before it joins the thread.
 */
#include "GL/GLTextureReadThread.h"

#include <utility>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {
// Each wait for a drawing to be done is cut into steps of this many ns.
constexpr GLuint64 kFenceStep = 100000000;

// The entry itself is tested first, as a table entry stays null when its symbol was not found.
bool contextCurrent() {
    EGLSuite* egl = Driver::EGL();
    return egl->eglGetCurrentContext && egl->eglGetCurrentContext() != EGL_NO_CONTEXT;
}
}  // namespace

GLTextureReadThread::GLTextureReadThread(int width, int height, int spares, Read read)
    : mWidth(width), mHeight(height), mSpares(spares > 1 ? spares : 1), mRead(std::move(read)) {}

GLTextureReadThread::~GLTextureReadThread() {
    stop();
}

bool GLTextureReadThread::start(GLContext* share) {
    if (started() || mStopped || !share || !contextCurrent()) {
        return false;
    }
    OpenGLSuite* gl = Driver::GL();
    // The sync entries date from ES 3.0 and may be null, so they are checked before a context or
    // thread exists.
    if (!gl->glFenceSync || !gl->glClientWaitSync || !gl->glDeleteSync) {
        return false;
    }
    mContext = GLContextGet(1, 1, share, share->deviceIndex);
    if (!mContext) {
        DNLogWarn("GLTextureReadThread: no context to read on");
        return false;
    }
    Driver* driver = Driver::CurrentDriver();
    mThread = std::thread([this, driver] {
        // The caller's function tables serve this thread too.
        Driver::ShareDriver(driver);
        const bool bound = GLContextMakeCurrent(mContext);
        {
            std::lock_guard<std::mutex> hold(mLock);
            mReady = true;
            mBound = bound;
        }
        mChanged.notify_all();
        if (bound) {
            loop();
        }
        GLContextDoneUse(mContext);
        mContext = nullptr;
        EGLSuite* egl = Driver::EGL();
        if (egl->eglReleaseThread) {
            egl->eglReleaseThread();
        }
    });
    std::unique_lock<std::mutex> hold(mLock);
    // Waiting here lets start report a failed bind as its own result, and makes mBound valid to
    // read.
    mChanged.wait(hold, [this] { return mReady; });
    if (!mBound) {
        hold.unlock();
        // Joining makes started() false again; a std::thread destroyed while joinable would end
        // the process. mStopped then bars a second start.
        mThread.join();
        mStopped = true;
        DNLogWarn("GLTextureReadThread: the context to read on cannot be bound");
        return false;
    }
    return true;
}

unsigned int GLTextureReadThread::exchange(unsigned int texture, bool reverseRows, int frameIndex, int fps) {
    if (!started() || mStopped || texture == 0) {
        return 0;
    }
    // A texture to give back first: the one handed over stays the caller's
    // when there is none.
    unsigned int replacement = 0;
    {
        std::unique_lock<std::mutex> hold(mLock);
        // With mSpares 2, handing over A makes B and handing over B makes C; handing over C waits
        // until a read has put A back into mFree.
        mChanged.wait(hold, [this] { return !mFree.empty() || mMade < mSpares; });
        if (!mFree.empty()) {
            replacement = mFree.back();
            mFree.pop_back();
        } else {
            ++mMade;
        }
    }
    if (replacement == 0) {
        replacement = CreateTexture(mWidth, mHeight, true, nullptr);
        if (replacement == 0) {
            std::lock_guard<std::mutex> hold(mLock);
            // Gives the slot back, or each failed creation would lower the number of spares for
            // good.
            --mMade;
            return 0;
        }
    }
    OpenGLSuite* gl = Driver::GL();
    // The fence comes after the caller's drawing commands in this context. The worker waits on it
    // without flushing, so the flush below is needed for it to be sure to signal.
    GLsync fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) {
        std::lock_guard<std::mutex> hold(mLock);
        mFree.push_back(replacement);
        return 0;
    }
    // The drawing runs on while the thread waits for it.
    gl->glFlush();
    {
        std::lock_guard<std::mutex> hold(mLock);
        mJobs.push_back(Job{texture, fence, reverseRows, frameIndex, fps});
    }
    mChanged.notify_all();
    return replacement;
}

void GLTextureReadThread::drain() {
    std::unique_lock<std::mutex> hold(mLock);
    // loop takes a job off the queue and sets mRunning under one lock, so an empty queue with
    // mRunning false means no read is left.
    mChanged.wait(hold, [this] { return mJobs.empty() && !mRunning; });
}

void GLTextureReadThread::stop() {
    if (started()) {
        {
            std::lock_guard<std::mutex> hold(mLock);
            mStopping = true;
        }
        mChanged.notify_all();
        mThread.join();
        mStopped = true;
    }
    // The worker has been joined or never ran, so mFree is used without the lock. A second call
    // finds it empty.
    if (!mFree.empty() && contextCurrent()) {
        OpenGLSuite* gl = Driver::GL();
        gl->glDeleteTextures(static_cast<GLsizei>(mFree.size()), mFree.data());
    }
    mFree.clear();
}

void GLTextureReadThread::loop() {
    OpenGLSuite* gl = Driver::GL();
    while (true) {
        Job job{};
        {
            std::unique_lock<std::mutex> hold(mLock);
            mChanged.wait(hold, [this] { return mStopping || !mJobs.empty(); });
            // mStopping alone does not end the loop: it returns only once the queue is empty too,
            // so jobs already handed over still run.
            if (mJobs.empty()) {
                return;
            }
            job = mJobs.front();
            mJobs.pop_front();
            mRunning = true;
        }
        auto* fence = static_cast<GLsync>(job.fence);
        GLenum waited = GL_TIMEOUT_EXPIRED;
        while (waited == GL_TIMEOUT_EXPIRED) {
            // Each wait lasts at most 0.1 s and is repeated on a timeout. A failed wait ends the
            // loop as well, and the read still runs, so the texture gets back to mFree.
            waited = gl->glClientWaitSync(fence, 0, kFenceStep);
        }
        gl->glDeleteSync(fence);
        if (waited == GL_WAIT_FAILED) {
            DNLogError("GLTextureReadThread: waiting for frame %d failed", job.frameIndex);
        }
        if (job.reverseRows) {
            gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
        }
        // Runs without the lock, so exchange can queue further jobs during a slow read.
        mRead(job.texture, job.reverseRows, job.frameIndex, job.fps);
        if (job.reverseRows) {
            // The row order is state of this context and would otherwise carry over to the next
            // job, which may not want it.
            gl->glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
        }
        {
            std::lock_guard<std::mutex> hold(mLock);
            mFree.push_back(job.texture);
            mRunning = false;
        }
        mChanged.notify_all();
    }
}

}  // namespace Core
}  // namespace Orvanta
