/*
 * Passes start() to a render task and keeps the latest of each report behind one mutex, so that
 * another thread can poll while the render runs. The task calls the render... methods, which write
 * the status, progress and timings; the getters copy them out under the same lock. error() takes
 * no lock, since it asks the task itself, and the code given to renderError is dropped.
 */
#include "Task/RenderTaskDelegate.h"

#include <cstdio>

#include "Task/RenderTask.h"

namespace Orvanta {
namespace Core {

namespace {

// Six decimals: 1.5 becomes "1.500000". A longer number than the buffer holds is cut, not overrun.
std::string formatSeconds(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

}  // namespace

RenderTaskDelegate::RenderTaskDelegate(RenderTask* task) : mTask(task), mOwnsTask(false) {
    if (mTask) {
        mTask->setRenderDelegate(this);
    }
}

RenderTaskDelegate::RenderTaskDelegate(const char* templateFolder, const char* outputFile)
    : mTask(new RenderTask(templateFolder, outputFile, this)), mOwnsTask(true) {}

// A wrapped task is left alone, since its caller still owns it.
RenderTaskDelegate::~RenderTaskDelegate() {
    if (mOwnsTask) {
        delete mTask;
    }
}

bool RenderTaskDelegate::start() {
    return mTask ? mTask->start() : false;
}

std::string RenderTaskDelegate::status() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mStatus;
}

float RenderTaskDelegate::progress() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mProgress;
}

int RenderTaskDelegate::error() const {
    return mTask ? mTask->error() : 0;
}

std::map<std::string, std::string> RenderTaskDelegate::renderedInfo() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mRenderInfo;
}

void RenderTaskDelegate::renderStarted() {
    std::lock_guard<std::mutex> guard(mLock);
    mStatus = "start";
}

void RenderTaskDelegate::renderUpdate(float progress) {
    std::lock_guard<std::mutex> guard(mLock);
    mProgress = progress;
}

void RenderTaskDelegate::renderEnd(bool success) {
    std::lock_guard<std::mutex> guard(mLock);
    mStatus = success ? "end" : "crash";
}

void RenderTaskDelegate::renderCancelled() {
    std::lock_guard<std::mutex> guard(mLock);
    mStatus = "cancel";
}

// Rebuilt from nothing, so a task without timing information leaves an empty map rather than older
// numbers.
void RenderTaskDelegate::renderInfo() {
    std::lock_guard<std::mutex> guard(mLock);
    mRenderInfo.clear();
    if (!mTask || !mTask->renderTaskInfo()) {
        return;
    }
    const RenderTaskInfo* info = mTask->renderTaskInfo();
    mRenderInfo["duration"] = formatSeconds(info->duration);
    mRenderInfo["renderTime"] = formatSeconds(info->renderTime);
    mRenderInfo["encodeTime"] = formatSeconds(info->encodeTime);
    mRenderInfo["totalTime"] = formatSeconds(info->totalTime);
}

void RenderTaskDelegate::renderError(int code) {
    (void)code;
}

}  // namespace Core
}  // namespace Orvanta
