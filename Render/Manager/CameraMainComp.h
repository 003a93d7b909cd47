// The main composition of a camera template: its time follows the
// template's camera block instead of the composition's clock.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

class CameraTemplateManager;

class CameraMainComp : public RenderComp {
public:
    CameraMainComp(RenderComp* parent, std::string name, CameraTemplateManager* manager)
        : RenderComp(parent, std::move(name)), mManager(manager) {}
    CameraMainComp(const CameraMainComp&) = delete;
    CameraMainComp& operator=(const CameraMainComp&) = delete;

    bool setCurrentCompTime(const TimeUnit& t) override;

    void setTimeFrame(long frame) { mCurrentTime.set(frame, frameRate()); }

private:
    CameraTemplateManager* mManager;
};

}  // namespace Core
}  // namespace Orvanta
