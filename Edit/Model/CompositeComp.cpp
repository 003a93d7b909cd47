/*
 * Ties a sub-composite into the render tree: a draw that reaches the node is handed to the
 * composite, and a request for source times is answered by the composite's visible tracks.
 */
#include "Edit/Model/CompositeComp.h"

#include "Edit/Model/QKCompositeImpl.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "QKDNTrackGroup.h"
#include "Manager/RenderManager.h"

namespace QKEdit {

CompositeComp::CompositeComp(QKCompositeImpl* composite, int width, int height, long frames, std::string name)
    : RenderComp(composite->editServices()->render(), width, height, static_cast<unsigned long>(frames),
                 std::move(name)),
      mComposite(composite) {}

void CompositeComp::draw(Orvanta::Core::GLTexture texture, const Orvanta::Core::TimeUnit& time) {
    (void)texture;
    (void)time;
    mComposite->draw();
}

void CompositeComp::generateSourceTime(const Orvanta::Core::TimeUnit& time,
                                       std::map<std::string, std::vector<double>>& times) {
    std::vector<QKRenderTrackImpl*> visible;
    {
        // The mutex is held just while the groups are walked. The tracks collected here are asked
        // for their source times after it is released, so their work does not block changes to the
        // group list.
        std::lock_guard<std::mutex> lock(mComposite->mGroupMutex);
        for (QKDNTrackGroup* group : mComposite->mGroups) {
            for (QKDNTrack* track : group->tracks()) {
                if (track->trackType() == QKDNTrackTypeAudio) {
                    continue;
                }
                auto* visual = dynamic_cast<QKRenderTrackImpl*>(track);
                // Visibility is tested against the time passed in, not the node's current time, so
                // the walk can answer for a frame that is not being drawn.
                if (visual && visual->enabled() && visual->visibleAt(time)) {
                    visible.push_back(visual);
                }
            }
        }
    }
    for (QKRenderTrackImpl* track : visible) {
        track->generateSourceTime(time, times);
    }
}

}  // namespace QKEdit
