// The work of a still-image render in its child process: the record's
// inputs given to an image task, which renders them.
#pragma once

#include "Task/RenderDelegate.h"

namespace Orvanta {
namespace Core {

class RenderImageTask;
struct RenderImageProcessData;

class RenderImageProcessTask : public RenderDelegate {
public:
    // Takes the task; the record stays the caller's.
    RenderImageProcessTask(RenderImageProcessData* data, RenderImageTask* task);
    ~RenderImageProcessTask() override;
    RenderImageProcessTask(const RenderImageProcessTask&) = delete;
    RenderImageProcessTask& operator=(const RenderImageProcessTask&) = delete;

    void renderStarted() override {}
    void renderUpdate(float progress) override { (void)progress; }
    void renderEnd(bool success) override { (void)success; }
    void renderCancelled() override {}

    // Adds the filters and watermarks, commits and renders; the render's
    // result. False without images, output folder or filter.
    bool simple();

private:
    RenderImageProcessData* mData;
    RenderImageTask* mTask;
};

}  // namespace Core
}  // namespace Orvanta
