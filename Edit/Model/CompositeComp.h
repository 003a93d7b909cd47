// The render node of a sub-composite: a composition registered with the
// edit's render root under the composite's id, whose draw is the
// composite's draw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Composition/RenderComp.h"

namespace QKEdit {

class QKCompositeImpl;

class CompositeComp : public Orvanta::Core::RenderComp {
public:
    CompositeComp(QKCompositeImpl* composite, int width, int height, long frames, std::string name);

    // Both arguments are ignored: the composite draws at the node's time.
    void draw(Orvanta::Core::GLTexture texture, const Orvanta::Core::TimeUnit& time) override;
    // Over the enabled tracks visible at time, group by group.
    void generateSourceTime(const Orvanta::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& times) override;

    QKCompositeImpl* composite() const { return mComposite; }

private:
    QKCompositeImpl* mComposite;
};

}  // namespace QKEdit
