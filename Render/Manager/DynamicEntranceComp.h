// The opening block of a dynamic template.
#pragma once

#include <map>
#include <string>

#include "Manager/DynamicSegmentComp.h"

namespace Orvanta {
namespace Core {

class DynamicEntranceComp : public DynamicSegmentComp {
public:
    DynamicEntranceComp(RenderComp* parent, std::string name);
    DynamicEntranceComp(const DynamicEntranceComp& other);
    DynamicEntranceComp(DynamicEntranceComp* other, std::map<std::string, std::string>& keyMap);
};

}  // namespace Core
}  // namespace Orvanta
