/*
 * Places still or animated images on a face and composites them over the layer in a shader.
 * loadFromJson turns the "items" array into stickers and loads their textures; prepareForFrame
 * replaces the faces by those of the frame, in pixels of the extended area. drawSelf copies the
 * input, lets selectImage advance each sticker, then draws the shown ones in list order, each pass
 * reading the result of the one before. mDrawSize and the bound quad are set up in drawSelf for
 * drawSticker, which cannot run on its own.
 */
#include "Effects/Face/FaceSticker.h"

#include <cmath>
#include <set>
#include <utility>

#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Base/Vec3.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/DestinationBorrow.h"
#include "GL/BlendModes.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

// textureCoords carries the clip position, from -1 to 1, which the fragment stage maps back into
// the sticker. location addresses the previous picture: flip_previous = 1 keeps y, -1 gives 1 - y.
const char* const FaceSticker::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform lowp float flip_previous;\n"
    "varying highp vec2 textureCoords;\n"
    "varying highp vec2 location;\n"
    "void main() {\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "    textureCoords = position;\n"
    "    location = vec2(inCoords.x, inCoords.y * sign(flip_previous) + step(flip_previous, 0.0));\n"
    "}\n";

namespace {

constexpr int kPoints = 468;

// The modes in the order the stage tests them.
const BlendMode kModes[] = {kBlendModeNormal,    kBlendModeLighten, kBlendModeMultiply, kBlendModeSoftLight,
                            kBlendModeHardLight, kBlendModeScreen,  kBlendModeAdd};

bool knownMode(int mode) {
    for (BlendMode m : kModes) {
        if (m == mode) {
            return true;
        }
    }
    return false;
}

// A missing key or a value that is not an integer leaves out untouched, so the caller's default
// stays in force.
bool readInt(const rapidjson::Value& object, const char* key, int& out) {
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsInt()) {
        return false;
    }
    out = it->value.GetInt();
    return true;
}

// Accepts integers as well as fractions; anything else keeps the default.
void readFloat(const rapidjson::Value& object, const char* key, float& out) {
    auto it = object.FindMember(key);
    if (it != object.MemberEnd() && it->value.IsNumber()) {
        out = static_cast<float>(it->value.GetDouble());
    }
}

bool validIndex(int i) {
    return i >= 0 && i < kPoints;
}

// Frame i of a sequence: the stem, the number, the extension.
std::string sequenceFile(const std::string& path, long long i) {
    // Only the last dot splits the name, and numbers are not padded: "hat.png" with i = 3 gives
    // "hat3.png".
    const size_t dot = path.rfind('.');
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    return stem + std::to_string(i) + ext;
}

}  // namespace

// Textures and playback state are left out. The destructor deletes the images it holds, so shared
// names would be deleted twice; the owner of the copy loads its own set.
FaceSticker::FaceStickerInfo::FaceStickerInfo(const FaceStickerInfo& o)
    : position(o.position),
      centerIndexs(o.centerIndexs),
      startIndex(o.startIndex),
      endIndex(o.endIndex),
      offsetX(o.offsetX),
      offsetY(o.offsetY),
      baseScale(o.baseScale),
      width(o.width),
      height(o.height),
      frames(o.frames),
      frameDuration(o.frameDuration),
      loop(o.loop),
      duration(o.duration),
      path(o.path),
      blendMode(o.blendMode) {}

// The set makes sure that each name is deleted once. info.texture needs no deletion of its own, as
// it repeats an entry of images.
FaceSticker::FaceStickerInfo::~FaceStickerInfo() {
    std::set<unsigned int> names;
    for (const GLTexture& image : images) {
        if (image.id != 0) {
            names.insert(image.id);
        }
    }
    for (unsigned int name : names) {
        Driver::GL()->glDeleteTextures(1, &name);
    }
}

// Anything but a complete face clears the flag and leaves the old points in place.
void FaceSticker::FaceInfo::updateLandmark(const float* values, unsigned long count, float) {
    if (!values || count != FaceEffectBase::kValues468) {
        valid = false;
        return;
    }
    landmarks.assign(values, values + count);
    eyeCenters468(landmarks, leftEyeCenter, rightEyeCenter);
    valid = true;
}

std::string FaceSticker::createFragmentShader() {
    std::string s =
        "varying highp vec2 textureCoords;\n"
        "varying highp vec2 location;\n"
        "uniform sampler2D previousTexture;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform lowp float flip_previous;\n"
        "uniform int blend_mode;\n";
    // Each mode's function has to be defined before main, because the expression built below names
    // all of them.
    for (BlendMode mode : kModes) {
        s += BlendModes::GetBlendDefineStr(mode);
    }
    // The fragment's position goes through the inverse placement to q, where the sticker spans -1
    // to 1, then to st from 0 to 1. Outside that range the source stays transparent instead of
    // repeating edge pixels.
    s += "uniform highp float affine[6];\n"
         "uniform highp mat4 matrix;\n"
         "void main() {\n"
         "    highp vec4 previous = texture2D(previousTexture, location);\n"
         "    highp vec4 v = matrix * vec4(textureCoords, 0.0, 1.0);\n"
         "    highp vec2 q = vec2(affine[0] * v.x + affine[1] * v.y + affine[2],\n"
         "                        affine[3] * v.x + affine[4] * v.y + affine[5]);\n"
         "    highp vec2 st = q / 2.0 + 0.5;\n"
         "    highp vec4 source = vec4(0.0);\n"
         "    if (st.x >= 0.0 && st.x <= 1.0 && st.y >= 0.0 && st.y <= 1.0) {\n"
         "        source = texture2D(texture_d1n, st);\n"
         "    }\n"
         "    highp float alpha = source.a + previous.a * (1.0 - source.a);\n"
         "    highp vec3 blend = ";
    std::string tail = BlendModes::GetBlendName(kBlendModeNormal) + "(previous.rgb, source.rgb)";
    // Unknown modes fall back to normal.
    for (int i = static_cast<int>(sizeof(kModes) / sizeof(kModes[0])) - 1; i > 0; --i) {
        // The expression grows from the inside out: the loop runs backwards, so kModes[1] ends up
        // as the first test and normal, at index 0, as the last resort without a test.
        tail = "blend_mode == " + std::to_string(static_cast<int>(kModes[i])) + " ? " +
               BlendModes::GetBlendName(kModes[i]) + "(previous.rgb, source.rgb) : (" + tail + ")";
    }
    s += tail + ";\n";
    // Leaving early at alpha 0 avoids the division below. Colours are handled as not
    // premultiplied: a source alpha of 0.5 over an opaque picture gives alpha 1 and ratio 0.5, an
    // even mix of the previous colour and the blend result.
    s += "    if (alpha <= 0.0) {\n"
         "        gl_FragColor = vec4(0.0);\n"
         "        return;\n"
         "    }\n"
         "    highp float ratio = source.a / alpha;\n"
         "    gl_FragColor = vec4((1.0 - ratio) * previous.rgb +\n"
         "                        ratio * ((1.0 - previous.a) * source.rgb + previous.a * blend), alpha);\n"
         "}\n";
    return s;
}

// The copy shader serves two steps of drawSelf: bringing the input to the destination and, if
// needed, the final copy back from the spare texture.
FaceSticker::FaceSticker(RenderLayer* layer) : FaceEffectBase(layer) {
    setShader(kCopyFragment);
    mStickerProgram.reset(EffectQuad::newShader(createFragmentShader(), kVertexShader));
}

// Each sticker is cloned and its images are loaded again from its path, so copying needs the GL
// context. Faces and the spare texture are not taken over here.
FaceSticker::FaceSticker(const FaceSticker& other) : FaceEffectBase(other) {
    mStickerProgram.reset(EffectQuad::newShader(createFragmentShader(), kVertexShader));
    for (const auto& sticker : other.mStickers) {
        std::unique_ptr<FaceStickerInfo> copy(new FaceStickerInfo(*sticker));
        updateImageTexture(copy.get(), 0);
        mStickers.push_back(std::move(copy));
    }
}

// Stickers delete their own textures, which leaves the spare one to be freed here.
FaceSticker::~FaceSticker() {
    releaseSpare();
}

// The size is reset along with the name, so the next ensureSpare allocates again.
void FaceSticker::releaseSpare() {
    if (mSpare.id != 0) {
        Driver::GL()->glDeleteTextures(1, &mSpare.id);
        mSpare = GLTexture();
    }
    mSpareSize = Vec2i();
}

// Old stickers go first, so unusable JSON leaves an empty list rather than the previous one.
void FaceSticker::loadFromJson(const rapidjson::Value& json, Config* config) {
    clearStickers();
    if (!json.IsObject()) {
        return;
    }
    auto items = json.FindMember("items");
    if (items == json.MemberEnd() || !items->value.IsArray()) {
        return;
    }
    for (const rapidjson::Value& item : items->value.GetArray()) {
        if (!item.IsObject()) {
            continue;
        }
        std::unique_ptr<FaceStickerInfo> info(new FaceStickerInfo());
        readInt(item, "position", info->position);
        bool refused = false;
        auto name = item.FindMember("name");
        if (name != item.MemberEnd() && name->value.IsString()) {
            const std::string value = name->value.GetString();
            // A refused name leaves the path empty and the images unloaded. If its other values
            // pass the checks, the item still joins the list, but selectImage does not show it.
            if (Config::isSafeName(value)) {
                info->path = (config ? config->folder() : std::string()) + value;
            } else {
                DNLogError("face sticker: image name %s leaves the template folder; sticker not loaded",
                           value.c_str());
                refused = true;
            }
        }
        if (readInt(item, "blend", info->blendMode) && !knownMode(info->blendMode)) {
            info->blendMode = kBlendModeNormal;
        }
        readInt(item, "width", info->width);
        readInt(item, "height", info->height);
        readFloat(item, "offsetX", info->offsetX);
        readFloat(item, "offsetY", info->offsetY);
        readFloat(item, "baseScale", info->baseScale);
        readInt(item, "frames", info->frames);
        readInt(item, "frameDuration", info->frameDuration);
        readInt(item, "duration", info->duration);
        readInt(item, "startIndex", info->startIndex);
        readInt(item, "endIndex", info->endIndex);
        auto list = item.FindMember("centerIndexList");
        if (list != item.MemberEnd() && list->value.IsArray()) {
            for (const rapidjson::Value& index : list->value.GetArray()) {
                if (index.IsInt()) {
                    info->centerIndexs.push_back(index.GetInt());
                }
            }
        }
        // Has to follow the reading of the indices, as it fills an empty list and may replace the
        // start and end values from the JSON, and precede the checks, so that the final indices
        // are tested.
        calculateCenterIndexs(info.get());

        bool indicesValid = validIndex(info->startIndex) && validIndex(info->endIndex);
        for (int i : info->centerIndexs) {
            indicesValid = indicesValid && validIndex(i);
        }
        // placement divides by the width and the number of centre indices and looks up landmarks
        // by these indices, and selectImage takes a remainder by frames. A zero or a wrong index
        // must not get past this point.
        if (info->width == 0 || info->frames < 1 || info->centerIndexs.empty() || !indicesValid) {
            DNLogError("face sticker: item without width, images or valid landmark indices skipped");
            continue;
        }
        // The cap limits how many files are decoded and textures are held for one sticker.
        if (info->frames > kMaxFrames) {
            DNLogError("face sticker: %d images are more than %d; using %d", info->frames, kMaxFrames,
                       kMaxFrames);
            info->frames = kMaxFrames;
        }
        if (!refused) {
            updateImageTexture(info.get(), 0);
        }
        mStickers.push_back(std::move(info));
    }
}

// Centre indices from the JSON win over the defaults, whereas start and end are overwritten for
// positions 1, 3, 4 and 6. Position 1 without a list gets centre 4 and the pair 127, 356;
// positions 2 and 5 keep the start and end they came with.
void FaceSticker::calculateCenterIndexs(FaceStickerInfo* info) {
    auto defaults = [info](std::initializer_list<int> list) {
        if (info->centerIndexs.empty()) {
            info->centerIndexs.assign(list);
        }
    };
    auto pair = [info](int a, int b) {
        info->startIndex = a;
        info->endIndex = b;
    };
    switch (info->position) {
        case 1:
            defaults({4});
            pair(127, 356);
            break;
        case 2:
            defaults({9});
            break;
        case 3:
            defaults({33, 133});
            pair(33, 133);
            break;
        case 4:
            defaults({362, 263});
            pair(362, 263);
            break;
        case 5:
            defaults({4, 6});
            break;
        case 6:
            defaults({13});
            pair(57, 287);
            break;
        default:
            break;
    }
}

// The decoded size is dropped, since placement takes the proportions from the item's width and
// height.
bool FaceSticker::createImageTexture(GLTexture& texture, const std::string& path) {
    int width = 0;
    int height = 0;
    return UpdateImageTexture(path, &texture, &width, &height);
}

// Does two jobs: the first call with a path loads the whole sequence, and each call selects the
// image for the given frame. After a failed load images is no longer empty, so files are not tried
// again.
void FaceSticker::updateImageTexture(FaceStickerInfo* info, long long frame) {
    if (info->path.empty()) {
        DNLogError("face sticker error: invalid file path");
        return;
    }
    if (info->images.empty()) {
        // Every image is decoded once; an image that does not load keeps
        // the one before it in use.
        info->images.resize(static_cast<size_t>(info->frames));
        for (int i = 0; i < info->frames; ++i) {
            // A single image uses the path as it is; a sequence counts from 0, so three frames of
            // "a.png" are a0.png, a1.png and a2.png.
            const std::string file = info->frames == 1 ? info->path : sequenceFile(info->path, i);
            DNLogDebug("filepath : %s", file.c_str());
            GLTexture texture;
            if (createImageTexture(texture, file)) {
                info->images[static_cast<size_t>(i)] = texture;
                info->loaded = true;
            }
        }
    }
    if (frame >= 0 && frame < static_cast<long long>(info->images.size()) &&
        info->images[static_cast<size_t>(frame)].id != 0) {
        info->texture = info->images[static_cast<size_t>(frame)];
    }
}

// The points have to be in the extended area already, as no origin is added here. Other counts are
// dropped silently.
void FaceSticker::addFace(const float* values, unsigned long count, const Mat4& pose) {
    if (count != kValues468) {
        return;
    }
    std::unique_ptr<FaceInfo> face(new FaceInfo());
    face->updateLandmark(values, count, static_cast<float>(height(false)));
    face->pose = pose;
    mFaces.push_back(std::move(face));
}

// Clears the list first, so faces handed to addFace before this call are gone; add them
// afterwards.
void FaceSticker::prepareForFrame(const TimeUnit& time) {
    clearFaces();
    const Vec2 origin = landmarkOrigin();
    for (std::vector<float>& face : gatherFaces(landmarkSize())) {
        if (face.size() != kValues468) {
            continue;
        }
        // The shift has to come before addFace, which computes the eye centres from these points.
        for (size_t i = 0; i + 1 < face.size(); i += 2) {
            face[i] += origin.x;
            face[i + 1] += origin.y;
        }
        // The turn of the face comes from its eye line.
        Vec2 left;
        Vec2 right;
        eyeCenters468(face, left, right);
        Mat4 pose(true);
        // The y difference is negated because pixel rows run down. A level eye line gives 0; a
        // right eye 100 pixels further right and 100 lower gives -45 degrees.
        pose.rotateZ(std::atan2(-(right.y - left.y), right.x - left.x));
        addFace(face.data(), face.size(), pose);
    }
    FaceEffectBase::prepareForFrame(time);
}

// Reads only the turn in the picture plane from the pose; a nod or a sideways turn has no effect
// on the sticker. 57.29578 converts radians to degrees.
float FaceSticker::faceDegrees(const FaceInfo& face) {
    Vec3 translation;
    Vec3 scale;
    Quaternion rotation;
    face.pose.decompose(Vec3(0, 0, 0), translation, rotation, scale);
    Euler euler;
    euler.setWithQuaternion(rotation, euler.order);
    return 57.29578f * euler.z;
}

Affine FaceSticker::placement(const FaceStickerInfo& info, const FaceInfo& face, const Vec2i& size,
                              float degrees) {
    const float W = static_cast<float>(size.x);
    const float H = static_cast<float>(size.y);
    const float d = point(face.landmarks, static_cast<size_t>(info.startIndex))
                        .distance(point(face.landmarks, static_cast<size_t>(info.endIndex)));
    // The scale follows the size of the face: landmarks 200 pixels apart in a width of 1000, with
    // baseScale 1.5, give s = 0.3, a sticker 300 pixels wide.
    const float s = W > 0 ? d / W * info.baseScale : 0;
    Vec2 anchor;
    // The eye positions use the computed eye centre and ignore the centre index list; the others
    // average their listed landmarks.
    if (info.position == 3) {
        anchor = face.leftEyeCenter;
    } else if (info.position == 4) {
        anchor = face.rightEyeCenter;
    } else {
        for (int i : info.centerIndexs) {
            anchor += point(face.landmarks, static_cast<size_t>(i));
        }
        anchor /= static_cast<float>(info.centerIndexs.size());
    }
    // Offsets are multiplied by s, so they grow with the face: 100 at s = 0.3 is 30 pixels. They
    // turn with the face as well, with the opposite sign because y runs down here.
    Vec2 offset(s * info.offsetX, s * info.offsetY);
    offset.rotate(-degrees);
    const Vec2 p = anchor + offset;

    Affine m(true);
    // W / H makes up for clip space being square while the picture is not; together with height /
    // width below, it keeps the image's proportions.
    m.scale(1, H > 0 ? W / H : 1);
    m.rotate(degrees);
    m.scale(s, s * static_cast<float>(info.height) / static_cast<float>(info.width));
    // The centre goes from pixels to clip space: x = 750 in a width of 1000 gives 0.5. y is
    // negated because clip space runs up: row 0 of a height of 800 gives 1.
    m.tx = W > 0 ? 2 * (p.x - static_cast<float>(size.x / 2)) / W : 0;
    m.ty = H > 0 ? -2 * (p.y - static_cast<float>(size.y / 2)) / H : 0;
    return m;
}

bool FaceSticker::selectImage(FaceStickerInfo* info, int64_t frame) {
    if (!info->loaded) {
        return false;
    }
    // The animation advances once per frame number, so drawing the same frame again shows the same
    // image.
    if (frame != info->lastFrame) {
        info->lastFrame = frame;
        // counter is the number of frames shown so far. With a duration of 3, counters 0 to 3 are
        // shown; after that it stops growing and the sticker stays hidden. A duration of 0 sets no
        // limit.
        info->shown = !(info->duration > 0 && info->duration < info->counter);
        if (info->shown) {
            // With 4 images and counter 5, a loop shows image 1. Without a loop the index passes
            // the end and the last selected texture stays.
            const long long index = info->loop ? info->counter % info->frames : info->counter;
            ++info->counter;
            if (info->frames > 1 && index < info->frames) {
                updateImageTexture(info, index);
            }
        }
    }
    if (info->shown && info->texture.id == 0) {
        DNLogDebug("sticker texture error %s %lld", info->path.c_str(),
                   static_cast<long long>(info->counter - 1));
        return false;
    }
    return info->shown;
}

void FaceSticker::drawSticker(FaceStickerInfo* info, FaceInfo* face) {
    const float degrees = faceDegrees(*face);
    const Affine m = placement(*info, *face, mDrawSize, degrees);
    // The shader starts from the output position and looks for the matching sticker point, hence
    // the inverse.
    const Affine inverse = m.getInverse();
    // Ordered by rows, as the shader reads them: the first three values give x, the last three y.
    const float values[6] = {inverse.a, inverse.c, inverse.tx, inverse.b, inverse.d, inverse.ty};
    GLShader& shader = *mStickerProgram;
    shader.setUniform1i("blend_mode", info->blendMode);
    shader.setUniform1fv("affine", values, 6);
    // The identity leaves the position as it is, so the affine values alone place the sticker.
    shader.setUniformMatrix4f("matrix", Mat4(true), 1);
    shader.setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(info->texture.id), 0);
    DNLogDebug("inverseAffine %f %f %f %f %f %f texture_d1n : %u", values[0], values[1], values[2], values[3],
               values[4], values[5], info->texture.id);
    mQuad.drawFan();
}

void FaceSticker::ensureSpare(const Vec2i& size) {
    if (mSpare.id != 0 && size == mSpareSize) {
        return;
    }
    releaseSpare();
    mSpare.id = CreateTexture(size.x, size.y, true, nullptr);
    mSpareSize = size;
}

void FaceSticker::drawSelf(GLTexture input, const TimeUnit& time) {
    auto* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    // This copy is the base for the first sticker and, on the early returns below, the finished
    // picture.
    EffectFrame::drawSelf(input, time);
    GLRenderDestination* destination = getDestination();
    // Returning before selectImage also pauses the animations while no face is present.
    if (mFaces.empty() || !destination) {
        return;
    }
    std::vector<FaceStickerInfo*> shown;
    for (const auto& sticker : mStickers) {
        if (selectImage(sticker.get(), time.frame(false))) {
            shown.push_back(sticker.get());
        }
    }
    if (shown.empty()) {
        return;
    }
    // The spare texture has to match the destination, because the passes alternate between the
    // two.
    const Vec2i size(destination->width(), destination->height());
    ensureSpare(size);
    mDrawSize = mParent ? mParent->layerSizeExtendData().finalSize : Vec2i();
    // Without a usable layer size the content size stands in, which keeps placement from
    // collapsing to scale 0 when the content has a size.
    if (mDrawSize.x == 0 || mDrawSize.y == 0) {
        const Vec2 content = landmarkSize();
        mDrawSize.set(static_cast<int>(content.x), static_cast<int>(content.y));
    }

    // Ping-pong between the destination's texture and the spare one; the
    // shader composites, so the passes write without GL blending.
    DestinationBorrow borrow(destination);
    // The destination's texture already holds the copied input, so it is read first.
    unsigned int read = borrow.texture();
    unsigned int write = mSpare.id;
    GLShader& shader = *mStickerProgram;
    shader.useProgram();
    if (shader.program() == 0) {
        return;
    }
    gl->glDisable(GL_BLEND);
    mQuad.bind(shader);
    for (FaceStickerInfo* info : shown) {
        // The target changes before each draw, because a texture must not be read and written in
        // the same pass.
        borrow.retarget(write);
        shader.setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(read), 1);
        shader.setUniform1f("flip_previous", 1.0f);
        DNLogDebug("previous : %u", read);
        // Stickers are drawn on the first face; further ones are ignored.
        drawSticker(info, mFaces.front().get());
        // After the swap, read names the texture with the newest result, which the next pass and
        // the check at the end depend on.
        std::swap(read, write);
    }
    mQuad.unbind(shader);
    // Clears unit 1, which held the previous picture, and makes unit 0 active again for the code
    // that follows.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    borrow.giveBack();
    // One sticker, or any odd number, leaves the result in the spare texture, and it has to be
    // copied back; an even number ends in the destination itself. The borrow is given back first,
    // so the copy does not write into the texture it reads.
    if (read != borrow.texture()) {
        GLTexture last;
        last.id = read;
        drawCommon(*mShader, last, time);
    }
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceStickerHelper, "DN_Face_Sticker", Orvanta::Core::FaceSticker)
