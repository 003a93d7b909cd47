// Reads drawn textures back on a thread of its own, on a GL context that
// shares objects with the caller's. The caller hands a drawn texture over
// and draws on at once, into a texture of the same size that it gets back;
// the thread waits until the drawing of the texture handed over is done,
// then runs the read on it, in hand-over order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Common.h"

namespace Orvanta {
namespace Core {

struct GLContext;

class GLTextureReadThread {
public:
    // On the thread, with its context current.
    using Read = std::function<void(unsigned int texture, bool reverseRows, int frameIndex, int fps)>;

    // Textures of width x height; at most spares are made (at least 1).
    GLTextureReadThread(int width, int height, int spares, Read read);
    // Stops as stop does.
    ~GLTextureReadThread();
    DN_DISALLOW_COPY(GLTextureReadThread);

    // Makes the thread's context, sharing objects with share, and starts the
    // thread; false when the context cannot be made or bound.
    bool start(GLContext* share);
    bool started() const { return mThread.joinable(); }
    // With the caller's context current: hands texture over (its rows to be
    // read in reverse when reverseRows) and returns a texture to draw into
    // next, waiting while every spare is being read. 0 once stopped, with
    // the texture still the caller's.
    unsigned int exchange(unsigned int texture, bool reverseRows, int frameIndex, int fps);
    // Waits until every read handed over has run.
    void drain();
    // Runs the reads handed over, then ends the thread. The textures it
    // holds are deleted when a GL context is current on the calling thread
    // (they are the caller's share group's), else left to the share group.
    void stop();

private:
    struct Job {
        unsigned int texture;
        void* fence;
        bool reverseRows;
        int frameIndex;
        int fps;
    };
    void loop();

    const int mWidth;
    const int mHeight;
    const int mSpares;
    Read mRead;
    GLContext* mContext = nullptr;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Job> mJobs;
    // Read textures, free for the caller.
    std::vector<unsigned int> mFree;
    int mMade = 0;
    bool mRunning = false;  // a job is being read
    bool mStopping = false;
    bool mStopped = false;
    // Set by the thread once its context is bound (or could not be).
    bool mReady = false;
    bool mBound = false;
    std::thread mThread;
};

}  // namespace Core
}  // namespace Orvanta
