/*
 * Builds a segment tagged kDynamicElementExit and adds no state, so its copy constructors leave
 * copying and the relisting of slots to the segment's.
 */
#include "Manager/DynamicExitComp.h"

namespace Orvanta {
namespace Core {

DynamicExitComp::DynamicExitComp(RenderComp* parent, std::string name)
    : DynamicSegmentComp(parent, std::move(name), kDynamicElementExit) {}

DynamicExitComp::DynamicExitComp(const DynamicExitComp& other) : DynamicSegmentComp(other) {}

DynamicExitComp::DynamicExitComp(DynamicExitComp* other, std::map<std::string, std::string>& keyMap)
    : DynamicSegmentComp(other, keyMap) {}

}  // namespace Core
}  // namespace Orvanta
