// The closing block of a dynamic template.
#pragma once

#include <map>
#include <string>

#include "Manager/DynamicSegmentComp.h"

namespace Orvanta {
namespace Core {

class DynamicExitComp : public DynamicSegmentComp {
public:
    DynamicExitComp(RenderComp* parent, std::string name);
    DynamicExitComp(const DynamicExitComp& other);
    DynamicExitComp(DynamicExitComp* other, std::map<std::string, std::string>& keyMap);
};

}  // namespace Core
}  // namespace Orvanta
