// The render root of an edit: a render manager whose drawing is the root
// composite's.
#pragma once

#include "Manager/RenderManager.h"

namespace QKEdit {

class QKCompositeImpl;

class DnEditRender : public Orvanta::Core::RenderManager {
public:
    DnEditRender(QKCompositeImpl* edit, Orvanta::Core::Config* config, bool outputOrientation,
                 unsigned int outputTexture, int outputFramebuffer);
    ~DnEditRender() override;

    // As the render manager's, without its hint of the next frame to the
    // source manager: the edit hands it the seek predictor's guess.
    void draw(Orvanta::Core::GLTexture target) override;
    // Ignores both arguments: face culling off, then the root composite
    // draws.
    void draw(Orvanta::Core::GLTexture target, const Orvanta::Core::TimeUnit& time) override;
    // The root composite's walk over its visible tracks.
    void generateSourceTime(const Orvanta::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& times) override;

private:
    QKCompositeImpl* mEdit;
};

}  // namespace QKEdit
