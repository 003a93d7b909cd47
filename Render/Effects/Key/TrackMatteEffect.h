// "DN_TrackMatte": masks the layer with a matte read from a media file (a
// video or a still), sampled at the same place and stretched to the output.
// The layer's colour stays and its alpha is multiplied by the matte's luma
// (mode 0), inverted luma (1), alpha (2) or inverted alpha (3); other modes
// leave it. A matte file that holds no media passes the layer through, with
// one error. Driven by two setters; not made from templates, never cloned.
// Blending is left as found.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class AVSource;
class RenderAVLayer;

class TrackMatteEffect : public EffectFrame {
public:
    explicit TrackMatteEffect(RenderLayer* layer);
    // The file and the mode; its own matte source and shader on its next
    // frame.
    TrackMatteEffect(const TrackMatteEffect& other);
    // Removes the matte source from the render manager and deletes it.
    ~TrackMatteEffect() override;

    // Nothing when the matte source already reads that file; otherwise the
    // source is made again at the next frame.
    void setMatteFile(const std::string& path);
    // A change rebuilds the shader at the next frame.
    void setMatteType(int type);

    // The matte source and the shader when they must be made, the matte
    // brought to the time, then the destination sizing.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    // Releases the shader, the quad and the matte's decoded content; the
    // destination stays.
    void unprepare() override;
    std::string matchName() const override { return "DN_TrackMatte"; }
    void generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) override;

    const std::string& matteFile() const { return mMatteFile; }
    int matteType() const { return mMatteType; }
    AVSource* matteSource() const { return mMatteSource; }
    const std::string& matteKey() const { return mMatteKey; }
    // How many times a shader was built.
    int shaderBuilds() const { return mShaderBuilds; }

    // The fragment stage of a mode.
    static std::string getFragmentFunction(int type);
    // The vertex stage: the texture coordinate unchanged ("flip" unused).
    static const char* const kVertexShader;

private:
    RenderAVLayer* avLayer() const;
    RenderManager* sourceManager() const;
    void makeMatteSource();
    void dropMatteSource();

    AVSource* mMatteSource = nullptr;
    std::string mMatteKey;
    std::string mMatteFile;
    bool mMatteChanged = true;
    int mMatteType = 0;
    bool mShaderDirty = true;
    int mShaderBuilds = 0;
};

}  // namespace Core
}  // namespace Orvanta
