// The frame provider of a text layer. A TextBuilder lays the text out and
// rasterises its glyphs into an atlas; the user's replacement values, an
// optional document animation and text animator groups change it per
// frame. Every character is one instance of a unit quad, drawn in one
// instanced call into a destination of the provider's own.
//
// Work is driven by dirty bits: setters only raise bits, a frame read does
// the work, and a draw clears them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Affine.h"
#include "Base/Mat4.h"
#include "Base/Rect.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Text/TextBuilder.h"
#include "Text/TextDataCommon.h"

namespace Orvanta {
namespace Core {

class AnimateDocument;
class GLFrameBufferManager;
class GLRenderDestination;
class GLShader;
class TextAnimatorGroup;

class TextSourceProvider : public BaseVideoSourceProvider {
public:
    enum DirtyFlag : uint32_t {
        kDirtyAnimation = 0x1,
        kDirtyGlyphMap = 0x2,
        kDirtyLayout = 0x4,
        kDirtyShader = 0x8,
        kDirtyAll = 0xF,
    };

    // Uses the caller's builder, never deleted here; loads nothing.
    TextSourceProvider(TextBuilder* builder, RenderManager* manager, bool animationFlag);
    // Reads a text description file; an unreadable file, bytes that are not
    // JSON or a root that is not an object leave an empty builder.
    TextSourceProvider(const std::string& path, RenderManager* manager, bool animationFlag);
    // A text description object.
    TextSourceProvider(const rapidjson::Value& json, RenderManager* manager, bool animationFlag);
    // Needs the GL context current.
    ~TextSourceProvider() override;

    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mFilePath; }
    // The frame after the last successful read, at seconds 0.
    bool readNextFrame(RenderManager* manager) override;
    // The frame index is used unless the manager's settings ask for timed
    // text animation.
    bool readFrame(RenderManager* manager, const TimeUnit& time) override;
    bool updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) override;
    bool ownTexture() override { return true; }
    // A malloc'ed copy of the glyph atlas pixels for the caller to free, or
    // null without an atlas.
    unsigned char* getCurrentFrameData() override;
    ColorFormat outputColorFormat() override { return kColorFormatRGBA; }

    // Rebuilds the instance data, the text rect and the projection.
    virtual void buildVertexBuffer(std::vector<AnimationData>& records);
    // Uploads the unit quad once and the instance data on every call.
    virtual void buildVBO();
    // The vertex array and the shader for the current attribute switches.
    virtual void buildShader();

    // Brings the provider to one point in time; true when it holds a
    // drawable frame.
    bool readNextFrame(long frame, double seconds, bool useFrameIndex);

    // "text_property" (builder and registry font), and with the animation
    // flag "document" and one animator group read from the whole object.
    void loadFromJson(const rapidjson::Value& object);

    // Deletes an owned builder; the new one is not owned.
    void setBuilder(TextBuilder* builder);
    // Deletes owned groups; the new ones are not owned.
    void setAnimators(std::vector<TextAnimatorGroup*>& groups);
    // Copies the record; a different one marks animation and glyph map.
    void setUserTextData(const UserTextData* data);
    // The groups follow this time from now on.
    void setCurrentTime(double seconds) { mCurrentTime = seconds; }
    void setAnimationGroupTime(double fps, double duration);
    void setRenderManager(RenderManager* manager) { mRenderManager = manager; }
    void generateAnimationTypes();

    void markTextAnimChanged() { mDirtyFlags |= kDirtyAnimation; }
    void markRebuildTextMap() { mDirtyFlags |= kDirtyGlyphMap; }
    void markRebuildTextLayout() { mDirtyFlags |= kDirtyLayout; }
    void markRebuildShader() { mDirtyFlags |= kDirtyShader; }
    bool changed() const { return mDirtyFlags != 0; }

    TextBuilder* getTextBuilder() const { return mBuilder; }
    std::vector<TextBuilder::LayoutData>& getLayoutData() { return mLayoutData; }
    // x and y rounded down, width and height rounded up, each on its own.
    Rect getTextRect() const;
    // The bounds of the static layout, aligned, without animation.
    Rect getPureTextRectWithoutAnim() const;

    uint32_t dirtyFlags() const { return mDirtyFlags; }
    uint32_t animationTypes() const { return mAnimationTypes; }
    const UserTextData& userTextData() const { return mUserTextData; }
    const std::vector<TextAnimatorGroup*>& animators() const { return mAnimators; }
    bool hasDocument() const { return mDocument != nullptr; }
    const TextBuilder::ImageDataS* glyphAtlas() const { return mGlyphAtlas; }
    const std::vector<float>& vertexData() const { return mVertexData; }
    const Mat4& projection() const { return mProjection; }
    // Floats per glyph of the instance data.
    int instanceStride() const;
    // Attribute switches: per-glyph opacity, fill and stroke.
    bool hasOpacityAttribute() const;
    bool hasFillAttribute() const;
    bool hasStrokeAttribute() const;
    // The shader texts of the current switches.
    std::string vertexShaderText() const;
    std::string fragmentShaderText() const;
    // The part of the last drawn texture, in its pixels from the text's top
    // left, outside which every pixel is fully transparent; false when not
    // known.
    bool inkRect(Rect& rect) const;

protected:
    // The box of the transformed corners.
    struct TextBounds {
        double minX = 2147483647.0;
        double minY = 2147483647.0;
        double maxX = -2147483647.0;
        double maxY = -2147483647.0;
        void add(const Vec2& corner);
    };
    // Where a draw goes: the stack, the text rect's whole-pixel corner and
    // the destination size.
    struct DrawFrame {
        GLFrameBufferManager* buffers = nullptr;
        int x0 = 0;
        int y0 = 0;
        int w = 0;
        int h = 0;
    };

    // Half the difference of the first cell's atlas width and its advance.
    float strokeMargin() const;
    // A character's rect grown by the margin, and its transform about its
    // pivot. limitCentre: the pivot of a vertical multi-byte character lies
    // at most half a column from the rect's left edge.
    Affine characterTransform(const TextBuilder::LayoutData& layout, const AnimationData& record, float margin,
                              bool limitCentre, Rect& grown) const;
    // Appends the record's opacity, fill and stroke as the switches ask.
    void appendRecordValues(const AnimationData& record);
    // The colours sent for a record; nil ones are the builder's.
    Color recordFill(const AnimationData& record) const;
    Color recordStroke(const AnimationData& record) const;
    // mTextRect from the corners (empty without characters) and the
    // projection of the destination size.
    void setTextBounds(const TextBounds& bounds, size_t count);
    // The fragment declarations of alpha and the colours.
    std::string colourDeclarations() const;
    // The vertex texts' optional attributes, uniforms and transform up to
    // the opening of main, and the varyings' assignments with its close.
    std::string vertexAttributeText() const;
    std::string vertexVaryingText() const;
    // The opening of the fragment main up to the character's colour in
    // target: coverage of fill (and stroke, mixed by the stroke style under
    // alphaName) times the alpha.
    std::string coverageText(const char* alphaName, const char* target) const;

    // The checks before a draw: false when the draw ends there, with
    // result and *out set; otherwise frame is filled.
    bool beginDraw(RenderManager* manager, GLTexture* out, DrawFrame& frame, bool& result);
    // Deletes an output destination of another size and an accumulation
    // too small or over twice too large, makes them with textures of their
    // own, pushes the accumulation, clears it to (0, 0, 0, 0) and sets the
    // viewport to the output's size in its corner.
    void pushOwnDestination(const DrawFrame& frame);
    // Premultiplied colour over the accumulation: the fragment text writes
    // premultiplied colour.
    void enableTextBlending();
    // Replaces the pushed accumulation with the output destination and
    // writes into it the accumulation's straight colour. A pixel below half
    // a byte's step of alpha takes the colour of its neighbourhood (none
    // without one), so that filtering at the glyph edges, which mixes
    // straight colours, mixes in no foreign colour.
    void resolveStraight(const DrawFrame& frame);
    // The atlas texture, made again after a glyph map rebuild.
    void prepareAtlasTexture();
    // The shader must be in use.
    void setDrawUniforms(const DrawFrame& frame);
    // Delivers the destination's texture, pops it and clears the bits.
    bool endDraw(const DrawFrame& frame, bool drawn, GLTexture* out);

    // The variants' mesh: four corners per character, already transformed,
    // and six indices. Floats per vertex: 4, plus 1 opacity, 4 fill and 4
    // stroke as present.
    int cornerStride() const;
    void buildCornerVertices(std::vector<AnimationData>& records, std::vector<uint32_t>& indices);
    // Vertex attribute arrays the corner layout uses, from location 0.
    int cornerAttributeCount() const;
    // Uploads indices and vertices and describes the attributes on the
    // default vertex array; both buffers stay bound.
    void uploadCorners(uint32_t& indexBuffer, const std::vector<uint32_t>& indices);
    // Unbinds both buffers and disables the arrays of the corner layout.
    void releaseCornerState();
    std::string cornerVertexShaderText() const;
    // A new shader of the corner vertex text and the given fragment text.
    void buildCornerShader(const std::string& fragmentText);

    RenderManager* mRenderManager;
    std::string mFilePath;
    int64_t mLastFrame = -1;
    uint32_t mAnimationTypes = 0;
    bool mOwnsBuilder;
    bool mOwnsAnimators = true;
    bool mLoadAnimation;
    uint32_t mDirtyFlags = kDirtyAll;
    UserTextData mUserTextData;
    AnimateDocument* mDocument = nullptr;
    TextBuilder* mBuilder;
    std::vector<TextAnimatorGroup*> mAnimators;
    TextBuilder::ImageDataS* mGlyphAtlas = nullptr;
    std::vector<TextBuilder::LayoutData> mLayoutData;
    Rect mTextRect;
    GLShader* mShader = nullptr;
    uint32_t mVertexArray = 0;
    uint32_t mQuadBuffer = 0;
    uint32_t mInstanceBuffer = 0;
    uint32_t mAtlasTexture = 0;
    GLRenderDestination* mRenderDestination = nullptr;
    GLRenderDestination* mAccumulation = nullptr;
    GLShader* mResolveShader = nullptr;
    int32_t mCharacterCount = 0;
    double mCurrentTime;
    Mat4 mProjection = Mat4(true);
    std::vector<float> mVertexData;
    // The frame's animated values, kept for their storage.
    std::vector<AnimationData> mRecords;
    // The builder inputs of the atlas, and where each record's text begins
    // in the content (-1 for none).
    TextBuilder::AtlasKey mAtlasKey;
    bool mAtlasKeyValid = false;
    std::vector<std::ptrdiff_t> mTextOffsets;
    // Counts atlas rebuilds; the texture holds the one of mUploadedAtlasSerial.
    uint64_t mAtlasSerial = 0;
    uint64_t mUploadedAtlasSerial = 0;
    int mUploadedAtlasWidth = 0;
    int mUploadedAtlasHeight = 0;

private:
    // The atlas's ink around a cell: {x0, y0, x1, y1} in atlas texels,
    // x1 <= x0 when there is none; kept per layout record with its cell.
    struct CellInk {
        Rect cell;
        std::array<int, 4> box;
    };
    const std::array<int, 4>& cellInk(size_t index);
    // mInkRect for the instances just drawn.
    void findInk(const DrawFrame& frame);
    Rect mInkRect;
    bool mInkKnown = false;
    std::vector<CellInk> mCellInk;
    void deleteOwnedAnimators();
    void releaseAtlas();
    // Records the builder inputs of a new atlas.
    void keepAtlasKey();
    // True when the atlas and layout are still those of the builder's
    // inputs (the records' text is pointed at the current content).
    bool reuseAtlas();
    // Registry lookup after a "text_property".
    void chooseFont();
    // Applies the user's changed values to the builder.
    void applyUserTextData();
    // Per-character values of the animator groups.
    bool animateCharacters(std::vector<AnimationData>& records, bool& selectorChanged);
};

}  // namespace Core
}  // namespace Orvanta
