// A mux that runs while its video is still being written. ffmpeg is started
// with the mux's argument list, a named pipe in the video file's place, and
// a thread copies the video file into the pipe as the writer appends to it,
// so that once the video is complete only its tail and the index are left
// to write. The output is the one the mux of the finished file makes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Common.h"
#include "Media/MediaUtil.h"

namespace Orvanta {
namespace Core {

class MuxStream {
public:
    MuxStream() = default;
    // Ends a mux that was not finished, as abort does.
    ~MuxStream();
    DN_DISALLOW_COPY(MuxStream);

    // Starts ffmpeg on command, whose videoPath is the file being written
    // and outputPath the final output, writing into partial and reading the
    // video through pipePath (an existing named pipe); standard output and
    // errors go to logPath when given. False, with nothing left running,
    // when it could not start.
    bool start(MediaUtils::MuxCommand command, const std::string& pipePath, const std::string& partial,
               const std::string& logPath);
    bool started() const { return mPid > 0; }

    // The video file is complete: its rest goes into the pipe, the pipe is
    // closed and ffmpeg waited for (killed past limitMs when above 0; tick
    // called at the start and about once a second). True when it ended with
    // 0 after reading the whole file and its output was moved to the output
    // path; otherwise its output is removed.
    bool finish(long limitMs, const std::function<void()>& tick);

    // Ends ffmpeg and the copying; the partial output is removed.
    void abort();

private:
    void feed();
    bool stopped();
    // Writes all of data into the pipe; false once ffmpeg stopped reading
    // or the mux was stopped.
    bool writeAll(int fd, const char* data, size_t size);
    void stopFeeding();

    MediaUtils::MuxCommand mCommand;
    std::string mPipePath;
    std::string mPartial;
    std::string mCommandText;
    pid_t mPid = -1;
    std::thread mFeeder;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mVideoComplete = false;
    // The copy reached the end of the complete file.
    std::atomic<bool> mFedAll{false};
    std::atomic<bool> mStop{false};
};

}  // namespace Core
}  // namespace Orvanta
