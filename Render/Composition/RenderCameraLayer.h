// The 3D camera of a composition: a null layer whose world matrix (camera
// form) gives the view, with a perspective projection built from a field
// of view, near and far planes, an aspect ratio and a film size, and a
// per-frame focal length read from the template.
#pragma once

#include <vector>

#include "Base/Mat4.h"
#include "Composition/RenderNullLayer.h"

namespace Orvanta {
namespace Core {

class RenderCameraLayer : public RenderNullLayer {
public:
    // The film takes the composition's size.
    explicit RenderCameraLayer(RenderComp* comp);
    // Settings and focal table copied; the focal length starts at 0 and is
    // set from the table at the first frame.
    RenderCameraLayer(const RenderCameraLayer& other);
    RenderCameraLayer& operator=(const RenderCameraLayer&) = delete;
    ~RenderCameraLayer() override;

    // Follows the composition's size and the focal table.
    void prepareForFrame(const TimeUnit& time) override;
    // "focal": one number for every frame, or the name of a data file
    // holding an array of one number per frame. Appends to the table.
    void loadFromJson(const rapidjson::Value& json, Config* config) override;

    float getFocalLength() const { return mFocalLength; }
    float getAspect() const { return mAspect; }
    int getFilmWidth() const { return mFilmWidth; }
    int getFilmHeight() const { return mFilmHeight; }
    // Degrees, the full vertical angle.
    float getFov() const { return mFov; }
    float getNear() const { return mNear; }
    float getFar() const { return mFar; }
    const std::vector<float>& focalTable() const { return mFocalTable; }
    Mat4& getProjectionMatrix() { return mProjection; }

    void updateProjectionMatrix();
    // The field of view follows: twice the half-angle of half the film
    // height at the distance f.
    void setFocalLength(float f, bool update);
    // The focal length and field of view stay.
    void setFilmSize(int width, int height, bool update);
    // The focal length follows. A value equal to the current one changes
    // nothing.
    void setFov(float fov, bool update);
    void setAspect(float aspect, bool update);
    void setNearFar(float zNear, float zFar, bool update);

private:
    Mat4 mProjection = Mat4(true);
    float mFov = 45;
    float mNear = 1;
    float mFar = 200000;
    float mAspect = 1.7777778f;
    int mFilmWidth = 1920;
    int mFilmHeight = 1080;
    std::vector<float> mFocalTable;
    float mFocalLength = 0;
};

}  // namespace Core
}  // namespace Orvanta
