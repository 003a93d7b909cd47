/*
 * Stores a layer's transform as records keyed by frame and turns them into values or matrices for
 * a requested frame. Each getter goes through locate(), which finds either one record to use as it
 * is or two to blend. A single record caches its AE and GL matrices, while blended matrices are
 * composed anew on each call. Setters and loaders create or replace records, which the manager
 * owns through raw pointers in its map. Map keys are frames minus mFrameOffset, so code that
 * touches the map must apply that shift.
 */
#include "Composition/TransformManager.h"

#include <iterator>

#include <rapidjson/document.h>

#include "Base/Euler.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

// [x, y] or [x, y, z] of numbers; a missing z takes defaultZ.
bool readVec3(const rapidjson::Value& value, float defaultZ, Vec3& out) {
    if (!value.IsArray() || (value.Size() != 2 && value.Size() != 3)) {
        return false;
    }
    // All elements are checked before out is written, so a rejected array leaves out unchanged.
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        if (!value[i].IsNumber()) {
            return false;
        }
    }
    out.set(value[0].GetFloat(), value[1].GetFloat(), value.Size() == 3 ? value[2].GetFloat() : defaultZ);
    return true;
}

Mat4 composeMatrix(const Vec3& anchor, const Vec3& position, const Quaternion& q, const Vec3& scale) {
    Mat4 m(true);
    m.compose(anchor, position, q, scale);
    return m;
}

Quaternion quaternionOf(float x, float y, float z) {
    Quaternion q;
    q.setWithEuler(Euler(x, y, z, Euler::XYZ));
    return q;
}

}  // namespace

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    return Vec3::lerp(a, b, t);
}

const Mat4 TransformManager::mIdentity = Mat4(true);

// ---- TransformData ----

TransformManager::TransformData::TransformData() = default;

// Reads a record from its short keys; unknown keys are skipped, and a missing or malformed value
// keeps the default. For example {"p": [10, 20], "s": [2, 2], "r": 90} gives position (10, 20, 0),
// scale (2, 2, 1) and a rotation of 90 degrees about z.
TransformManager::TransformData::TransformData(const rapidjson::Value& json) {
    if (!json.IsObject()) {
        return;
    }
    for (auto it = json.MemberBegin(); it != json.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& value = it->value;
        Vec3 v;
        if (key == "a") {
            if (readVec3(value, 0, v)) {
                setAnchor(v);
            }
        } else if (key == "p") {
            if (readVec3(value, 0, v)) {
                setPosition(v);
            }
        } else if (key == "s") {
            // A two-element scale gets z = 1, since 0 would flatten the layer's depth.
            if (readVec3(value, 1, v)) {
                setScale(v);
            }
        } else if (key == "r") {
            // A plain number turns about z. The array form needs its own size check because
            // readVec3 would also accept two elements.
            if (value.IsNumber()) {
                setRotation(Vec3(0, 0, value.GetFloat()));
            } else if (value.IsArray() && value.Size() == 3 && readVec3(value, 0, v)) {
                setRotation(v);
            }
        } else if (key == "t") {
            if (value.IsNumber()) {
                setAlpha(value.GetFloat());
            }
        }
    }
}

// The cached matrices are duplicated rather than shared, because each record deletes its own.
TransformManager::TransformData::TransformData(const TransformData& other)
    : mDirty(other.mDirty),
      mAnchor(other.mAnchor),
      mPosition(other.mPosition),
      mScale(other.mScale),
      mRotation(other.mRotation),
      mOpacity(other.mOpacity),
      mGLTransform(other.mGLTransform ? new Mat4(*other.mGLTransform) : nullptr),
      mAETransform(other.mAETransform ? new Mat4(*other.mAETransform) : nullptr) {}

TransformManager::TransformData& TransformManager::TransformData::operator=(const TransformData& other) {
    if (this == &other) {
        return *this;
    }
    mAnchor = other.mAnchor;
    mPosition = other.mPosition;
    mScale = other.mScale;
    mRotation = other.mRotation;
    mOpacity = other.mOpacity;
    // Unlike the copy constructor, assignment drops the old matrices and lets the next
    // aeTransform() call rebuild them from the copied values.
    freeCaches();
    mDirty = true;
    return *this;
}

TransformManager::TransformData::~TransformData() {
    freeCaches();
}

void TransformManager::TransformData::freeCaches() {
    delete mGLTransform;
    mGLTransform = nullptr;
    delete mAETransform;
    mAETransform = nullptr;
}

Vec3 TransformManager::TransformData::rotation() const {
    return mRotation * kRadToDeg;
}

Quaternion TransformManager::TransformData::quaternion() const {
    return quaternionOf(mRotation.x, mRotation.y, mRotation.z);
}

Quaternion TransformManager::TransformData::quaternion2d() const {
    return quaternionOf(0, 0, mRotation.z);
}

void TransformManager::TransformData::setAnchor(const Vec3& anchor) {
    mAnchor = anchor;
    mDirty = true;
}

void TransformManager::TransformData::setPosition(const Vec3& position) {
    mPosition = position;
    mDirty = true;
}

void TransformManager::TransformData::setScale(const Vec3& scale) {
    mScale = scale;
    mDirty = true;
}

void TransformManager::TransformData::setRotation(const Vec3& degrees) {
    // Angles are kept in radians and converted at the interface: 90 degrees is stored as about
    // 1.5708, and rotation() converts it back.
    mRotation = degrees * kDegToRad;
    mDirty = true;
}

// Without freeNow the old matrices stay allocated but are not used again: the next aeTransform()
// call sees the dirty flag and frees them.
void TransformManager::TransformData::resetTransformCache(bool freeNow) {
    mDirty = true;
    if (freeNow) {
        freeCaches();
    }
}

// Returns the record's AE matrix, first discarding both caches if a value has changed. Only the
// full 3D matrix is cached; the 2D one is composed on every call.
Mat4 TransformManager::TransformData::aeTransform(bool is2d) {
    if (mDirty) {
        freeCaches();
        mDirty = false;
    }
    // This is built even for a 2D request, because transform() dereferences mAETransform right
    // after calling this method.
    if (!mAETransform) {
        mAETransform = new Mat4(composeMatrix(mAnchor, mPosition, quaternion(), mScale));
    }
    if (!is2d) {
        return *mAETransform;
    }
    return composeMatrix(anchor2d(), position2d(), quaternion2d(), scale2d());
}

Mat4 TransformManager::TransformData::transform(float width, float height, bool is2d) {
    // This call must come first: it clears an outdated mGLTransform and guarantees that
    // mAETransform exists for the conversion below.
    Mat4 m = aeTransform(is2d);
    if (!mGLTransform) {
        mGLTransform = new Mat4(ConvertCoordinateFrom2DTo3D(*mAETransform, width, height));
    }
    if (is2d) {
        return ConvertCoordinateFrom2DTo3D(m, width, height);
    }
    return *mGLTransform;
}

// ---- TransformManager ----

TransformManager::TransformManager() = default;

// Each record is cloned, since both managers delete the records in their own maps.
TransformManager::TransformManager(const TransformManager& other)
    : mFrameOffset(other.mFrameOffset), mAnchorOffset(other.mAnchorOffset) {
    for (const auto& entry : other.mTransforms) {
        mTransforms[entry.first] = new TransformData(*entry.second);
    }
}

TransformManager::~TransformManager() {
    clear();
}

// Finds the records that determine a frame; false means there are none. Frames before the first
// key or after the last hold the nearest record, and an exact hit uses its record alone. With keys
// 0 and 10 and an offset of 5, frame 9 becomes key 4 and gives both records with t = 0.4. Callers
// pass a fresh Span and take a null second as nothing to blend.
bool TransformManager::locate(long frame, Span& span) const {
    if (mTransforms.empty()) {
        return false;
    }
    const long key = frame - mFrameOffset;
    auto it = mTransforms.lower_bound(key);
    if (it == mTransforms.end()) {
        span.first = mTransforms.rbegin()->second;
        return true;
    }
    if (it == mTransforms.begin() || it->first == key) {
        span.first = it->second;
        return true;
    }
    // Here it is neither the first entry nor an exact match, so a previous entry exists and k1 -
    // k0 is above zero.
    auto before = std::prev(it);
    const double k0 = static_cast<double>(before->first);
    const double k1 = static_cast<double>(it->first);
    span.first = before->second;
    span.second = it->second;
    span.t = static_cast<float>((static_cast<double>(key) - k0) / (k1 - k0));
    return true;
}

Vec3 TransformManager::anchor(long frame) const {
    Span s;
    if (!locate(frame, s)) {
        return Vec3();
    }
    return s.second ? Lerp(s.first->anchor(), s.second->anchor(), s.t) : s.first->anchor();
}

Vec3 TransformManager::position(long frame) const {
    Span s;
    if (!locate(frame, s)) {
        return Vec3();
    }
    return s.second ? Lerp(s.first->position(), s.second->position(), s.t) : s.first->position();
}

Vec3 TransformManager::scale(long frame) const {
    Span s;
    if (!locate(frame, s)) {
        return Vec3(1.0f);
    }
    return s.second ? Lerp(s.first->scale(), s.second->scale(), s.t) : s.first->scale();
}

// Blends the angles component by component, in degrees. The matrices blend quaternions instead, so
// between keyframes these angles need not describe exactly the rotation that is drawn.
Vec3 TransformManager::rotation(long frame) const {
    Span s;
    if (!locate(frame, s)) {
        return Vec3();
    }
    return s.second ? Lerp(s.first->rotation(), s.second->rotation(), s.t) : s.first->rotation();
}

float TransformManager::alpha(long frame) const {
    Span s;
    if (!locate(frame, s)) {
        return 1.0f;
    }
    if (!s.second) {
        return s.first->alpha();
    }
    return (1 - s.t) * s.first->alpha() + s.t * s.second->alpha();
}

// Composes the matrix from blended parts instead of blending two matrices, which would distort a
// rotation. Although the method is const, reading a single record can rebuild that record's
// caches.
Mat4 TransformManager::aetransform(long frame, bool is2d) const {
    Span s;
    if (!locate(frame, s)) {
        return mIdentity;
    }
    if (!s.second) {
        return s.first->aeTransform(is2d);
    }
    const TransformData& a = *s.first;
    const TransformData& b = *s.second;
    if (is2d) {
        return composeMatrix(Lerp(a.anchor2d(), b.anchor2d(), s.t), Lerp(a.position2d(), b.position2d(), s.t),
                             Quaternion::lerp(a.quaternion2d(), b.quaternion2d(), s.t),
                             Lerp(a.scale2d(), b.scale2d(), s.t));
    }
    return composeMatrix(Lerp(a.anchor(), b.anchor(), s.t), Lerp(a.position(), b.position(), s.t),
                         Quaternion::lerp(a.quaternion(), b.quaternion(), s.t),
                         Lerp(a.scale(), b.scale(), s.t));
}

Mat4 TransformManager::transform(long frame, float width, float height, bool is2d) const {
    Span s;
    if (!locate(frame, s)) {
        return mIdentity;
    }
    if (!s.second) {
        return s.first->transform(width, height, is2d);
    }
    // Between two records nothing is cached, so the blended AE matrix is converted on every call.
    return ConvertCoordinateFrom2DTo3D(aetransform(frame, is2d), width, height);
}

Mat4 TransformManager::aetransformWithAnchorOffset(long frame, bool is2d) const {
    if (mTransforms.empty()) {
        return mIdentity;
    }
    if (mAnchorOffset == mIdentity) {
        return aetransform(frame, is2d);
    }
    // The offset is the right-hand factor, so it shifts a point before the keyframed transform
    // applies.
    return aetransform(frame, is2d) * mAnchorOffset;
}

Mat4 TransformManager::transformWithAnchorOffset(long frame, float width, float height, bool is2d) const {
    if (mTransforms.empty()) {
        return mIdentity;
    }
    if (mAnchorOffset == mIdentity) {
        return transform(frame, width, height, is2d);
    }
    return transform(frame, width, height, is2d) * ConvertCoordinateFrom2DTo3D(mAnchorOffset, width, height);
}

// Replaces any earlier offset rather than adding to it: v = (10, 0, 0) stores a translation by
// (-10, 0, 0). The records stay untouched.
void TransformManager::setAnchorOffset(const Vec3& v) {
    mAnchorOffset.setIdentity();
    mAnchorOffset.translate(v.negate());
}

// Subtracts v from the anchor of every record for good, so a second call subtracts it again. An
// anchor of (50, 50, 0) with v = (10, 0, 0) becomes (40, 50, 0); mAnchorOffset is not changed.
void TransformManager::removeAnchorOffsetFrameData(const Vec3& v) {
    if (v.isZero()) {
        return;
    }
    for (auto& entry : mTransforms) {
        entry.second->setAnchor(entry.second->anchor() - v);
    }
}

// Returns the record at exactly this frame, adding one if needed. A new record starts with default
// values, not with those interpolated at the frame, so setting one property there also keys the
// others.
TransformManager::TransformData* TransformManager::createDataAtTime(long frame) {
    const long key = frame - mFrameOffset;
    auto it = mTransforms.find(key);
    if (it != mTransforms.end()) {
        return it->second;
    }
    TransformData* record = new TransformData();
    mTransforms[key] = record;
    return record;
}

void TransformManager::setAnchorAtTime(const Vec3& anchor, long frame) {
    createDataAtTime(frame)->setAnchor(anchor);
}

void TransformManager::setPositionAtTime(const Vec3& position, long frame) {
    createDataAtTime(frame)->setPosition(position);
}

void TransformManager::setScaleAtTime(const Vec3& scale, long frame) {
    createDataAtTime(frame)->setScale(scale);
}

void TransformManager::setRotationAtTime(const Vec3& degrees, long frame) {
    createDataAtTime(frame)->setRotation(degrees);
}

void TransformManager::setAlphaAtTime(float alpha, long frame) {
    createDataAtTime(frame)->setAlpha(alpha);
}

// Frees the matrices but keeps the records; later matrix requests rebuild them.
void TransformManager::unprepare() {
    for (auto& entry : mTransforms) {
        entry.second->resetTransformCache(true);
    }
}

void TransformManager::clear() {
    for (auto& entry : mTransforms) {
        delete entry.second;
    }
    mTransforms.clear();
    // Resetting the shift makes the keys of a following load() equal to frame numbers. The anchor
    // offset survives.
    mFrameOffset = 0;
}

// Takes ownership of the record and deletes the one it displaces.
void TransformManager::replaceRecord(long key, TransformData* record) {
    auto it = mTransforms.find(key);
    if (it != mTransforms.end()) {
        delete it->second;
        it->second = record;
    } else {
        mTransforms[key] = record;
    }
}

// Drops all present records, then stores array element i at frame i, or a lone object at frame 0.
// Other JSON leaves the map empty, so the matrix getters return identity.
void TransformManager::load(const rapidjson::Value& value) {
    clear();
    if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
            mTransforms[static_cast<long>(i)] = new TransformData(value[i]);
        }
    } else if (value.IsObject()) {
        mTransforms[0] = new TransformData(value);
    }
}

void TransformManager::load(const std::string& dataFilePath) {
    FileCodec codec(FileCodec::getFileCodecVersion(dataFilePath));
    codec.decodePack(dataFilePath);
    rapidjson::Document doc;
    // Returning before load() keeps the present records when the file does not yield a JSON array.
    if (!parseJsonDocument(doc, codec.output(), codec.outputLength()) || !doc.IsArray()) {
        return;
    }
    load(static_cast<const rapidjson::Value&>(doc));
}

// Overwrites only the frames it covers: three elements at frame 10 with an offset of 4 replace
// keys 6, 7 and 8. A value that is not an array becomes a single record at the frame.
void TransformManager::loadNewData(const rapidjson::Value& value, long frame) {
    if (!value.IsArray()) {
        replaceRecord(frame - mFrameOffset, new TransformData(value));
        return;
    }
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        replaceRecord(frame + static_cast<long>(i) - mFrameOffset, new TransformData(value[i]));
    }
}

// Moves the origin from the centre to the top left corner and flips y and z. At 1920 x 1080, GL
// (0, 0) maps to AE (960, 540) and GL (960, 540) to (1920, 0).
Mat4 TransformManager::getGLToAEConversionMatrix(float width, float height) {
    return Mat4(1, 0, 0, width / 2,    //
                0, -1, 0, height / 2,  //
                0, 0, -1, 0,           //
                0, 0, 0, 1, false);
}

// Wraps m so that it works on GL coordinates: a point goes from GL to AE, through m, and back to
// GL. The factor order matters, and the second product writes into its own left operand, so
// Mat4::mult has to allow that.
Mat4 TransformManager::ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height) {
    Mat4 result(true);
    Mat4::mult(Mat4::getAEToGLConversionMatrix(width, height), m, result);
    Mat4::mult(result, getGLToAEConversionMatrix(width, height), result);
    return result;
}

// The same wrapping in the other direction: a point goes from AE to GL, through m, and back to AE.
Mat4 TransformManager::ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height) {
    Mat4 result(true);
    Mat4::mult(getGLToAEConversionMatrix(width, height), m, result);
    Mat4::mult(result, Mat4::getAEToGLConversionMatrix(width, height), result);
    return result;
}

}  // namespace Core
}  // namespace Orvanta
