// The main composition of a filter template laid over a render: it plays
// in a loop instead of stopping at its last frame.
#pragma once

#include <string>

#include "Composition/RenderComp.h"

namespace Orvanta {
namespace Core {

class FilterMainComp : public RenderComp {
public:
    // Registers under its name with the parent's render manager.
    FilterMainComp(RenderComp* parent, std::string name) : RenderComp(parent, std::move(name)) {}
    ~FilterMainComp() override;
    FilterMainComp(const FilterMainComp&) = delete;
    FilterMainComp& operator=(const FilterMainComp&) = delete;

    // The time wraps into [0, duration); always true.
    bool setCurrentCompTime(const TimeUnit& t) override;
};

}  // namespace Core
}  // namespace Orvanta
