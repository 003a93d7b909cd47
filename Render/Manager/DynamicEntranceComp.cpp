/*
 * Builds a segment tagged kDynamicElementEntrance; both copy constructors forward to the
 * segment's, which fill the copy's slot lists from its own tree.
 */
#include "Manager/DynamicEntranceComp.h"

namespace Orvanta {
namespace Core {

DynamicEntranceComp::DynamicEntranceComp(RenderComp* parent, std::string name)
    : DynamicSegmentComp(parent, std::move(name), kDynamicElementEntrance) {}

DynamicEntranceComp::DynamicEntranceComp(const DynamicEntranceComp& other) : DynamicSegmentComp(other) {}

DynamicEntranceComp::DynamicEntranceComp(DynamicEntranceComp* other, std::map<std::string, std::string>& keyMap)
    : DynamicSegmentComp(other, keyMap) {}

}  // namespace Core
}  // namespace Orvanta
