// The delegate of a render in its child process: runs the task and turns
// every report into a message to the parent.
#pragma once

#include "Task/RenderDelegate.h"

namespace Orvanta {
namespace Core {

struct RenderProcessData;

class RenderProcessTask : public RenderDelegate {
public:
    // Installs itself as the task's delegate and runs the whole render.
    explicit RenderProcessTask(RenderProcessData* data);
    // Deletes the task and the child's record.
    ~RenderProcessTask() override;
    RenderProcessTask(const RenderProcessTask&) = delete;
    RenderProcessTask& operator=(const RenderProcessTask&) = delete;

    void renderStarted() override;
    void renderUpdate(float progress) override;
    void renderEnd(bool success) override;
    void renderCancelled() override;
    void renderInfo() override;
    void renderError(int code) override;

private:
    void send(const char* text);

    RenderProcessData* mData;
};

}  // namespace Core
}  // namespace Orvanta
