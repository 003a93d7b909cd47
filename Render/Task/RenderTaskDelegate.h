// Runs a template render in the host's own process and records its
// reports: a status text, the last progress and the timing information.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Common.h"
#include "Task/RenderDelegate.h"

namespace Orvanta {
namespace Core {

class RenderTask;

class DN_EXPORT RenderTaskDelegate : public RenderDelegate {
public:
    // Wraps a task that the caller keeps owning and becomes its delegate.
    explicit RenderTaskDelegate(RenderTask* task);
    // Creates and owns a task for the template folder and output file.
    RenderTaskDelegate(const char* templateFolder, const char* outputFile);
    ~RenderTaskDelegate() override;
    DN_DISALLOW_COPY(RenderTaskDelegate);

    bool start();

    RenderTask* task() const { return mTask; }
    // "", then "start", "end", "crash" or "cancel".
    std::string status() const;
    float progress() const;
    int error() const;
    std::map<std::string, std::string> renderedInfo() const;

    void renderStarted() override;
    void renderUpdate(float progress) override;
    void renderEnd(bool success) override;
    void renderCancelled() override;
    void renderInfo() override;
    void renderError(int code) override;

private:
    RenderTask* mTask;
    bool mOwnsTask;
    std::string mStatus;
    float mProgress = 0;
    std::map<std::string, std::string> mRenderInfo;
    // Other threads may poll while start() runs.
    mutable std::mutex mLock;
};

}  // namespace Core
}  // namespace Orvanta
