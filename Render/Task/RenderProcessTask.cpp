/*
 * Runs one render inside the child process and turns each of its reports into a text message for
 * the parent. Building the object performs the whole render: the constructor blocks in start(),
 * which calls back into the methods below. They all send through mData, so the record has to stay
 * alive until the last report is out.
 */
#include "Task/RenderProcessTask.h"

#include <cstdio>

#include "Log/corelog.h"
#include "Task/RenderProcessData.h"
#include "Task/RenderTask.h"

namespace Orvanta {
namespace Core {

RenderProcessTask::RenderProcessTask(RenderProcessData* data) : mData(data) {
    RenderTask* task = mData->mTask;
    if (!task) {
        return;
    }
    task->setRenderDelegate(this);
    DNLogInfo("Child Process RenderProcessTask before startRender()");
    const bool ok = task->start();
    if (!ok) {
        // A render stopped by a cancel skips its closing reports in start(), so they are sent from
        // here; otherwise the parent would get no error or fail text.
        renderUpdate(1.0f);
        renderInfo();
        renderError(task->error());
        renderEnd(false);
    }
    DNLogInfo("Child Process RenderProcessTask after startRender(), %s ", ok ? "true" : "false");
}

RenderProcessTask::~RenderProcessTask() {
    DNLogInfo("RenderProcessTask release");
    // A task the host owns may not live on the heap (a host's local
    // variable): the child leaves it to the process exit.
    if (mData->mOwnsTask) {
        // The task's destructor may still report a progress of 1 through this delegate, so the
        // task goes before the record that sends it.
        delete mData->mTask;
    }
    mData->mTask = nullptr;
    DNLogInfo("RenderProcessData release");
    delete mData;
}

void RenderProcessTask::send(const char* text) { mData->sendMessage(kMessageToParent, text); }

void RenderProcessTask::renderStarted() { send(kProcessStatusStart); }

void RenderProcessTask::renderUpdate(float progress) {
    char text[64];
    // A progress of 0.5 travels as "update:0.500000".
    snprintf(text, sizeof(text), "update:%f", progress);
    send(text);
}

void RenderProcessTask::renderEnd(bool success) { send(success ? kProcessStatusEnd : kProcessStatusFail); }

void RenderProcessTask::renderCancelled() { send(kProcessStatusCancel); }

void RenderProcessTask::renderInfo() {
    RenderTaskInfo* info = mData->mTask ? mData->mTask->renderTaskInfo() : nullptr;
    if (!info) {
        return;
    }
    char text[kProcessMessageTextSize];
    snprintf(text, sizeof(text), "duration:%f", static_cast<double>(info->duration));
    send(text);
    snprintf(text, sizeof(text), "renderTime:%f", info->renderTime);
    send(text);
    snprintf(text, sizeof(text), "encodeTime:%f", info->encodeTime);
    send(text);
    snprintf(text, sizeof(text), "totalTime:%f", info->totalTime);
    send(text);
}

void RenderProcessTask::renderError(int code) {
    char text[32];
    snprintf(text, sizeof(text), "error:%d", code);
    send(text);
}

}  // namespace Core
}  // namespace Orvanta
