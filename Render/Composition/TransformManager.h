// Keyframed layer transforms: one record per frame of the parent
// composition (anchor, position, scale, rotation, opacity) with clamping and
// interpolation between records, cached matrices, an anchor offset, and the
// conversion of matrices between the composition frame (origin top left,
// y down, z into the screen) and the centred y-up GL frame.
#pragma once

#include <map>
#include <string>

#include <rapidjson/fwd.h>

#include "Base/Mat4.h"
#include "Base/Quaternion.h"
#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

// (1 - t) * a + t * b per component.
Vec3 Lerp(Vec3 a, Vec3 b, float t);

class TransformManager {
public:
    class TransformData {
    public:
        // Anchor and position 0, scale 1, rotation 0, opacity 1, dirty.
        TransformData();
        // The defaults, then the keys "a", "p", "s", "r" and "t" in
        // document order.
        explicit TransformData(const rapidjson::Value& json);
        // Values, dirty flag and both caches.
        TransformData(const TransformData& other);
        // Values only; the target's caches are freed and it becomes dirty.
        TransformData& operator=(const TransformData& other);
        ~TransformData();

        const Vec3& anchor() const { return mAnchor; }
        const Vec3& position() const { return mPosition; }
        const Vec3& scale() const { return mScale; }
        // Degrees.
        Vec3 rotation() const;
        float alpha() const { return mOpacity; }
        // From the radian angles, matrix order Rx * Ry * Rz.
        Quaternion quaternion() const;

        void setAnchor(const Vec3& anchor);
        void setPosition(const Vec3& position);
        void setScale(const Vec3& scale);
        void setRotation(const Vec3& degrees);
        // Opacity is not part of the matrices: the caches stay.
        void setAlpha(float alpha) { mOpacity = alpha; }

        void resetTransformCache(bool freeNow);
        bool isDirty() const { return mDirty; }
        bool hasAECache() const { return mAETransform != nullptr; }
        bool hasGLCache() const { return mGLTransform != nullptr; }

        // T(position) * R * S(scale) * T(-anchor) in composition pixels.
        // is2d keeps only x and y of anchor, position and scale and the z
        // rotation; that matrix is never cached.
        Mat4 aeTransform(bool is2d);
        // The same in the centred frame of width x height. The cached 3D
        // matrix keeps the size it was built with until the record is
        // marked dirty or its caches are freed.
        Mat4 transform(float width, float height, bool is2d);

    private:
        void freeCaches();
        Vec3 anchor2d() const { return Vec3(mAnchor.x, mAnchor.y, 0); }
        Vec3 position2d() const { return Vec3(mPosition.x, mPosition.y, 0); }
        Vec3 scale2d() const { return Vec3(mScale.x, mScale.y, 1); }
        Quaternion quaternion2d() const;

        friend class TransformManager;

        bool mDirty = true;
        Vec3 mAnchor;
        Vec3 mPosition;
        Vec3 mScale = Vec3(1.0f);
        // Radians.
        Vec3 mRotation;
        float mOpacity = 1.0f;
        Mat4* mGLTransform = nullptr;
        Mat4* mAETransform = nullptr;
    };

    using TransformMap = std::map<long, TransformData*>;

    // What every matrix lookup of an empty manager returns.
    static const Mat4 mIdentity;

    TransformManager();
    // Anchor offset, frame offset and deep copies of the records.
    TransformManager(const TransformManager& other);
    TransformManager& operator=(const TransformManager&) = delete;
    virtual ~TransformManager();

    // Every frame argument is reduced by it to give the record's key; 0
    // after construction, clear() and load().
    long mFrameOffset = 0;

    // Lookups at frame f of the parent composition: the record at the key,
    // the first record before the first key, the last after the last key,
    // and interpolation in between.
    Vec3 anchor(long frame) const;
    Vec3 position(long frame) const;
    Vec3 scale(long frame) const;
    // Degrees.
    Vec3 rotation(long frame) const;
    float alpha(long frame) const;
    Mat4 aetransform(long frame, bool is2d) const;
    // In the centred frame of the parent composition's width x height.
    Mat4 transform(long frame, float width, float height, bool is2d) const;
    Mat4 aetransformWithAnchorOffset(long frame, bool is2d) const;
    Mat4 transformWithAnchorOffset(long frame, float width, float height, bool is2d) const;

    // The anchor offset matrix becomes the translation by -v.
    void setAnchorOffset(const Vec3& v);
    const Mat4& anchorOffset() const { return mAnchorOffset; }
    // Moves every record's anchor by -v; nothing when v is exactly zero.
    void removeAnchorOffsetFrameData(const Vec3& v);

    // The record at the frame's key, inserted with the defaults when there
    // is none; the manager keeps it.
    TransformData* createDataAtTime(long frame);
    void setAnchorAtTime(const Vec3& anchor, long frame);
    void setPositionAtTime(const Vec3& position, long frame);
    void setScaleAtTime(const Vec3& scale, long frame);
    void setRotationAtTime(const Vec3& degrees, long frame);
    void setAlphaAtTime(float alpha, long frame);

    // The records themselves; callers may change them in place.
    TransformMap& transforms() { return mTransforms; }
    const TransformMap& transforms() const { return mTransforms; }

    // Frees every cached matrix.
    void unprepare();
    // Deletes every record and resets the frame offset; the anchor offset
    // stays.
    void clear();
    // An array gives one record per element at keys 0, 1, ...; an object
    // one record at key 0; anything else leaves the manager empty.
    void load(const rapidjson::Value& value);
    // A data file whose root is an array, read through the file codec;
    // anything else leaves the manager as it was.
    void load(const std::string& dataFilePath);
    // Replaces records from frame f on (an object: one; an array: one per
    // element); nothing is cleared.
    void loadNewData(const rapidjson::Value& value, long frame);

    // C * m * C^-1, where C maps (x, y, z) to (x - width/2, height/2 - y, -z):
    // the transform m re-expressed for points given in the centred frame.
    static Mat4 ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height);
    // C^-1 * m * C: back from the centred frame to composition pixels.
    static Mat4 ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height);

private:
    // The record to use directly (second null), or the two records around
    // the key and the interpolation weight; false for an empty manager.
    struct Span {
        TransformData* first = nullptr;
        TransformData* second = nullptr;
        float t = 0;
    };
    bool locate(long frame, Span& span) const;
    void replaceRecord(long key, TransformData* record);

    // C^-1: (x, y, z) to (x + width/2, height/2 - y, -z).
    static Mat4 getGLToAEConversionMatrix(float width, float height);

    Mat4 mAnchorOffset = Mat4(true);
    TransformMap mTransforms;
};

}  // namespace Core
}  // namespace Orvanta
