// What composites, tracks, effects and packages ask of the edit they belong
// to: the drawing thread's task queue, the resource registry of a save or
// load, the render side, its root and other composites and its sound. The
// edit manager (Model/QKEditManagerInternal) gives them; the folders below it
// see only this.
#pragma once

#include <functional>
#include <string>

namespace Orvanta {
namespace Core {
class RenderManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKAudioManagerImpl;
class QKCompositeImpl;
class QKDNEditManager;
class QKDNResource;

class QKEditServices {
public:
    // From any thread; the tasks run on the drawing thread at the next draw,
    // in order.
    virtual void addContextSafeTask(std::function<void()> task) = 0;
    // The resource registry of a save or load; see QKEditManagerInternal.
    virtual std::string addResource(const QKDNResource* resource) = 0;
    virtual QKDNResource* getResource(const std::string& key) const = 0;
    virtual Orvanta::Core::RenderManager* render() const = 0;
    virtual QKCompositeImpl* composite(const std::string& id) const = 0;
    virtual QKAudioManagerImpl* audioManager() = 0;
    // The audio manager if one was made; never makes one.
    virtual QKAudioManagerImpl* existingAudioManager() const = 0;
    // The root composite, whose size and frame rate sub-composites follow.
    virtual QKCompositeImpl* rootComposite() = 0;
    // The public edit object.
    virtual QKDNEditManager* facade() const = 0;

    // The size the last loaded document was made for.
    int documentWidth = 0;
    int documentHeight = 0;

protected:
    QKEditServices() = default;
    ~QKEditServices() = default;
    QKEditServices(const QKEditServices&) = delete;
    QKEditServices& operator=(const QKEditServices&) = delete;
};

}  // namespace QKEdit
