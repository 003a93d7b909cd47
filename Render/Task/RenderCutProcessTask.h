// The work of a cut in its child process: runs the child's copy of the
// cut task.
#pragma once

#include "Task/RenderDelegate.h"

namespace Orvanta {
namespace Core {

class RenderCutTask;

class RenderCutProcessTask : public RenderDelegate {
public:
    explicit RenderCutProcessTask(RenderCutTask* task) : mTask(task) {}
    // Deletes the task.
    ~RenderCutProcessTask() override;
    RenderCutProcessTask(const RenderCutProcessTask&) = delete;
    RenderCutProcessTask& operator=(const RenderCutProcessTask&) = delete;

    void renderStarted() override {}
    void renderUpdate(float progress) override { (void)progress; }
    void renderEnd(bool success) override { (void)success; }
    void renderCancelled() override {}

    // The cut's result.
    bool startRender();
    RenderCutTask* renderTask() const { return mTask; }

private:
    RenderCutTask* mTask;
};

}  // namespace Core
}  // namespace Orvanta
