#include "Media/MuxStream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/ProcessUtil.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// How often the copy looks again for ffmpeg opening the pipe, and for the
// writer appending to the file.
constexpr auto kOpenRetry = std::chrono::milliseconds(2);
constexpr auto kGrowthWait = std::chrono::milliseconds(20);
constexpr int kWritableWaitMs = 100;
constexpr size_t kChunk = 1 << 16;

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

MuxStream::~MuxStream() {
    abort();
}

bool MuxStream::start(MediaUtils::MuxCommand command, const std::string& pipePath, const std::string& partial,
                      const std::string& logPath) {
    abort();
    if (pipePath.empty() || partial.empty()) {
        return false;
    }
    mCommand = command;
    mPipePath = pipePath;
    mPartial = partial;
    mVideoComplete = false;
    mFedAll.store(false);
    mStop.store(false);
    command.videoPath = pipePath;
    command.outputPath = partial;
    const std::vector<std::string> argv = MediaUtils::muxArguments(command);
    mCommandText = MediaUtils::commandText(argv);
    DNLogInfo("ffmpeg command %s ", mCommandText.c_str());
    mPid = ProcessUtil::startProgram(argv, logPath);
    if (mPid <= 0) {
        mPid = -1;
        return false;
    }
    mFeeder = std::thread([this] { feed(); });
    return true;
}

bool MuxStream::finish(long limitMs, const std::function<void()>& tick) {
    if (!started()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mVideoComplete = true;
    }
    mWake.notify_all();
    // ffmpeg ends once the copy closed the pipe; one killed at its limit
    // ends the copy too.
    const int status = ProcessUtil::waitProgram(mPid, "ffmpeg", limitMs, tick);
    mPid = -1;
    stopFeeding();
    DNLogInfo("ffmpeg command %s : ret : %d", mCommandText.c_str(), status);
    if (status == 0 && !mFedAll.load()) {
        DNLogError("The mux did not get all of %s", mCommand.videoPath.c_str());
    }
    return MediaUtils::completeOutput(status == 0 && mFedAll.load(), mPartial, mCommand.outputPath);
}

void MuxStream::abort() {
    if (!started()) {
        stopFeeding();
        return;
    }
    kill(mPid, SIGKILL);
    ProcessUtil::waitProgram(mPid, "ffmpeg");
    mPid = -1;
    stopFeeding();
    DNLogInfo("ffmpeg command %s : stopped", mCommandText.c_str());
    std::remove(mPartial.c_str());
}

void MuxStream::stopFeeding() {
    mStop.store(true);
    mWake.notify_all();
    if (mFeeder.joinable()) {
        mFeeder.join();
    }
}

bool MuxStream::stopped() {
    return mStop.load();
}

bool MuxStream::writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (stopped()) {
                return false;
            }
            struct pollfd writable = {fd, POLLOUT, 0};
            poll(&writable, 1, kWritableWaitMs);
            continue;
        }
        // EPIPE: ffmpeg is gone or read all it wanted.
        return false;
    }
    return true;
}

void MuxStream::feed() {
    // A pipe whose reader is gone fails the write instead of ending the
    // process; the signal stays with this thread and ends with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    int in = open(mCommand.videoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        DNLogError("The mux cannot read %s: %s", mCommand.videoPath.c_str(), strerror(errno));
    }
    // ffmpeg opens the pipe once it has opened the inputs before it. The
    // pipe is opened even without a file to copy, so that ffmpeg reads an
    // empty input and ends instead of waiting for a writer.
    int out = -1;
    while (!stopped()) {
        out = open(mPipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (out >= 0 || (errno != ENXIO && errno != EINTR)) {
            break;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait_for(lock, kOpenRetry, [this] { return stopped(); });
    }
    if (out < 0 && !stopped()) {
        DNLogError("The mux cannot write %s: %s", mPipePath.c_str(), strerror(errno));
    }
    std::vector<char> buffer(kChunk);
    // After the writer finished, the file is read to its end once more.
    bool complete = false;
    while (in >= 0 && out >= 0 && !stopped()) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            DNLogError("The mux cannot read %s: %s", mCommand.videoPath.c_str(), strerror(errno));
            break;
        }
        if (n == 0) {
            if (complete) {
                mFedAll.store(true);
                break;
            }
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait_for(lock, kGrowthWait, [this] { return mVideoComplete || stopped(); });
            complete = mVideoComplete;
            continue;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
            break;
        }
    }
    // ffmpeg reads the end of its input.
    closeFd(out);
    closeFd(in);
}

}  // namespace Core
}  // namespace Orvanta
