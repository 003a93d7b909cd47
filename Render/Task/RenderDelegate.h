// The reports of a render task. Every callback has an empty default, so a
// delegate overrides only what it needs.
#pragma once

#include "Common.h"

namespace Orvanta {
namespace Core {

class DN_EXPORT RenderDelegate {
public:
    virtual ~RenderDelegate() {}

    // The task began; nothing is prepared yet.
    virtual void renderStarted() {}
    // Progress in 0..1.
    virtual void renderUpdate(float progress) { (void)progress; }
    // success is false when no output was produced.
    virtual void renderEnd(bool success) { (void)success; }
    virtual void renderCancelled() {}
    // Timings are ready; the delegate pulls them from the task.
    virtual void renderInfo() {}
    // The task's error code, 0 when there was none.
    virtual void renderError(int code) { (void)code; }
};

}  // namespace Core
}  // namespace Orvanta
