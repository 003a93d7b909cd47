/*
 * Turns a field of view, an aspect ratio and near and far planes into the perspective projection
 * of a composition's 3D view. Focal length and field of view are two forms of one setting, tied by
 * the film height, so setting either recomputes the other. Each frame, prepareForFrame first
 * matches the film to the composition and then takes the focal length from the table that
 * loadFromJson filled. The setters rebuild the matrix only when asked, so several can be chained
 * and the last one does the update.
 */
#include "Composition/RenderCameraLayer.h"

#include <cmath>
#include <memory>

#include <rapidjson/document.h>

#include "Composition/RenderComp.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

RenderCameraLayer::RenderCameraLayer(RenderComp* comp) : RenderNullLayer(comp) {
    mIsCamera = true;
    setLayerType(kLayerTypeCamera, true);
    if (comp) {
        setFilmSize(comp->width(false), comp->height(false), true);
    } else {
        // Without a composition the film keeps its default size.
        updateProjectionMatrix();
    }
}

RenderCameraLayer::RenderCameraLayer(const RenderCameraLayer& other)
    : RenderNullLayer(other),
      mFov(other.mFov),
      mNear(other.mNear),
      mFar(other.mFar),
      mAspect(other.mAspect),
      mFilmWidth(other.mFilmWidth),
      mFilmHeight(other.mFilmHeight),
      mFocalTable(other.mFocalTable),
      mFocalLength(0) {
    mIsCamera = true;
    setLayerType(kLayerTypeCamera, true);
    // The matrix is not among the copied members and starts from its default, so it is rebuilt
    // here from the copied settings.
    updateProjectionMatrix();
}

RenderCameraLayer::~RenderCameraLayer() = default;

// The frustum is symmetric about the view axis. With the defaults (45 degrees, near 1, aspect
// 1.7778) top is about 0.414 and width about 1.473, so left and right are -0.736 and 0.736, and
// bottom is -0.414.
void RenderCameraLayer::updateProjectionMatrix() {
    // pi / 360: half the angle, in radians.
    const float top = mNear * std::tan(mFov * 0.008726646f);
    const float width = 2 * top * mAspect;
    const float left = width * -0.5f;
    const float right = width + left;
    const float bottom = top - 2 * top;
    mProjection.setFrustum(left, right, bottom, top, mNear, mFar);
}

// With a film height of 1080, a focal length of 540 gives atan(1) doubled, which is 90 degrees.
void RenderCameraLayer::setFocalLength(float f, bool update) {
    mFocalLength = f;
    // 360 / pi: twice the half-angle, in degrees. A focal length of 0 gives
    // 180.
    mFov = static_cast<float>(std::atan((mFilmHeight * 0.5) / f) * 114.59156);
    if (update) {
        updateProjectionMatrix();
    }
}

void RenderCameraLayer::setFilmSize(int width, int height, bool update) {
    mFilmWidth = width;
    mFilmHeight = height;
    mAspect = static_cast<float>(static_cast<double>(width) / static_cast<double>(height));
    if (update) {
        updateProjectionMatrix();
    }
}

void RenderCameraLayer::setFov(float fov, bool update) {
    if (fov == mFov) {
        return;
    }
    mFov = fov;
    // The inverse of setFocalLength: 90 degrees on a film height of 1080 gives 540 / tan(45
    // degrees) = 540.
    mFocalLength = static_cast<float>((mFilmHeight * 0.5) / std::tan(fov * M_PI / 360.0));
    if (update) {
        updateProjectionMatrix();
    }
}

void RenderCameraLayer::setAspect(float aspect, bool update) {
    if (aspect == mAspect) {
        return;
    }
    mAspect = aspect;
    if (update) {
        updateProjectionMatrix();
    }
}

void RenderCameraLayer::setNearFar(float zNear, float zFar, bool update) {
    if (zNear == mNear && zFar == mFar) {
        return;
    }
    mNear = zNear;
    mFar = zFar;
    if (update) {
        updateProjectionMatrix();
    }
}

void RenderCameraLayer::prepareForFrame(const TimeUnit& time) {
    RenderLayer::prepareForFrame(time);
    // The camera has no size of its own: the film follows the composition.
    if (mParentComp) {
        const int w = width(false);
        const int h = height(false);
        if (w != mFilmWidth || h != mFilmHeight) {
            setFilmSize(w, h, true);
        }
    }
    if (mFocalTable.empty()) {
        return;
    }
    const long frame = time.frame(false);
    // A frame outside the table takes the last entry, which is how a table of one number serves
    // all frames. The empty table was turned away above, since back() needs an element.
    const float focal = (frame >= 0 && static_cast<size_t>(frame) < mFocalTable.size())
                            ? mFocalTable[static_cast<size_t>(frame)]
                            : mFocalTable.back();
    if (focal != mFocalLength) {
        setFocalLength(focal, true);
    }
}

void RenderCameraLayer::loadFromJson(const rapidjson::Value& json, Config* config) {
    RenderLayer::loadFromJson(json, config);
    if (!json.IsObject()) {
        return;
    }
    auto focal = json.FindMember("focal");
    if (focal == json.MemberEnd()) {
        return;
    }
    if (focal->value.IsNumber()) {
        mFocalTable.push_back(focal->value.GetFloat());
        return;
    }
    if (!focal->value.IsString() || !config) {
        return;
    }
    std::unique_ptr<FileCodec> codec(config->loadDataFile(focal->value.GetString()));
    if (!codec) {
        return;
    }
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, codec->output(), codec->outputLength()) || !doc.IsArray()) {
        return;
    }
    // The position in the table is the frame number, which holds for a file as long as its
    // elements are all numbers: others are skipped and leave no gap.
    for (const rapidjson::Value& v : doc.GetArray()) {
        if (v.IsNumber()) {
            mFocalTable.push_back(v.GetFloat());
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
