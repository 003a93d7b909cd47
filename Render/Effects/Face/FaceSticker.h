// "DN_Face_Sticker": image stickers (single images or numbered sequences
// from the template folder) anchored to landmarks of the first face of the
// frame (468-point layout), sized from the distance of two landmarks,
// turned with the face's eye line and composited over the layer with one
// of seven blend modes. Without faces the layer is copied.
#pragma once

#include <cstdint>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Effects/Face/FaceEffectBase.h"
#include "GL/GLTexture.h"

namespace Orvanta {
namespace Core {

class GLShader;

class FaceSticker : public FaceEffectBase {
public:
    // Longer image sequences are cut to this many images.
    static constexpr int kMaxFrames = 1000;

    struct FaceStickerInfo {
        FaceStickerInfo() = default;
        // The settings and the path; no textures.
        FaceStickerInfo(const FaceStickerInfo& other);
        FaceStickerInfo& operator=(const FaceStickerInfo&) = delete;
        ~FaceStickerInfo();

        int position = 1;
        std::vector<int> centerIndexs;
        int startIndex = 0;
        int endIndex = 0;
        float offsetX = 0;
        float offsetY = 0;
        float baseScale = 1;
        int width = 0;
        int height = 0;
        int frames = 1;
        int frameDuration = 1;
        bool loop = true;
        // Limit of the sticker's counter; 0 or less for none.
        int duration = 0;
        std::string path;
        int blendMode = 0;
        bool loaded = false;
        // The texture of the image in use.
        GLTexture texture;
        // One texture an image of the sequence (name 0 where the image
        // did not load), decoded once.
        std::vector<GLTexture> images;
        // Frames drawn so far, and the frame drawn last.
        int64_t counter = 0;
        int64_t lastFrame = INT64_MIN;
        // Whether the frame drawn last shows the sticker.
        bool shown = false;
    };

    struct FaceInfo {
        // Takes a whole face (936 values) and computes the eye centres.
        void updateLandmark(const float* values, unsigned long count, float);
        std::vector<float> landmarks;
        Vec2 leftEyeCenter;
        Vec2 rightEyeCenter;
        bool valid = false;
        Mat4 pose{true};
    };

    explicit FaceSticker(RenderLayer* layer);
    // The stickers' settings with textures of their own; no faces.
    FaceSticker(const FaceSticker& other);
    ~FaceSticker() override;

    void loadFromJson(const rapidjson::Value& json, Config* config) override;
    // Gathers the frame's faces; each face is turned by its eye line.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture input, const TimeUnit& time) override;
    std::string matchName() const override { return "DN_Face_Sticker"; }

    // Takes faces of 936 values (x, y pairs in pixels of the layer's
    // extended area); other counts are ignored.
    void addFace(const float* values, unsigned long count, const Mat4& pose);
    void clearFaces() { mFaces.clear(); }
    void clearStickers() { mStickers.clear(); }
    const std::vector<std::unique_ptr<FaceStickerInfo>>& stickers() const { return mStickers; }
    const std::vector<std::unique_ptr<FaceInfo>>& faces() const { return mFaces; }

    // The kind's default centre list and scale pair.
    static void calculateCenterIndexs(FaceStickerInfo* info);
    // Loads the images of the sticker (all of a sequence) once; frame
    // selects the image in use.
    static void updateImageTexture(FaceStickerInfo* info, long long frame);
    // Loads the file into the texture (made when its name is 0).
    static bool createImageTexture(GLTexture& texture, const std::string& path);
    // One sticker pass on the face into the bound target.
    void drawSticker(FaceStickerInfo* info, FaceInfo* face);
    // The sticker's vertex stage: clip position as "textureCoords", the
    // texture coordinate turned by "flip_previous" as "location".
    static const char* const kVertexShader;
    // The sticker stage with the seven blend modes.
    static std::string createFragmentShader();
    // The placement of a sticker: the map of its square [-1, 1]^2 into
    // clip space of a W x H drawing, turned by degrees.
    static Affine placement(const FaceStickerInfo& info, const FaceInfo& face, const Vec2i& size,
                            float degrees);
    // The face's turn in degrees from its pose.
    static float faceDegrees(const FaceInfo& face);

private:
    // Whether the sticker is drawn on this frame; advances its counter once
    // a frame and picks its image.
    bool selectImage(FaceStickerInfo* info, int64_t frame);
    void ensureSpare(const Vec2i& size);
    void releaseSpare();

    std::unique_ptr<GLShader> mStickerProgram;
    GLTexture mSpare;
    Vec2i mSpareSize;
    Vec2i mDrawSize;
    std::vector<std::unique_ptr<FaceInfo>> mFaces;
    std::vector<std::unique_ptr<FaceStickerInfo>> mStickers;
};

}  // namespace Core
}  // namespace Orvanta
