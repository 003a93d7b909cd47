// Camera templates shown under a render. Not part of this build yet: no
// template is ever set, so there is no change to apply.
#pragma once

#include <mutex>

#include "Common.h"

namespace Orvanta {
namespace Core {

class RenderContext;

class CameraTemplateManager {
public:
    explicit CameraTemplateManager(RenderContext* context) : mContext(context) {}
    ~CameraTemplateManager() = default;
    DN_DISALLOW_COPY(CameraTemplateManager);

    void checkTemplateChange();

    RenderContext* context() const { return mContext; }

private:
    RenderContext* mContext;
    std::mutex mMutex;
};

}  // namespace Core
}  // namespace Orvanta
