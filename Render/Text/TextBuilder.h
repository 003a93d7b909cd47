// Lays out one UTF-8 text with a font, a size, colours, a stroke, spacing,
// a box, a direction and an alignment, and rasterises it on the CPU: into a
// glyph atlas with one layout record per character (for the text source
// provider), or into one finished image (replaced texts, text images).
//
// Every character is shaped on its own with HarfBuzz and outlined from the
// font's unhinted outline in double precision; coordinates are pixels with
// y growing downwards. Vertical text is laid out in a frame rotated by -90
// degrees: x runs down a column, y grows from one column to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Rect.h"
#include "Base/Vec2.h"
#include "Common.h"
#include "Text/FontFace.h"
#include "Text/FontMetrics.h"
#include "Text/GlyphPath.h"
#include "Text/TextDataCommon.h"

namespace Orvanta {
namespace Core {

class RasterImage;

class TextBuilder {
public:
    enum FontCacheMode : int32_t {
        NoCache = 0,   // a face loaded for an operation is released after it
        KeepFace = 1,  // a loaded face stays until replaced
    };
    enum TextType : int32_t {
        PointText = 0,  // lines from the origin, limited by the canvas size
        BoxText = 1,    // lines inside the text box
    };
    enum TextDirectionType : int32_t {
        Horizontal = 0,
        Vertical = 1,  // columns top to bottom, stacking to the left
    };
    enum TextAlignmentType : int32_t {
        AlignLeft = 0,
        AlignRight = 1,
        AlignCenter = 2,
    };
    enum TextStrokeStyle : int32_t {
        StrokeOverFill = 0,
        StrokeUnderFill = 1,  // the fill covers the inner half of the stroke
    };

    // One shaped character; kept only during one rendering.
    struct CharacterData {
        CharacterData() = default;
        CharacterData(CharacterData&&) = default;
        CharacterData& operator=(CharacterData&&) = default;
        DN_DISALLOW_COPY(CharacterData);

        GlyphBox bounds;  // of the outline, in cell coordinates
        double advance = 0;
        double cellHeight = 0;
        GlyphPath outline;  // the cell's top-left corner is (0, 0)
        FontMetrics metrics;
        const char* text = nullptr;  // first byte inside the builder's content
        double charSpacing = 0;
        uint8_t byteCount = 0;
    };

    // One placed character; a line break has none.
    struct LayoutData {
        Rect atlasRect;    // the cell in the glyph atlas
        Rect glyphBounds;  // the outline's bounds in cell coordinates
        Rect placedRect;   // after alignment, tracking and line spacing (layoutWithAnim)
        Rect layoutRect;   // pen position and line, advance x cell height
        double advance = 0;
        double cellHeight = 0;
        int16_t lineIndex = 0;  // line, or column of vertical text
        float ascent = 0;
        float descent = 0;  // positive
        float lineGap = 0;
        float capHeight = 0;
        const char* text = nullptr;  // valid while the content is unchanged
        double charSpacing = 0;
        uint8_t byteCount = 0;
        Vec2 trackingBase;
        Vec2 lineSpacingBase;
    };

    // Pixels handed out: the receiver frees pixels with free() and the
    // record with delete.
    struct ImageDataS {
        uint8_t valid = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t stride = 0;  // bytes per row, 4 x width
        unsigned char* pixels = nullptr;
        uint32_t format = 2;
    };

    // What the atlas and the layout records of cacheTextureAndLayout depend
    // on: all but the colours, the stroke style and the fill switch.
    struct AtlasKey {
        std::string content;
        std::string fontFile;
        std::string fontName;
        std::string fontFamily;
        std::string fontStyle;
        uint32_t faceSerial = 0;
        float fontSize = 0;
        float strokeWidth = 0;
        int32_t characterSpace = 0;
        int32_t lineSpace = 0;
        uint32_t maxCount = 0;
        int32_t boxX = 0;
        int32_t boxY = 0;
        uint32_t boxWidth = 0;
        uint32_t boxHeight = 0;
        uint32_t canvasWidth = 0;
        uint32_t canvasHeight = 0;
        TextType textType = PointText;
        TextDirectionType direction = Horizontal;
        TextAlignmentType alignment = AlignLeft;
        bool standardLineSpace = true;
        bool adaptive = false;
        bool adaptiveFromBox = false;
        bool layoutAsOldVersion = false;
        bool boxFromArea = false;
    };

    explicit TextBuilder(FontCacheMode mode);
    TextBuilder(std::string content, FontCacheMode mode);
    // Copies the look only: no content, font names, font file or face; no
    // character limit.
    TextBuilder(const TextBuilder& other);
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    // Cut after TemplateLimits::kMaxTextCharacters characters.
    void setContent(const std::string& content);
    void setTextType(TextType type) { mTextType = type; }
    void setCanvasSize(uint32_t width, uint32_t height) {
        mCanvasWidth = width;
        mCanvasHeight = height;
    }
    void setTextBox(int32_t x, int32_t y, uint32_t width, uint32_t height) {
        mBoxX = x;
        mBoxY = y;
        mBoxWidth = width;
        mBoxHeight = height;
    }
    // Takes the face over and releases the one it replaces.
    void setFontFace(FontFace* face) {
        mFontFace.reset(face);
        ++mFaceSerial;
    }
    void setFontSize(float size) { mFontSize = size; }
    void setMaxCount(uint32_t count) { mMaxCount = count; }
    void setFontColor(uint32_t argb) { mFontColor = argb; }
    void setBackgroundColor(uint32_t argb) { mBackgroundColor = argb; }
    // Thousandths of the font size after every character.
    void setCharacterSpace(int32_t space) { mCharacterSpace = space; }
    void setStandardLineSpace(bool standard) { mStandardLineSpace = standard; }
    // Also turns standard line spacing on or off with adaptive.
    void setAdaptive(bool adaptive, bool fromBox) {
        mAdaptive = adaptive;
        mAdaptiveFromBox = fromBox;
        setStandardLineSpace(adaptive);
    }
    // Pixels between baselines; turns standard line spacing off.
    void setLineSpace(int32_t space) {
        mLineSpace = space;
        mStandardLineSpace = false;
    }
    void setTextDirection(TextDirectionType direction) { mTextDirection = direction; }
    void setAlignment(TextAlignmentType alignment) { mAlignment = alignment; }
    void setStrokeWidth(float width) { mStrokeWidth = width; }
    void setStrokeColor(uint32_t argb) { mStrokeColor = argb; }
    void setStrokeStyle(TextStrokeStyle style) { mStrokeStyle = style; }
    void setLayoutAsOldVersion(bool old) { mLayoutAsOldVersion = old; }
    // Set by a text document: fill on or off, and whether the box came
    // from its area.
    void setApplyFill(bool apply) { mApplyFill = apply; }
    void setBoxFromArea(bool fromArea) { mBoxFromArea = fromArea; }

    // A non-empty family or style replaces the stored one and clears the
    // font name. NoCache: records the file, true. KeepFace: loads the face
    // now; false, with no face, when that fails.
    bool setFontFromFile(const std::string& file, const std::string& family, const std::string& style);

    // The face of the file whose PostScript name is name; else, without a
    // family, the first usable face; else the first of that family (and
    // style, when given); else the first usable face. Null when none is
    // usable (logged).
    static std::unique_ptr<FontFace> loadFontFaceFromFile(const std::string& file, const std::string& name,
                                                          const std::string& family,
                                                          const std::string& style);

    // (a << 24) | (r << 16) | (g << 8) | b of the components times 255,
    // each clamped to 0..1 first and truncated.
    static uint32_t convertColor(float a, float r, float g, float b);
    // UTF-8 characters up to the first zero byte (line breaks count).
    static uint32_t characterSize(const std::string& text);

    // The current inputs of the atlas, and whether they equal key.
    AtlasKey atlasKey() const;
    bool matchesAtlasKey(const AtlasKey& key) const;

    // One layout pass and the glyph atlas: 1 with *atlas set, 0 when the
    // text did not fit and adaptive is on, -1 on bad input; layouts is
    // refilled.
    int cacheTextureAndLayout(const FontFace* face, ImageDataS** atlas, std::vector<LayoutData>& layouts,
                              float size, float charSpace, float lineSpace, double strokeWidth);
    // The atlas at the builder's settings, shrinking adaptive box text until
    // it fits; null when there is nothing to draw.
    ImageDataS* cacheTextureAndLayout(std::vector<LayoutData>& layouts);

    // Re-places the records with the frame's tracking and line spacing
    // (anims has one record per layout record) and aligns the lines; writes
    // placedRect. False for no records.
    bool layoutWithAnim(std::vector<LayoutData>& layouts, const std::vector<AnimationData>& anims) const;

    // One layout pass and the finished image: 1 drawn, 0 did not fit with
    // adaptive on, -1 nothing drawn. origin: where the layout origin lies in
    // the image (not written for old-version layout). An image that would be
    // over RasterImage::kMaxSide a side is not made (logged) and the image
    // stays empty.
    int cache(const FontFace* face, RasterImage& image, Vec2& origin, float size, float charSpace,
              float lineSpace, float strokeWidth);
    // The box size (else the canvas size, else 50) in the background colour.
    void drawBlank(RasterImage& image);
    // The finished image, premultiplied or straight; a blank image when the
    // text cannot be drawn; null without a usable face or any image.
    ImageDataS* drawToData(Vec2* origin, bool premultiplied);
    // drawToData with straight alpha, saved as PNG for a suffix "png" in any
    // letter case, else as 24-bit JPEG. The premultiplied flag is not used:
    // image files hold straight alpha.
    bool drawToFile(const std::string& path, Vec2* origin, bool premultiplied);

    // Applies a text document (an object) member by member in document
    // order; its "type" (3 unless an integer) chooses which box members
    // count. Members of other types, and a value that is not an object,
    // change nothing.
    void loadFromJson(const rapidjson::Value& json);
    // The text of a document drawn by a temporary builder; the font is
    // fontFile, else the registered font of the document's file name, else
    // of its family, style and PostScript name, else the default font.
    // *position: where the image lies relative to the layer. Null for a
    // value that is not an object or a font that cannot be loaded.
    static ImageDataS* drawImage(const rapidjson::Value& json, const std::string& fontFile, Vec2* position,
                                 bool premultiplied);
    // The same from JSON text; null when it does not parse.
    static ImageDataS* drawImage(const std::string& json, const std::string& fontFile, Vec2* position,
                                 bool premultiplied);
    // Frees an image of drawImage or drawToData.
    static void releaseImage(ImageDataS* data);
    // PNG when the path's suffix is png (any case), else JPEG; false when
    // the image could not be written.
    static bool saveImage(const ImageDataS& data, const std::string& path);

    const std::string& getContent() const { return mContent; }
    const std::string& getFontFile() const { return mFontFile; }
    const std::string& getFontName() const { return mFontName; }
    const std::string& getFontFamily() const { return mFontFamily; }
    const std::string& getFontStyle() const { return mFontStyle; }
    // The kept face, or null.
    const FontFace* getFontFace() const { return mFontFace.get(); }
    // Of the latest layout pass.
    const FontMetrics& getFontMetrics() const { return mFontMetrics; }
    FontCacheMode getFontCacheMode() const { return mFontCacheMode; }
    float getFontSize() const { return mFontSize; }
    uint32_t getFontColor() const { return mFontColor; }
    uint32_t getBackgroundColor() const { return mBackgroundColor; }
    uint32_t getStrokeColor() const { return mStrokeColor; }
    float getStrokeWidth() const { return mStrokeWidth; }
    TextStrokeStyle getStrokeStyle() const { return mStrokeStyle; }
    bool getApplyFill() const { return mApplyFill; }
    TextDirectionType getTextDirection() const { return mTextDirection; }
    TextType getTextType() const { return mTextType; }
    TextAlignmentType getAlignment() const { return mAlignment; }
    int32_t getBoxX() const { return mBoxX; }
    int32_t getBoxY() const { return mBoxY; }
    uint32_t getBoxWidth() const { return mBoxWidth; }
    uint32_t getBoxHeight() const { return mBoxHeight; }
    uint32_t getCanvasWidth() const { return mCanvasWidth; }
    uint32_t getCanvasHeight() const { return mCanvasHeight; }
    int32_t getCharacterSpace() const { return mCharacterSpace; }
    int32_t getLineSpace() const { return mLineSpace; }
    bool isStandardLineSpace() const { return mStandardLineSpace; }
    bool isAdaptive() const { return mAdaptive; }
    bool isAdaptiveFromBox() const { return mAdaptiveFromBox; }
    uint32_t getMaxCount() const { return mMaxCount; }
    bool isLayoutAsOldVersion() const { return mLayoutAsOldVersion; }
    bool isBoxFromArea() const { return mBoxFromArea; }

private:
    struct Pass;

    // The face for one operation: the kept one, or one loaded into loaded
    // (kept in the builder in KeepFace mode).
    const FontFace* acquireFace(std::unique_ptr<FontFace>& loaded);
    // Shapes and places the content (see Pass); 1, 0 or -1 as the renderings.
    int layout(const FontFace& face, float size, float charSpace, float lineSpace, Pass& pass);
    void shapeCharacters(const class Font& font, float size, float charSpace, Pass& pass);
    int placePointText(Pass& pass);
    int placeBoxText(Pass& pass);
    // A layout record for the character at (x, y) of the layout.
    void appendRecord(Pass& pass, size_t index, double x, double y, int line) const;
    // The result when the character at index does not fit: 0 with adaptive
    // on, else 1 with the rest dropped (logged).
    int overflow(const Pass& pass, size_t index) const;
    // The adaptive shrink loop: attempt(size, character space, line space,
    // stroke width) from the start size, all four shrunk while it returns 0.
    // False when it gave up at a size of 1 or less.
    bool shrinkUntilFits(int& result, const std::function<int(float, float, float, float)>& attempt) const;
    // Shifts the rectangles (placedRect, or layoutRect) of each line by its
    // alignment.
    void alignLines(std::vector<LayoutData>& layouts, bool placed) const;

    std::string mFontName;
    std::string mFontFamily;
    std::string mFontStyle;
    std::string mFontFile;
    FontMetrics mFontMetrics;
    FontCacheMode mFontCacheMode;
    bool mAdaptive = false;
    bool mAdaptiveFromBox = false;
    std::string mContent;
    TextType mTextType = PointText;
    uint32_t mCanvasWidth = 0;
    uint32_t mCanvasHeight = 0;
    int32_t mBoxX = 0;
    int32_t mBoxY = 0;
    uint32_t mBoxWidth = 0;
    uint32_t mBoxHeight = 0;
    int32_t mCharacterSpace = 0;
    int32_t mLineSpace = 0;
    bool mStandardLineSpace = true;
    std::unique_ptr<FontFace> mFontFace;
    // Counts replacements of the face by setFontFace.
    uint32_t mFaceSerial = 0;
    float mFontSize = 20.0f;
    uint32_t mMaxCount = 0xFFFFFFFFu;
    uint32_t mFontColor = 0xFFFFFFFFu;
    uint32_t mBackgroundColor = 0x00FFFFFFu;
    bool mApplyFill = true;
    TextDirectionType mTextDirection = Horizontal;
    TextAlignmentType mAlignment = AlignLeft;
    float mStrokeWidth = 0;
    uint32_t mStrokeColor = 0xFF000000u;
    TextStrokeStyle mStrokeStyle = StrokeUnderFill;
    bool mLayoutAsOldVersion = false;
    bool mBoxFromArea = false;
};

}  // namespace Core
}  // namespace Orvanta
