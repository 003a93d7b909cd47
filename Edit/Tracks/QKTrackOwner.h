// The composite a track sits in, as the tracks see it: its size and drawing
// composition, whether the edit's size changed under it, and the edit. The
// edit composite (Model/QKCompositeImpl) is one; tracks ask through this
// instead of including the composite.
#pragma once

namespace Orvanta {
namespace Core {
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKCompositeImpl;
class QKDNComposite;
class QKEditServices;

class QKTrackOwner {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual Orvanta::Core::RenderComp* renderComp() const = 0;
    virtual bool needRescale() const = 0;
    virtual QKEditServices* editServices() const = 0;
    // The owner itself, for the few that work on composites.
    virtual QKCompositeImpl* compositeImpl() = 0;
    virtual QKDNComposite* publicComposite() = 0;

protected:
    QKTrackOwner() = default;
    ~QKTrackOwner() = default;
};

}  // namespace QKEdit
