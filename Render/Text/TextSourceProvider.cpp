/*
 * Draws a text as an animated texture, one instanced quad per character. readNextFrame applies
 * user values, document and animators to the builder, refreshes atlas and layout where dirty bits
 * ask for it, and fills mVertexData and mTextRect. updateTextureWithCurrentFrameData then draws
 * these into a premultiplied accumulation and resolves it to a straight-alpha texture. Dirty bits
 * link the two calls: reading raises them, a finished draw clears them, and with none set the
 * previous texture is handed out again. The corner methods prepare the same quads as indexed,
 * already transformed vertices, sharing the vertex data, instance buffer and shader with the
 * instanced path.
 */
#include "Text/TextSourceProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Text/AnimateAnchor.h"
#include "Text/AnimateDocument.h"
#include "Text/AnimateFillColor.h"
#include "Text/AnimateLineSpace.h"
#include "Text/AnimateOpacity.h"
#include "Text/AnimatePosition.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimateScale.h"
#include "Text/AnimateSkew.h"
#include "Text/AnimateStrokeColor.h"
#include "Text/AnimateTracking.h"
#include "Text/TextAnimator.h"
#include "Text/TextAnimatorGroup.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

namespace {

// Marks mCurrentTime as not set. Being the lowest double, it leaves 0 and ordinary negative times
// usable as real times.
constexpr double kUnsetTime = std::numeric_limits<double>::lowest();

// The unit quad, drawn as a triangle fan.
const float kPositions[8] = {0, 0, 1, 0, 1, 1, 0, 1};

// Attribute locations of the instance data.
constexpr int kLocationPosition = 0;
constexpr int kLocationOffsetScale = 1;
// An affine's six values do not fit one attribute: the first four go into a vec4 here, the last
// two into a vec2 at the next location. Optional attributes follow from location 4.
constexpr int kLocationAffine1 = 2;
constexpr int kLocationAffine2 = 3;

// The smallest power of two above side.
int powerOfTwoAbove(int side) {
    // Strictly above, because the loop runs on equality: 63 gives 64, but 64 gives 128.
    // pushOwnDestination relies on this for its spare texel past the text. side has to stay below
    // 2^30, or the doubling leaves the range of int.
    int value = 1;
    while (value <= side) {
        value *= 2;
    }
    return value;
}

// The destination size of a text rect: rounded up, 0 counting as 10.
int roundedSide(float side) {
    // 12.2 becomes 13. The 10 for an empty side keeps the destination and the projection from
    // having a side of zero.
    int value = static_cast<int>(std::ceil(side));
    return value == 0 ? 10 : value;
}

void appendColor(std::vector<float>& data, const Color& color) {
    data.push_back(color.r());
    data.push_back(color.g());
    data.push_back(color.b());
    data.push_back(color.a());
}

// Written row by row, so x' = a*x + c*y + tx comes first and y' = b*x + d*y + ty second. The
// shader's transform() and findInk both read the values in this order.
void appendAffine(std::vector<float>& data, const Affine& t) {
    data.push_back(t.a);
    data.push_back(t.c);
    data.push_back(t.tx);
    data.push_back(t.b);
    data.push_back(t.d);
    data.push_back(t.ty);
}

}  // namespace

// The builder comes with its content and font already set: no font is chosen here, and animators
// arrive through setAnimators. A null builder is accepted; readNextFrame and the draw then return
// false.
TextSourceProvider::TextSourceProvider(TextBuilder* builder, RenderManager* manager, bool animationFlag)
    : mRenderManager(manager),
      mOwnsBuilder(false),
      mLoadAnimation(animationFlag),
      mBuilder(builder),
      mCurrentTime(kUnsetTime) {}

// A file that does not parse, or whose root is not an object, leaves a builder without content.
// Drawing that gives texture 0 and still reports success, see beginDraw.
TextSourceProvider::TextSourceProvider(const std::string& path, RenderManager* manager, bool animationFlag)
    : mRenderManager(manager),
      mFilePath(path),
      mOwnsBuilder(true),
      mLoadAnimation(animationFlag),
      mBuilder(new TextBuilder(TextBuilder::NoCache)),
      mCurrentTime(kUnsetTime) {
    rapidjson::Document document;
    if (parseJsonFile(document, path) && document.IsObject()) {
        loadFromJson(document);
    }
}

TextSourceProvider::TextSourceProvider(const rapidjson::Value& json, RenderManager* manager,
                                       bool animationFlag)
    : mRenderManager(manager),
      mOwnsBuilder(true),
      mLoadAnimation(animationFlag),
      mBuilder(new TextBuilder(TextBuilder::NoCache)),
      mCurrentTime(kUnsetTime) {
    // mLoadAnimation and mBuilder have to be set before this call: the first decides whether
    // document and animators are read, the second receives the text properties.
    if (json.IsObject()) {
        loadFromJson(json);
    }
}

// A borrowed builder and borrowed animator groups survive the provider; what it made itself goes
// with it, including the atlas.
TextSourceProvider::~TextSourceProvider() {
    if (mOwnsBuilder) {
        delete mBuilder;
    }
    mBuilder = nullptr;
    delete mDocument;
    mDocument = nullptr;
    releaseAtlas();
    delete mShader;
    mShader = nullptr;
    delete mResolveShader;
    mResolveShader = nullptr;
    delete mRenderDestination;
    mRenderDestination = nullptr;
    delete mAccumulation;
    mAccumulation = nullptr;
    deleteOwnedAnimators();
    // Without a GL name to delete the GL suite is not asked for. Otherwise the context in which
    // the names were made has to be current.
    if (mVertexArray == 0 && mQuadBuffer == 0 && mInstanceBuffer == 0 && mAtlasTexture == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (mVertexArray != 0) {
        gl->glDeleteVertexArrays(1, &mVertexArray);
    }
    if (mQuadBuffer != 0) {
        gl->glDeleteBuffers(1, &mQuadBuffer);
    }
    if (mInstanceBuffer != 0) {
        gl->glDeleteBuffers(1, &mInstanceBuffer);
    }
    if (mAtlasTexture != 0) {
        gl->glDeleteTextures(1, &mAtlasTexture);
    }
}

// The list is emptied in either case, but borrowed groups live on. The ownership flag keeps its
// value, so whoever refills the list has to set it: loadFromJson to true, setAnimators to false.
void TextSourceProvider::deleteOwnedAnimators() {
    if (mOwnsAnimators) {
        for (TextAnimatorGroup* group : mAnimators) {
            delete group;
        }
    }
    mAnimators.clear();
}

// The ink boxes were measured on these pixels and the key describes them, so both are dropped with
// the atlas. The GL texture stays, because prepareAtlasTexture can refill it when the next atlas
// has the same size.
void TextSourceProvider::releaseAtlas() {
    mCellInk.clear();
    if (mGlyphAtlas) {
        free(mGlyphAtlas->pixels);
        delete mGlyphAtlas;
        mGlyphAtlas = nullptr;
    }
    mAtlasKeyValid = false;
}

// To be called right after a successful build, while the builder still holds the settings the
// atlas was made from. The raised serial makes prepareAtlasTexture upload the new pixels. Text
// pointers are also saved as byte offsets, -1 for null, so that reuseAtlas can restore them: in
// "abc" the record of c gets 2.
void TextSourceProvider::keepAtlasKey() {
    mAtlasKey = mBuilder->atlasKey();
    mAtlasKeyValid = true;
    ++mAtlasSerial;
    const char* base = mBuilder->getContent().c_str();
    mTextOffsets.resize(mLayoutData.size());
    for (size_t i = 0; i < mLayoutData.size(); ++i) {
        mTextOffsets[i] = mLayoutData[i].text ? mLayoutData[i].text - base : -1;
    }
}

// Lets a raised kDirtyGlyphMap end without rasterising again. Setting a new fill colour, for
// example, raises the bit through setUserTextData, but colours are not part of the key, so the
// atlas and its records stay. On false nothing has changed and the caller has to rebuild.
bool TextSourceProvider::reuseAtlas() {
    if (!mGlyphAtlas || !mAtlasKeyValid || mTextOffsets.size() != mLayoutData.size() ||
        !mBuilder->matchesAtlasKey(mAtlasKey)) {
        return false;
    }
    // The same content may sit in a new buffer.
    const char* base = mBuilder->getContent().c_str();
    for (size_t i = 0; i < mLayoutData.size(); ++i) {
        mLayoutData[i].text = mTextOffsets[i] < 0 ? nullptr : base + mTextOffsets[i];
    }
    return true;
}

// Replaces document and animators, but applies text properties on top of what the builder already
// holds. The old ones go before the type test, so a value that is not an object leaves the
// provider with neither.
void TextSourceProvider::loadFromJson(const rapidjson::Value& object) {
    delete mDocument;
    mDocument = nullptr;
    deleteOwnedAnimators();
    if (!object.IsObject()) {
        return;
    }
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (!member->value.IsObject()) {
            continue;
        }
        if (name == "text_property") {
            if (mBuilder) {
                mBuilder->loadFromJson(member->value);
                // Has to follow the builder's loading, since the lookup uses the file and font
                // names just read.
                chooseFont();
            }
        } else if (mLoadAnimation && name == "document") {
            // A second "document" replaces the first.
            delete mDocument;
            mDocument = new AnimateDocument(member->value);
        }
    }
    // The group is built from the whole object, not from one member. The types are collected last
    // because they depend on both the document and the group.
    if (mLoadAnimation) {
        mAnimators.push_back(new TextAnimatorGroup(object));
        mOwnsAnimators = true;
        generateAnimationTypes();
    }
}

// Tries the registered fonts by file name, then by family, style and font name, and falls back to
// the default font.
void TextSourceProvider::chooseFont() {
    std::string path = RenderSettings::findFontByFileName(mBuilder->getFontFile());
    if (path.empty()) {
        path = RenderSettings::findFontByFontName(mBuilder->getFontFamily(), mBuilder->getFontStyle(),
                                                  mBuilder->getFontName());
    }
    if (path.empty()) {
        path = RenderSettings::getDefaultFont();
    }
    // Empty family and style leave the builder's stored names alone, so they can still select the
    // face inside the chosen file. With a NoCache builder this just records the path.
    mBuilder->setFontFromFile(path, "", "");
}

// The new builder is borrowed and must not be the owned one, which is deleted first. Until the
// next readNextFrame the layout records' text pointers still lead into the old builder's content;
// that call either rebases or rebuilds them. An equal atlas key keeps the atlas even across
// builders.
void TextSourceProvider::setBuilder(TextBuilder* builder) {
    if (mOwnsBuilder) {
        delete mBuilder;
    }
    mBuilder = builder;
    mOwnsBuilder = false;
    mDirtyFlags |= kDirtyGlyphMap;
}

// The groups are borrowed and have to live until they are replaced or the provider goes.
// kDirtyShader is needed because the animated types decide which attributes and uniforms the
// shader declares.
void TextSourceProvider::setAnimators(std::vector<TextAnimatorGroup*>& groups) {
    deleteOwnedAnimators();
    mAnimators = groups;
    mOwnsAnimators = false;
    mDirtyFlags |= kDirtyAnimation | kDirtyShader;
    generateAnimationTypes();
}

void TextSourceProvider::setUserTextData(const UserTextData* data) {
    if (!data) {
        return;
    }
    // The comparison includes the change bits. Setting the same record twice before a draw
    // therefore costs nothing more, but after a draw, which resets the stored copy, the same
    // record raises the bits again. kDirtyGlyphMap is raised for any difference; reuseAtlas sorts
    // out the changes that do not touch the atlas.
    if (*data != mUserTextData) {
        mDirtyFlags |= kDirtyAnimation | kDirtyGlyphMap;
    }
    mUserTextData = *data;
}

// Reaches the groups present now. After setAnimators or loadFromJson it has to be called again for
// the new ones.
void TextSourceProvider::setAnimationGroupTime(double fps, double duration) {
    for (TextAnimatorGroup* group : mAnimators) {
        if (group) {
            group->setFpsAndDuration(fps, duration);
        }
    }
}

// The resulting bits fix the vertex format: strides, attribute locations, shader text and uniforms
// are all derived from them. Groups are asked whether or not they are visible, so this method does
// not look at visibility when it chooses the format.
void TextSourceProvider::generateAnimationTypes() {
    uint32_t types = 0;
    for (TextAnimatorGroup* group : mAnimators) {
        if (group) {
            types |= group->generateAnimationTypes();
        }
    }
    if (mDocument) {
        types |= BaseAnimation::Document;
    }
    mAnimationTypes = types;
}

// Rounds as beginDraw does for the destination, so x -3.2 and width 20.1 give -4 and 21. The
// difference is an empty side, which stays 0 here and becomes 10 there.
Rect TextSourceProvider::getTextRect() const {
    return Rect(std::floor(mTextRect.x), std::floor(mTextRect.y), std::ceil(mTextRect.width),
                std::ceil(mTextRect.height));
}

// Measures from layoutRect, which holds neither alignment nor animated spacing, and works out the
// alignment shift per line itself. Records of one line have to be adjacent, because a line ends
// where lineIndex changes.
Rect TextSourceProvider::getPureTextRectWithoutAnim() const {
    if (!mBuilder || mLayoutData.empty()) {
        return Rect();
    }
    const bool horizontal = mBuilder->getTextDirection() == TextBuilder::Horizontal;
    // The box's length along a line. Vertical text is still in its rotated frame here, where lines
    // run down the box, so its height counts.
    const double extent =
        static_cast<int32_t>(horizontal ? mBuilder->getBoxWidth() : mBuilder->getBoxHeight());
    const double kFar = 2147483647.0;
    // The box starts inside out, so the first line replaces all four values.
    double left = kFar;
    double top = kFar;
    double right = -kFar;
    double bottom = -kFar;
    size_t first = 0;
    while (first < mLayoutData.size()) {
        size_t end = first;
        double lineLeft = kFar;
        double lineTop = kFar;
        double lineRight = -kFar;
        double lineBottom = -kFar;
        while (end < mLayoutData.size() && mLayoutData[end].lineIndex == mLayoutData[first].lineIndex) {
            const Rect& r = mLayoutData[end].layoutRect;
            lineLeft = std::min(lineLeft, static_cast<double>(r.x));
            lineTop = std::min(lineTop, static_cast<double>(r.y));
            lineRight = std::max(lineRight, static_cast<double>(r.x) + r.width);
            lineBottom = std::max(lineBottom, static_cast<double>(r.y) + r.height);
            ++end;
        }
        const double width = lineRight - lineLeft;
        double d = 0;
        const TextBuilder::TextAlignmentType alignment = mBuilder->getAlignment();
        if (mBuilder->getTextType() == TextBuilder::PointText) {
            if (alignment == TextBuilder::AlignRight) {
                d = -width;
            } else if (alignment == TextBuilder::AlignCenter) {
                d = -width * 0.5;
            }
        } else if (mBuilder->getTextType() == TextBuilder::BoxText) {
            if (alignment == TextBuilder::AlignRight) {
                d = extent - width;
            } else if (alignment == TextBuilder::AlignCenter) {
                d = (extent - width) * 0.5;
            }
        }
        left = std::min(left, lineLeft + d);
        top = std::min(top, lineTop);
        right = std::max(right, lineRight + d);
        bottom = std::max(bottom, lineBottom);
        first = end;
    }
    // Turns the box from the layout frame to the screen. A frame box from (0, 0) to (100, 20)
    // becomes x -20 to 0 and y 0 to 100. The turn swaps which corner is left of the other, hence
    // min and fabs.
    if (mBuilder->getTextDirection() == TextBuilder::Vertical) {
        Affine turn(true);
        turn.setRotate(90);
        const Vec2 p1 = turn.getTransform(Vec2(static_cast<float>(left), static_cast<float>(top)));
        const Vec2 p2 = turn.getTransform(Vec2(static_cast<float>(right), static_cast<float>(bottom)));
        return Rect(std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::fabs(p1.x - p2.x), std::fabs(p1.y - p2.y));
    }
    return Rect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                static_cast<float>(bottom - top));
}

// Copies the glyph atlas, stride x height bytes, and not the drawn text. The copy comes from
// malloc, so the caller releases it with free(). Null means there is no valid atlas or no memory.
unsigned char* TextSourceProvider::getCurrentFrameData() {
    if (!mGlyphAtlas || !mGlyphAtlas->valid || !mGlyphAtlas->pixels) {
        return nullptr;
    }
    const size_t size = static_cast<size_t>(mGlyphAtlas->stride) * mGlyphAtlas->height;
    // malloc(0) may return null, which would look like a failure; an empty atlas gets one byte
    // instead.
    auto* copy = static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
    if (copy && size > 0) {
        memcpy(copy, mGlyphAtlas->pixels, size);
    }
    return copy;
}

// Without a manager the frame index drives the animators. Both values are passed on in either
// mode, because the document goes by frame even when the animators go by seconds.
bool TextSourceProvider::readFrame(RenderManager* manager, const TimeUnit& time) {
    const bool timed = manager && manager->renderSettings().timedTextAnimation();
    return readNextFrame(time.frame(false), time.seconds(), !timed);
}

// mLastFrame counts successful reads and is not set to a frame passed to readFrame. A failed read
// does not advance it, so the next call asks for the same frame again.
bool TextSourceProvider::readNextFrame(RenderManager*) {
    return readNextFrame(static_cast<long>(mLastFrame + 1), 0.0, true);
}

// Copies the changed values into the builder, where they stay. The change bits last until endDraw
// resets them, so two reads before one draw apply the same values twice, with the same outcome. It
// has to run before the atlas check in readNextFrame, which compares the builder's settings.
void TextSourceProvider::applyUserTextData() {
    const UserTextData& u = mUserTextData;
    TextBuilder* b = mBuilder;
    if (u.fontFileChanged()) {
        b->setFontFromFile(u.getFontFile(), "", "");
    }
    if (u.fontSizeChanged()) {
        b->setFontSize(static_cast<float>(u.getFontSize()));
    }
    if (u.fillColorChanged()) {
        const Color c = u.getFillColor();
        b->setFontColor(TextBuilder::convertColor(c.a(), c.r(), c.g(), c.b()));
    }
    if (u.strokeColorChanged()) {
        const Color c = u.getStrokeColor();
        b->setStrokeColor(TextBuilder::convertColor(c.a(), c.r(), c.g(), c.b()));
    }
    // -1 leaves the builder's setting alone. Any other value also switches standard line spacing,
    // on with adaptive and off without it.
    if (u.adaptChanged() && u.adapt() >= 0) {
        b->setAdaptive(u.adapt() != 0, false);
    }
    if (u.strokeWidthChanged()) {
        // The product is 0 when the old or the new width is 0, which is when a stroke can appear
        // or vanish and the shader text has to change. From 0 to 3 rebuilds the shader, from 2 to
        // 3 does not. The test needs the old width, so it precedes setStrokeWidth. Computing in
        // double keeps two tiny widths from multiplying to 0.
        if (static_cast<double>(b->getStrokeWidth()) * static_cast<double>(u.getStrokeWidth()) == 0.0) {
            mDirtyFlags |= kDirtyShader;
        }
        b->setStrokeWidth(u.getStrokeWidth());
    }
    // Whether stroke or fill lies on top is written into the fragment shader's text, so a new
    // style needs a new shader.
    if (u.strokeStyleChanged()) {
        b->setStrokeStyle(u.strokeOverFill() ? TextBuilder::StrokeOverFill : TextBuilder::StrokeUnderFill);
        mDirtyFlags |= kDirtyShader;
    }
    if (u.contentChanged()) {
        const std::string content = u.getContent();
        b->setContent(content);
        // readNextFrame takes the document's value right after this if the document reports a
        // change, so the document is given the same text.
        if (mDocument) {
            mDocument->setContent(content);
        }
        mDirtyFlags |= kDirtyAnimation | kDirtyGlyphMap;
    }
}

// Adds up the visible groups' properties in the records, which have to start at their neutral
// values. Returns whether a property changed and reports changed selectors separately; either
// makes readNextFrame rebuild the vertices. Tracking and line spacing raise kDirtyLayout instead.
bool TextSourceProvider::animateCharacters(std::vector<AnimationData>& records, bool& selectorChanged) {
    bool propertyChanged = false;
    const unsigned int n = static_cast<unsigned int>(records.size());
    const float fontSize = mBuilder->getFontSize();
    for (TextAnimatorGroup* group : mAnimators) {
        if (!group || !group->isVisible()) {
            continue;
        }
        // A preset without a reference size keeps its values unscaled.
        const float k = group->textSize() == 0 ? 1.0f : fontSize / static_cast<float>(group->textSize());
        for (TextAnimator* animator : group->animations()) {
            if (!animator || animator->mProperties.empty()) {
                continue;
            }
            // One changed selector is enough to rebuild all characters, so the later ones are no
            // longer asked.
            if (!selectorChanged) {
                selectorChanged = animator->mMixer.changed();
            }
            // One weight per character for all the animator's properties.
            const std::vector<float> w = animator->mMixer.readValue(n, mLayoutData);
            for (auto& entry : animator->mProperties) {
                BaseAnimation* property = entry.second;
                switch (entry.first) {
                    case BaseAnimation::Anchor: {
                        auto* p = static_cast<AnimateAnchor*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            records[i].anchor += (p->readValue() * k) * w[i];
                        }
                        break;
                    }
                    // Lengths are scaled by k, the font size over the preset's reference size,
                    // then weighted and summed. With font size 100 and reference size 50, a
                    // position of 10 moves a character by 20 at weight 1 and by 10 at weight 0.5.
                    case BaseAnimation::Position: {
                        auto* p = static_cast<AnimatePosition*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            records[i].position += (p->readValue() * k) * w[i];
                        }
                        break;
                    }
                    case BaseAnimation::Scale: {
                        auto* p = static_cast<AnimateScale*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            // The weight blends between no scaling and the value, and the results
                            // multiply across animators: a factor of 3 at weight 0.5 gives 2, and
                            // two such animators give 4.
                            records[i].scale *= Vec2(1, 1) + (p->readValue() - Vec2(1, 1)) * w[i];
                        }
                        break;
                    }
                    case BaseAnimation::Skew: {
                        auto* p = static_cast<AnimateSkew*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            // Angles do not depend on the font size, so skew and rotation go
                            // without k.
                            records[i].skew += p->readValue() * w[i];
                        }
                        break;
                    }
                    case BaseAnimation::Rotation: {
                        auto* p = static_cast<AnimateRotation*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            records[i].rotation += p->readValue() * w[i];
                        }
                        break;
                    }
                    case BaseAnimation::Opacity: {
                        auto* p = static_cast<AnimateOpacity*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            // Blends from the opacity reached so far towards the value. At weight
                            // 1 a later animator replaces the earlier result rather than
                            // multiplying it; a value of 0 at weight 0.25 turns 1 into 0.75.
                            records[i].opacity = p->readValue() * w[i] + (1 - w[i]) * records[i].opacity;
                        }
                        break;
                    }
                    case BaseAnimation::FillColor: {
                        auto* p = static_cast<AnimateFillColor*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            // The blend needs a starting colour, so the first fill property puts
                            // in the builder's. Later animators continue from the blended result.
                            // Stroke colours below work the same way.
                            if (records[i].fillColor.isNil()) {
                                records[i].fillColor = Color(mBuilder->getFontColor());
                            }
                            records[i].fillColor = p->readValue(records[i].fillColor, w[i]);
                        }
                        break;
                    }
                    case BaseAnimation::StrokeColor: {
                        auto* p = static_cast<AnimateStrokeColor*>(property);
                        propertyChanged |= p->changed();
                        for (unsigned int i = 0; i < n; ++i) {
                            if (records[i].strokeColor.isNil()) {
                                records[i].strokeColor = Color(mBuilder->getStrokeColor());
                            }
                            records[i].strokeColor = p->readValue(records[i].strokeColor, w[i]);
                        }
                        break;
                    }
                    case BaseAnimation::Tracking: {
                        auto* p = static_cast<AnimateTracking*>(property);
                        // Tracking moves the neighbours too, so it is not enough to rebuild
                        // vertices: kDirtyLayout makes readNextFrame run layoutWithAnim on these
                        // records and then rebuild. Line spacing does the same.
                        if (p->changed()) {
                            mDirtyFlags |= kDirtyLayout;
                        }
                        for (unsigned int i = 0; i < n; ++i) {
                            records[i].tracking += (p->readValue() * k) * w[i];
                        }
                        break;
                    }
                    case BaseAnimation::LineSpace: {
                        auto* p = static_cast<AnimateLineSpace*>(property);
                        if (p->changed()) {
                            mDirtyFlags |= kDirtyLayout;
                        }
                        for (unsigned int i = 0; i < n; ++i) {
                            records[i].lineSpacing += (p->readValue() * k) * w[i];
                        }
                        break;
                    }
                    default:
                        property->changed();
                        break;
                }
            }
        }
    }
    return propertyChanged;
}

// Prepares everything the next draw needs, without calling GL itself. The order matters: user
// values and document settle the content, the atlas and records follow from it, the animators need
// the records, and the placement needs the animated spacing. False means no builder, no glyphs or
// an empty text rect; dirty bits stay raised until a draw ends.
bool TextSourceProvider::readNextFrame(long frame, double seconds, bool useFrameIndex) {
    if (!mBuilder) {
        return false;
    }
    applyUserTextData();

    if (mDocument) {
        mDocument->prepareForFrame(frame);
        if (mDocument->changed()) {
            mBuilder->setContent(mDocument->readValue());
            mDirtyFlags |= kDirtyAnimation | kDirtyGlyphMap;
        }
    }

    for (TextAnimatorGroup* group : mAnimators) {
        if (!group || !group->isValid()) {
            continue;
        }
        // A set mCurrentTime takes the place of the frame index. In timed mode the group is
        // prepared for seconds after it.
        if (mCurrentTime != kUnsetTime) {
            group->prepareForTime(mCurrentTime);
            if (!useFrameIndex) {
                group->prepareForTime(seconds);
            }
        } else if (useFrameIndex) {
            group->prepareForFrame(frame);
        } else {
            group->prepareForTime(seconds);
        }
        if (group->changed()) {
            mDirtyFlags |= kDirtyAnimation;
        }
    }

    if (!mGlyphAtlas || (mDirtyFlags & kDirtyGlyphMap) != 0) {
        // The old atlas has to go before the new build, because the pointer is overwritten. A
        // failed build keeps no key, so reuseAtlas cannot accept what it left behind.
        if (!reuseAtlas()) {
            releaseAtlas();
            mGlyphAtlas = mBuilder->cacheTextureAndLayout(mLayoutData);
            if (!mGlyphAtlas || mLayoutData.empty()) {
                return false;
            }
            keepAtlasKey();
        }
        // Needed for a reused atlas as well: placedRect still holds the previous placement, and a
        // fresh build has none until layoutWithAnim writes it.
        mDirtyFlags |= kDirtyLayout;
    }

    std::vector<AnimationData>& records = mRecords;
    // Animators add to and multiply these values, so leftovers from the last frame would pile up.
    // Assigning to the member vector lets its memory be used again.
    records.assign(mLayoutData.size(), AnimationData());
    bool propertyChanged = false;
    bool selectorChanged = false;
    // Every rebuild of the vertex data needs the animated values, not only
    // a changed animation.
    const uint32_t rebuildBits = kDirtyAnimation | kDirtyGlyphMap | kDirtyLayout;
    if ((mDirtyFlags & rebuildBits) != 0 && !mAnimators.empty()) {
        propertyChanged = animateCharacters(records, selectorChanged);
    }
    // Evaluated after animateCharacters, which can raise kDirtyLayout. A group that reports a
    // change while its properties and selectors do not leaves the vertex data as it was.
    const bool rebuild =
        (mDirtyFlags & (kDirtyGlyphMap | kDirtyLayout)) != 0 || propertyChanged || selectorChanged;
    // Has to precede buildVertexBuffer, which places the quads by placedRect.
    if ((mDirtyFlags & kDirtyLayout) != 0) {
        mBuilder->layoutWithAnim(mLayoutData, records);
    }
    if (rebuild) {
        buildVertexBuffer(records);
    }
    if (mTextRect.isEmpty()) {
        return false;
    }
    ++mLastFrame;
    return true;
}

// This test and the next two decide whether a value is sent per character or as one uniform. Code
// that fills, describes or declares vertex data asks them in the same order: opacity, fill,
// stroke.
bool TextSourceProvider::hasOpacityAttribute() const {
    return (mAnimationTypes & BaseAnimation::Opacity) != 0;
}

bool TextSourceProvider::hasFillAttribute() const {
    return (mAnimationTypes & BaseAnimation::FillColor) != 0;
}

// Without a stroke width the shader declares no stroke colour at all, so an animated one is left
// out. The answer can therefore flip with the width, one reason why applyUserTextData raises
// kDirtyShader when a width of 0 is involved.
bool TextSourceProvider::hasStrokeAttribute() const {
    return (mAnimationTypes & BaseAnimation::StrokeColor) != 0 && mBuilder && mBuilder->getStrokeWidth() > 0;
}

// Counted in floats: 4 for the atlas rect and 6 for the affine, then the optional values. With all
// three it is 19 floats, or 76 bytes.
int TextSourceProvider::instanceStride() const {
    return 10 + (hasOpacityAttribute() ? 1 : 0) + (hasFillAttribute() ? 4 : 0) + (hasStrokeAttribute() ? 4 : 0);
}

// The atlas cell is wider than the advance by the room for the stroke on both sides: a cell of 46
// for an advance of 40 gives 3. The first record's margin is used for all characters.
float TextSourceProvider::strokeMargin() const {
    return mLayoutData.empty()
               ? 0.0f
               : (mLayoutData.front().atlasRect.width - static_cast<float>(mLayoutData.front().advance)) * 0.5f;
}

// Builds the map from a character's grown rect to the text's pixels. multiply() appends, so points
// pass through pre, the skew about the anchor, then scale, rotation and movement. With a neutral
// record the skew part cancels out and t maps the pivot to itself, which leaves pre: nothing for
// horizontal text, the quarter turn for vertical.
Affine TextSourceProvider::characterTransform(const TextBuilder::LayoutData& l, const AnimationData& d,
                                              float margin, bool limitCentre, Rect& grown) const {
    const bool horizontal = !mBuilder || mBuilder->getTextDirection() == TextBuilder::Horizontal;
    // The quad has to cover the whole atlas cell, stroke included, while placedRect covers advance
    // by cell height.
    grown = l.placedRect.expand(margin);
    const Rect& r = grown;
    Vec2 pivot;
    Affine pre(true);
    if (horizontal) {
        // The middle of the baseline. A placed rect at (10, 20), 40 wide, with margin 3 and ascent
        // 45 grows to x 7 and width 46, which gives the pivot (30, 65); the margin does not move
        // it.
        pivot = Vec2(r.x + 0.5f * r.width, r.y + margin + l.ascent);
    } else {
        Vec2 centre = r.getCenter();
        // Keeps the pivot of a multi-byte character within half of ascent plus descent from the
        // cell's start along the column. With ascent 45 and descent 15, a centre at 40 moves back
        // to 30. One-byte characters keep the true centre.
        if (limitCentre && l.byteCount > 1) {
            centre.x = std::min(r.x + (l.ascent + l.descent) * 0.5f, centre.x);
        }
        pre.setRotate(90);
        pivot = pre.getTransform(centre);
    }
    Affine t(true);
    // Moves the point pivot + anchor to pivot + position, scaling and rotating about it. The
    // anchor thus changes both the centre of the turn and where the character lands.
    t.set(pivot + d.anchor, pivot + d.position, d.scale, d.rotation);
    Affine k(true);
    // Brings the anchor to the origin and turns by the skew axis, so that the plain x skew acts
    // along that axis; the inverse below undoes both.
    k.set(pivot + d.anchor, Vec2(0, 0), Vec2(1, 1), d.skew.y);
    Affine skew(true);
    skew.setSkewX(-d.skew.x);
    Affine g = pre;
    g.multiply(k);
    g.multiply(skew);
    g.multiply(k.getInverse());
    g.multiply(t);
    return g;
}

// With the fill switched off this is transparent even when a fill animator gave the character a
// colour.
Color TextSourceProvider::recordFill(const AnimationData& d) const {
    if (!mBuilder || !mBuilder->getApplyFill()) {
        return Color(0, 0, 0, 0);
    }
    // A character no fill property touched shows the builder's fill.
    return d.fillColor.isNil() ? Color(mBuilder->getFontColor()) : d.fillColor;
}

Color TextSourceProvider::recordStroke(const AnimationData& d) const {
    if (!d.strokeColor.isNil()) {
        return d.strokeColor;
    }
    return mBuilder ? Color(mBuilder->getStrokeColor()) : Color();
}

// A NaN coordinate fails the comparisons inside min and max and leaves the box as it was.
void TextSourceProvider::TextBounds::add(const Vec2& corner) {
    minX = std::min(minX, static_cast<double>(corner.x));
    maxX = std::max(maxX, static_cast<double>(corner.x));
    minY = std::min(minY, static_cast<double>(corner.y));
    maxY = std::max(maxY, static_cast<double>(corner.y));
}

void TextSourceProvider::setTextBounds(const TextBounds& bounds, size_t count) {
    // Without characters the bounds still hold their starting values, which are not a box.
    if (count == 0) {
        mTextRect = Rect();
    } else {
        mTextRect = Rect(static_cast<float>(bounds.minX), static_cast<float>(bounds.minY),
                         static_cast<float>(bounds.maxX - bounds.minX), static_cast<float>(bounds.maxY - bounds.minY));
    }
    // The destination's whole-pixel size, so that one unit is one pixel.
    const float w = static_cast<float>(roundedSide(mTextRect.width));
    const float h = static_cast<float>(roundedSide(mTextRect.height));
    mProjection = Mat4(true);
    // The area is centred on the origin: a width of 100.3 becomes 101 and spans -50.5 to 50.5. The
    // vertex shader subtracts the offset and half of sourceSize to match, so beginDraw has to
    // round the size through the same roundedSide.
    mProjection.setOrtho(-0.5f * w, 0.5f * w, 0.5f * h, -0.5f * h, -1, 100);
}

// Shared by the instance and the corner format. The order has to stay that of the attribute setup
// in buildShader and uploadCorners, which find the values by running offsets.
void TextSourceProvider::appendRecordValues(const AnimationData& d) {
    if (hasOpacityAttribute()) {
        mVertexData.push_back(d.opacity);
    }
    if (hasFillAttribute()) {
        appendColor(mVertexData, recordFill(d));
    }
    if (hasStrokeAttribute()) {
        appendColor(mVertexData, recordStroke(d));
    }
}

// Writes instanceStride() floats per character: the atlas rect, the affine for the unit quad, then
// the optional values. It also sets the text rect and the projection, so it has to run after
// layoutWithAnim and before a draw.
void TextSourceProvider::buildVertexBuffer(std::vector<AnimationData>& records) {
    mVertexData.clear();
    mCharacterCount = static_cast<int32_t>(records.size());
    mVertexData.reserve(records.size() * static_cast<size_t>(instanceStride()));

    const float margin = strokeMargin();
    const float atlasWidth = mGlyphAtlas ? static_cast<float>(mGlyphAtlas->width) : 1.0f;
    const float atlasHeight = mGlyphAtlas ? static_cast<float>(mGlyphAtlas->height) : 1.0f;
    TextBounds bounds;
    const size_t count = std::min(records.size(), mLayoutData.size());
    for (size_t i = 0; i < count; ++i) {
        const TextBuilder::LayoutData& l = mLayoutData[i];
        const AnimationData& d = records[i];
        // In texture units from 0 to 1: a cell at x 128 in an atlas 512 wide starts at 0.25.
        mVertexData.push_back(l.atlasRect.x / atlasWidth);
        mVertexData.push_back(l.atlasRect.y / atlasHeight);
        mVertexData.push_back(l.atlasRect.width / atlasWidth);
        mVertexData.push_back(l.atlasRect.height / atlasHeight);

        Rect r;
        const Affine g = characterTransform(l, d, margin, true, r);
        // All four corners count, since after a rotation or skew any of them can be the outermost.
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                bounds.add(g.getTransform(Vec2(r.x + a * r.width, r.y + b * r.height)));
            }
        }
        // Stretches the unit quad over the grown rect and then applies the character's transform.
        // The shader thus needs a single affine: (0, 0) goes to the rect's top-left corner and (1,
        // 1) to its bottom-right, each carried on through g.
        Affine q(true);
        q.set(Vec2(0, 0), r.getPoint(), r.getSize(), 0);
        q.multiply(g);
        appendAffine(mVertexData, q);
        appendRecordValues(d);
    }
    setTextBounds(bounds, count);
}

// Two floats of position and two of texture coordinates come first; with all optional values it is
// 13 floats, or 52 bytes.
int TextSourceProvider::cornerStride() const {
    return 4 + (hasOpacityAttribute() ? 1 : 0) + (hasFillAttribute() ? 4 : 0) + (hasStrokeAttribute() ? 4 : 0);
}

// The counterpart of buildVertexBuffer with transforms already applied, so the optional values are
// repeated for each of the four corners. It fills the same mVertexData in another format:
// buildVertexBuffer has to run again before an instanced draw.
void TextSourceProvider::buildCornerVertices(std::vector<AnimationData>& records, std::vector<uint32_t>& indices) {
    mVertexData.clear();
    indices.clear();
    mCharacterCount = static_cast<int32_t>(records.size());
    mVertexData.reserve(records.size() * 4 * static_cast<size_t>(cornerStride()));
    indices.reserve(records.size() * 6);

    const float margin = strokeMargin();
    const float atlasWidth = mGlyphAtlas ? static_cast<float>(mGlyphAtlas->width) : 1.0f;
    const float atlasHeight = mGlyphAtlas ? static_cast<float>(mGlyphAtlas->height) : 1.0f;
    TextBounds bounds;
    const size_t count = std::min(records.size(), mLayoutData.size());
    for (size_t i = 0; i < count; ++i) {
        const TextBuilder::LayoutData& l = mLayoutData[i];
        const AnimationData& d = records[i];
        Rect r;
        const Affine g = characterTransform(l, d, margin, false, r);
        const float u = l.atlasRect.x / atlasWidth;
        const float v = l.atlasRect.y / atlasHeight;
        const float du = l.atlasRect.width / atlasWidth;
        const float dv = l.atlasRect.height / atlasHeight;
        // Top-left, bottom-left, bottom-right, top-right.
        const int corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corners) {
            const Vec2 p = g.getTransform(Vec2(r.x + c[0] * r.width, r.y + c[1] * r.height));
            bounds.add(p);
            mVertexData.push_back(p.x);
            mVertexData.push_back(p.y);
            mVertexData.push_back(u + c[0] * du);
            mVertexData.push_back(v + c[1] * dv);
            appendRecordValues(d);
        }
        // Character 2 starts at vertex 8 and gets the triangles 8, 9, 10 and 10, 8, 11. The two
        // wind in opposite directions, so face culling has to be off. The indices are 32-bit and
        // have to be drawn as unsigned ints.
        const uint32_t k = static_cast<uint32_t>(i) * 4;
        for (uint32_t index : {k, k + 1, k + 2, k + 2, k, k + 3}) {
            indices.push_back(index);
        }
    }
    setTextBounds(bounds, count);
}

// Counts attribute arrays, where cornerStride counts floats: a colour is one here and four there.
int TextSourceProvider::cornerAttributeCount() const {
    return 2 + (hasOpacityAttribute() ? 1 : 0) + (hasFillAttribute() ? 1 : 0) + (hasStrokeAttribute() ? 1 : 0);
}

// Uploads what buildCornerVertices made and leaves buffers and attributes bound for the draw;
// releaseCornerState undoes that afterwards. A zero indexBuffer is filled with a new name, which
// stays with the caller.
void TextSourceProvider::uploadCorners(uint32_t& indexBuffer, const std::vector<uint32_t>& indices) {
    OpenGLSuite* gl = Driver::GL();
    // The attributes are described on the default vertex array.
    gl->glBindVertexArray(0);
    if (mInstanceBuffer == 0) {
        gl->glGenBuffers(1, &mInstanceBuffer);
    }
    if (indexBuffer == 0) {
        gl->glGenBuffers(1, &indexBuffer);
    }
    // The index buffer binding belongs to the bound vertex array, so the array had to be chosen
    // first.
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.empty() ? nullptr : indices.data(), GL_DYNAMIC_DRAW);
    // glVertexAttribPointer stores the buffer bound at that moment, so this binding has to stand
    // before the attributes are described.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertexData.size() * sizeof(float)),
                     mVertexData.empty() ? nullptr : mVertexData.data(), GL_DYNAMIC_DRAW);
    const GLsizei stride = static_cast<GLsizei>(cornerStride() * sizeof(float));
    GLuint location = 0;
    size_t offset = 0;
    // Location and offset advance together, so the calls below have to follow the order in which
    // the floats were written. With opacity and fill the arrays start at bytes 0, 8, 16 and 20 of
    // a 36-byte vertex.
    auto attribute = [&](GLint size) {
        gl->glEnableVertexAttribArray(location);
        gl->glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
        ++location;
        offset += static_cast<size_t>(size);
    };
    attribute(2);
    attribute(2);
    if (hasOpacityAttribute()) {
        attribute(1);
    }
    if (hasFillAttribute()) {
        attribute(4);
    }
    if (hasStrokeAttribute()) {
        attribute(4);
    }
}

// Belongs after the draw, with the same animated types and stroke width as at the upload: the
// number of arrays is worked out again here.
void TextSourceProvider::releaseCornerState() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Every array the upload enabled; left on, later draws on the default
    // vertex array would fetch from a stale buffer.
    const int count = cornerAttributeCount();
    for (int location = 0; location < count; ++location) {
        gl->glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
}

// vertexAttributeText ends inside an opened main() and vertexVaryingText closes it, so the body
// has to stand between them. Positions arrive transformed; the affine helper is declared but not
// called.
std::string TextSourceProvider::cornerVertexShaderText() const {
    return "attribute vec2 position;\nattribute vec2 input_uv;\n" + vertexAttributeText() +
           "   uv = input_uv;\n"
           "   vec2 vertex = vec2(position.x - offset.x - sourceSize.x * 0.5, sourceSize.y * 0.5 - (position.y - "
           "offset.y));\n"
           "   gl_Position = projection * vec4(vertex, 0.0, 1.0);\n" +
           vertexVaryingText();
}

// Numbers the attributes one after another, exactly as uploadCorners does. It replaces the shader
// that buildShader makes, so a provider that changes between the two paths has to rebuild the
// shader.
void TextSourceProvider::buildCornerShader(const std::string& fragmentText) {
    delete mShader;
    mShader = new GLShader(cornerVertexShaderText(), fragmentText);
    int location = 0;
    mShader->addAttributeBinding("position", location++);
    mShader->addAttributeBinding("input_uv", location++);
    if (hasOpacityAttribute()) {
        mShader->addAttributeBinding("opacity", location++);
    }
    if (hasFillAttribute()) {
        mShader->addAttributeBinding("fill", location++);
    }
    if (hasStrokeAttribute()) {
        mShader->addAttributeBinding("stroke", location++);
    }
}

// The quad is uploaded once, the instance data at every draw. glBufferData keeps the buffer's
// name, so a vertex array that refers to it stays usable. Both names have to exist before
// buildShader describes them.
void TextSourceProvider::buildVBO() {
    OpenGLSuite* gl = Driver::GL();
    if (mQuadBuffer == 0) {
        gl->glGenBuffers(1, &mQuadBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kPositions), kPositions, GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (mInstanceBuffer == 0) {
        gl->glGenBuffers(1, &mInstanceBuffer);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertexData.size() * sizeof(float)),
                     mVertexData.empty() ? nullptr : mVertexData.data(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Produces the declarations common to both vertex shaders and opens main(). An animated value
// enters as an attribute and is passed on through a varying under the name the fragment shader
// uses.
std::string TextSourceProvider::vertexAttributeText() const {
    std::string text;
    if (hasOpacityAttribute()) {
        text += "attribute float opacity;\nvarying float alpha;\n";
    }
    if (hasFillAttribute()) {
        text += "attribute vec4 fill;\nvarying vec4 fill_color;\n";
    }
    if (hasStrokeAttribute()) {
        text += "attribute vec4 stroke;\nvarying vec4 stroke_color;\n";
    }
    // affine1 carries a, c, tx and b, affine2 carries d and ty, as appendAffine wrote them.
    text +=
        "uniform vec2 offset;\nuniform vec2 sourceSize;\nuniform mat4 projection;\nvarying vec2 uv;\n"
        "vec2 transform(vec4 affine1, vec2 affine2, vec2 pos){\n"
        "    float x = affine1.x * pos.x + affine1.y * pos.y + affine1.z;\n"
        "    float y = affine1.w * pos.x + affine2.x * pos.y + affine2.y;\n"
        "    return vec2(x, y);\n}\n"
        "void main() {\n";
    return text;
}

// Copies the optional values to their varyings and closes the main() opened by
// vertexAttributeText.
std::string TextSourceProvider::vertexVaryingText() const {
    std::string text;
    if (hasOpacityAttribute()) {
        text += "alpha = opacity;\n";
    }
    if (hasFillAttribute()) {
        text += "fill_color = fill;\n";
    }
    if (hasStrokeAttribute()) {
        text += "stroke_color = stroke;\n";
    }
    return text + "}";
}

// Places the unit quad's corner by the character's affine, then centres it and turns y upwards.
// For a text at offset (-4, -30) sized 101 x 40, the point (-4, -30) becomes (-50.5, 20).
std::string TextSourceProvider::vertexShaderText() const {
    return "attribute vec2 position;\nattribute vec4 offset_scale;\nattribute vec4 affine_1;\nattribute vec2 "
           "affine_2;\n" +
           vertexAttributeText() +
           "   uv = position * offset_scale.zw + offset_scale.xy;\n"
           "   vec2 vertex = transform(affine_1, affine_2, position);\n"
           "   vertex = vec2(vertex.x - offset.x - sourceSize.x * 0.5, sourceSize.y * 0.5 - (vertex.y - "
           "offset.y));\n"
           "   gl_Position = projection * vec4(vertex, 0.0, 1.0);\n" +
           vertexVaryingText();
}

// Each colour has the same name whether it is a varying or a uniform, so coverageText need not
// know which. setDrawUniforms makes the same distinctions and has to change along with this.
std::string TextSourceProvider::colourDeclarations() const {
    std::string text = hasOpacityAttribute() ? "varying float alpha;\n" : "uniform float alpha;\n";
    text += hasFillAttribute() ? "varying vec4 fill_color;\n" : "uniform vec4 fill_color;\n";
    if (hasStrokeAttribute()) {
        text += "varying vec4 stroke_color;\n";
    } else if (mBuilder && mBuilder->getStrokeWidth() > 0) {
        text += "uniform vec4 stroke_color;\n";
    }
    return text;
}

// Writes the opening of main() up to a straight, not premultiplied colour in target; the caller
// adds the rest and the closing brace. alphaName names a local variable for the combined coverage.
// The atlas gives the fill coverage in alpha and the stroke coverage in blue.
std::string TextSourceProvider::coverageText(const char* alphaName, const char* target) const {
    const std::string a = alphaName;
    const std::string guarded = "max(" + a + ", 1e-6)";
    std::string text = "void main() {\n   vec4 color = texture2D(texture_d1n, uv);\n";
    if (!mBuilder || mBuilder->getStrokeWidth() <= 0) {
        return text + "   " + target + " = vec4(fill_color.rgb, color.a * fill_color.a * alpha);\n";
    }
    text +=
        "   vec4 fill = vec4(fill_color.rgb, color.a * fill_color.a);\n"
        "   vec4 stroke = vec4(stroke_color.rgb, color.b * stroke_color.a);\n";
    // Where neither covers, the alpha is 0: the divisor is kept above 0.
    const bool over = mBuilder->getStrokeStyle() == TextBuilder::StrokeOverFill;
    const std::string top = over ? "stroke" : "fill";
    const std::string bottom = over ? "fill" : "stroke";
    // Ordinary "over" in straight colour: the combined alpha is top + bottom * (1 - top), and the
    // top's share of the colour is top divided by that. With both at 0.5 the alpha is 0.75 and the
    // top colour counts two thirds. The last bracket adds up to the top's colour. Opacity scales
    // the alpha alone.
    return text + "   float " + a + " = " + top + ".a + " + bottom + ".a * (1.0 - " + top + ".a);\n   " + target +
           " = vec4((1.0 - " + top + ".a / " + guarded + ") * " + bottom + ".rgb + " + top + ".a / " + guarded +
           " * ((1.0 - " + bottom + ".a) * " + top + ".rgb + " + bottom + ".a * " + top + ".rgb), " + a +
           " * alpha);\n";
}

// The colour is multiplied by alpha at the end because enableTextBlending adds the source
// unscaled.
std::string TextSourceProvider::fragmentShaderText() const {
    return colourDeclarations() + "varying vec2 uv;\nuniform sampler2D texture_d1n;\n" +
           coverageText("frag_alpha", "gl_FragColor") + "   gl_FragColor.rgb *= gl_FragColor.a;\n}\n";
}

// Makes the vertex array and the shader together, since both depend on which values are animated.
// buildVBO has to run first: the array stores the names of the quad and instance buffers.
void TextSourceProvider::buildShader() {
    const bool o = hasOpacityAttribute();
    const bool f = hasFillAttribute();
    const bool s = hasStrokeAttribute();
    const GLsizei stride = static_cast<GLsizei>(instanceStride() * sizeof(float));
    OpenGLSuite* gl = Driver::GL();
    // A fresh array, because the old one may have attributes enabled that the new format does not
    // use.
    if (mVertexArray != 0) {
        gl->glDeleteVertexArrays(1, &mVertexArray);
        mVertexArray = 0;
    }
    gl->glGenVertexArrays(1, &mVertexArray);
    gl->glBindVertexArray(mVertexArray);

    gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
    gl->glEnableVertexAttribArray(kLocationPosition);
    gl->glVertexAttribPointer(kLocationPosition, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    // Divisor 0 steps through the quad's four corners; the instance attributes below use 1 and
    // step once per character.
    gl->glVertexAttribDivisor(kLocationPosition, 0);

    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    size_t offset = 0;
    auto instanceAttribute = [&](GLuint at, GLint size) {
        gl->glEnableVertexAttribArray(at);
        gl->glVertexAttribPointer(at, size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
        gl->glVertexAttribDivisor(at, 1);
        offset += static_cast<size_t>(size);
    };
    instanceAttribute(kLocationOffsetScale, 4);
    instanceAttribute(kLocationAffine1, 4);
    instanceAttribute(kLocationAffine2, 2);
    // Locations are given out without gaps, so fill sits at 4 when opacity is not animated. With
    // all three the values start at bytes 40, 44 and 60 of a 76-byte instance.
    GLuint location = kLocationAffine2 + 1;
    std::vector<std::pair<std::string, GLuint>> optional;
    if (o) {
        optional.emplace_back("opacity", location);
        instanceAttribute(location++, 1);
    }
    if (f) {
        optional.emplace_back("fill", location);
        instanceAttribute(location++, 4);
    }
    if (s) {
        optional.emplace_back("stroke", location);
        instanceAttribute(location++, 4);
    }
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    delete mShader;
    mShader = new GLShader(vertexShaderText(), fragmentShaderText());
    mShader->addAttributeBinding("position", kLocationPosition);
    mShader->addAttributeBinding("offset_scale", kLocationOffsetScale);
    mShader->addAttributeBinding("affine_1", kLocationAffine1);
    mShader->addAttributeBinding("affine_2", kLocationAffine2);
    for (const auto& binding : optional) {
        mShader->addAttributeBinding(binding.first, static_cast<int>(binding.second));
    }
}

// Settles the cases that need no drawing. When it returns false, result is what the draw call has
// to return; when it returns true, frame is filled and the drawing has to go through to endDraw.
bool TextSourceProvider::beginDraw(RenderManager* manager, GLTexture* out, DrawFrame& frame, bool& result) {
    GLTexture none;
    none.id = 0;
    none.flip = false;
    if (!mBuilder) {
        if (out) {
            *out = none;
        }
        mInkKnown = false;
        result = false;
        return false;
    }
    // Nothing to show counts as success, with texture 0. The dirty bits stay, so content or a font
    // set later is still drawn.
    if (mBuilder->getContent().empty() || (mBuilder->getFontFile().empty() && !mBuilder->getFontFace())) {
        if (out) {
            *out = none;
        }
        mInkKnown = false;
        result = true;
        return false;
    }
    // Nothing changed since the last draw: its texture is handed out again and the known ink rect
    // stays valid. Without a destination out is left untouched.
    if (mDirtyFlags == 0) {
        if (mRenderDestination && out) {
            none.id = mRenderDestination->grabTextureForRead(false);
            *out = none;
        }
        result = true;
        return false;
    }
    RenderManager* owner = manager ? manager : mRenderManager;
    frame.buffers = owner ? owner->frameBufferManager() : nullptr;
    if (!frame.buffers) {
        DNLogError("TextSourceProvider: no framebuffer stack to draw on");
        result = false;
        return false;
    }
    // Whole-pixel origin and size of the destination in text coordinates. setDrawUniforms passes
    // them to the shader, and findInk subtracts the origin again.
    frame.x0 = static_cast<int>(std::floor(mTextRect.x));
    frame.y0 = static_cast<int>(std::floor(mTextRect.y));
    frame.w = roundedSide(mTextRect.width);
    frame.h = roundedSide(mTextRect.height);
    // The old rect no longer describes what is about to be drawn; findInk sets the flag again if
    // it succeeds.
    mInkKnown = false;
    return true;
}

// Leaves the accumulation pushed, cleared and ready to draw into. resolveStraight exchanges it for
// the exactly sized mRenderDestination, which endDraw pops, so the three have to run in this
// order.
void TextSourceProvider::pushOwnDestination(const DrawFrame& frame) {
    if (mRenderDestination && (mRenderDestination->width() != frame.w || mRenderDestination->height() != frame.h)) {
        delete mRenderDestination;
        mRenderDestination = nullptr;
    }
    if (!mRenderDestination) {
        mRenderDestination = new GLRenderDestination(frame.w, frame.h, -1, true, -1);
    }
    // The text is drawn into the accumulation's lower left corner, so it
    // keeps its texture while the text changes size. Its sides are powers
    // of two, one texel wider and higher than the text: the resolve scales
    // coordinates by w / W without rounding, and the texel past the text's
    // edge is always cleared. Sides past the texture limit stay exact.
    OpenGLSuite* gl = Driver::GL();
    GLint limit = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    auto accumulationSide = [limit](int side) {
        // With a limit of 4096, a side of 300 gives 512 and 3000 gives 4096, but 4096 would need
        // 8192 and stays 4096.
        const int rounded = powerOfTwoAbove(side);
        return rounded <= limit ? rounded : side;
    };
    const int w = accumulationSide(frame.w);
    const int h = accumulationSide(frame.h);
    // Kept while each side lies between the wanted size and twice that, so small changes do not
    // reallocate. A text growing from 300 to 600 moves from 512 to 1024. Back at 300 the 1024 is
    // kept, and at 200, which wants 256, it is replaced.
    if (mAccumulation && (mAccumulation->width() < w || mAccumulation->height() < h ||
                          mAccumulation->width() > 2 * w || mAccumulation->height() > 2 * h)) {
        delete mAccumulation;
        mAccumulation = nullptr;
    }
    if (!mAccumulation) {
        // Half floats where they can be drawn into: a byte's steps divided
        // by a small alpha would make the straight colour of faint pixels
        // coarse.
        const int version = GLBase::getOpenGLVersion();
        if ((version >= 3 && version <= 5) || version >= 28) {
            mAccumulation =
                new GLRenderDestination(w, h, static_cast<int>(CreateTextureFloat(w, h, true, nullptr)), true, -1);
            // Pushed before the test because glCheckFramebufferStatus looks at the bound
            // framebuffer. If the driver refuses the format, the destination is popped and deleted
            // and the plain one below takes over.
            frame.buffers->pushDestination(mAccumulation);
            if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                frame.buffers->popDestination(false);
                delete mAccumulation;
                mAccumulation = nullptr;
            }
        }
        if (!mAccumulation) {
            mAccumulation = new GLRenderDestination(w, h, -1, true, -1);
            frame.buffers->pushDestination(mAccumulation);
        }
        // The resolve reads texel centres only: nearest gives the texels
        // themselves, one read each instead of four.
        gl->glBindTexture(GL_TEXTURE_2D, mAccumulation->grabTextureForRead(false));
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        frame.buffers->pushDestination(mAccumulation);
    }
    gl->glClearColor(0, 0, 0, 0);
    // glClear is not limited by the viewport, so the spare texels past the text become transparent
    // too. The viewport then confines the projection to the text's own w x h pixels.
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glViewport(0, 0, frame.w, frame.h);
}

// Premultiplied "over": overlapping characters stack in record order, and their alpha accumulates
// correctly in the accumulation.
void TextSourceProvider::enableTextBlending() {
    OpenGLSuite* gl = Driver::GL();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Turns the premultiplied accumulation into the straight-alpha texture that is handed out.
void TextSourceProvider::resolveStraight(const DrawFrame& frame) {
    OpenGLSuite* gl = Driver::GL();
    // The resolved values have to be stored as they are, not mixed with what the destination held
    // before.
    gl->glDisable(GL_BLEND);
    // The accumulation is read from now on, so it must no longer be the target: sampling a texture
    // while drawing into it is undefined in GL.
    frame.buffers->popDestination(false);
    frame.buffers->pushDestination(mRenderDestination);
    // Full-float reads: a low-precision sampler's reads go through half
    // floats, slower and coarser.
    if (!mResolveShader) {
        // Divides colour by alpha: (0.2, 0, 0) at alpha 0.4 becomes (0.5, 0, 0). Below half a byte
        // step alpha is too small to divide by, so the colour comes from the sum of the 3 x 3
        // texels around, which keeps later filtering at the glyph edges from mixing in black. If
        // these are faint as well, the colour is black. The min catches quotients that rounding
        // pushed above 1.
        mResolveShader = new GLShader(
            "attribute vec2 position;\nvarying vec2 uv;\n"
            "void main() {\n   uv = position;\n   gl_Position = vec4(position * 2.0 - 1.0, 0.0, 1.0);\n}\n",
            "varying vec2 uv;\nuniform highp sampler2D accumulation;\nuniform vec2 texel;\n"
            "uniform vec2 scale;\nuniform vec2 low;\nuniform vec2 high;\n"
            "const float kFaint = 0.5 / 255.0;\n"
            "vec4 at(vec2 p) {\n"
            "   return texture2D(accumulation, clamp(p * scale, low, high));\n"
            "}\n"
            "void main() {\n"
            "   vec4 c = at(uv);\n"
            "   if (c.a >= kFaint) {\n"
            "      gl_FragColor = vec4(min(c.rgb / c.a, vec3(1.0)), c.a);\n"
            "      return;\n"
            "   }\n"
            "   vec4 around = vec4(0.0);\n"
            "   for (int i = -1; i <= 1; i++) {\n"
            "      for (int j = -1; j <= 1; j++) {\n"
            "         around += at(uv + vec2(float(i), float(j)) * texel);\n"
            "      }\n"
            "   }\n"
            "   gl_FragColor = vec4(around.a >= kFaint ? min(around.rgb / around.a, vec3(1.0)) : vec3(0.0), "
            "c.a);\n"
            "}\n");
        mResolveShader->addAttributeBinding("position", kLocationPosition);
    }
    // buildVBO is skipped when there is nothing to draw, but the resolve still needs the quad.
    if (mQuadBuffer == 0) {
        gl->glGenBuffers(1, &mQuadBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kPositions), kPositions, GL_STATIC_DRAW);
    }
    mResolveShader->useProgram();
    mResolveShader->setUniformTexture("accumulation", GL_TEXTURE_2D,
                                      static_cast<int>(mAccumulation->grabTextureForRead(false)), 0);
    // One pixel in the text's own 0 to 1 range; the shader's at() applies the scale to the
    // accumulation afterwards.
    mResolveShader->setUniform2f("texel", 1.0f / static_cast<float>(frame.w),
                                 1.0f / static_cast<float>(frame.h));
    // The text's part of the accumulation, clamped to its edge texels'
    // centres as an exactly sized texture would be.
    const float w = static_cast<float>(mAccumulation->width());
    const float h = static_cast<float>(mAccumulation->height());
    // For a text 300 wide in an accumulation of 512, the first pixel's centre 0.5 / 300 times 300
    // / 512 is 0.5 / 512, the centre of the first texel. The clamp ends at 299.5 / 512, so the
    // neighbour search stays inside the text.
    mResolveShader->setUniform2f("scale", static_cast<float>(frame.w) / w, static_cast<float>(frame.h) / h);
    mResolveShader->setUniform2f("low", 0.5f / w, 0.5f / h);
    mResolveShader->setUniform2f("high", (static_cast<float>(frame.w) - 0.5f) / w,
                                 (static_cast<float>(frame.h) - 0.5f) / h);
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
    gl->glEnableVertexAttribArray(kLocationPosition);
    gl->glVertexAttribPointer(kLocationPosition, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    gl->glDisableVertexAttribArray(kLocationPosition);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    mResolveShader->unuseProgram();
}

// Uploads the atlas when its serial has moved on; it needs an atlas to be present. Comparing
// pointers would not do, since a new atlas can land at the old one's address.
void TextSourceProvider::prepareAtlasTexture() {
    if (mAtlasTexture != 0 && mUploadedAtlasSerial == mAtlasSerial) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    const int w = static_cast<int>(mGlyphAtlas->width);
    const int h = static_cast<int>(mGlyphAtlas->height);
    // An atlas of unchanged size overwrites the existing texture, which saves a reallocation. The
    // rows are read as tightly packed, which holds because the stride is 4 x width.
    if (mAtlasTexture != 0 && w == mUploadedAtlasWidth && h == mUploadedAtlasHeight) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, mAtlasTexture);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, mGlyphAtlas->pixels);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        if (mAtlasTexture != 0) {
            gl->glDeleteTextures(1, &mAtlasTexture);
        }
        mAtlasTexture = CreateTexture(w, h, true, mGlyphAtlas->pixels);
        mUploadedAtlasWidth = w;
        mUploadedAtlasHeight = h;
    }
    mUploadedAtlasSerial = mAtlasSerial;
}

// The program has to be in use. Values that are animated per character are skipped, because the
// shader then has a varying of that name and no uniform.
void TextSourceProvider::setDrawUniforms(const DrawFrame& frame) {
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(mAtlasTexture), 0);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("sourceSize", static_cast<float>(frame.w), static_cast<float>(frame.h));
    mShader->setUniform2f("offset", static_cast<float>(frame.x0), static_cast<float>(frame.y0));
    if (!hasOpacityAttribute()) {
        mShader->setUniform1f("alpha", 1.0f);
    }
    if (!hasFillAttribute()) {
        mShader->setUniform4f("fill_color",
                              mBuilder->getApplyFill() ? Color(mBuilder->getFontColor()) : Color(0, 0, 0, 0));
    }
    if (mBuilder->getStrokeWidth() > 0 && !hasStrokeAttribute()) {
        mShader->setUniform4f("stroke_color", Color(mBuilder->getStrokeColor()));
    }
}

// Hands out the resolved texture and ends the frame. The user values can be dropped because
// applyUserTextData has already put them into the builder. drawn is passed through, so a blank
// text returns a cleared texture together with false.
bool TextSourceProvider::endDraw(const DrawFrame& frame, bool drawn, GLTexture* out) {
    GLTexture result;
    result.id = mRenderDestination ? mRenderDestination->grabTextureForRead(false) : 0;
    result.flip = false;
    if (out) {
        *out = result;
    }
    if (mRenderDestination) {
        frame.buffers->popDestination(false);
    }
    mDirtyFlags = 0;
    mUserTextData.reset();
    return drawn;
}

// Draws what the last readNextFrame prepared, with the GL context current. Atlas texture, buffers
// and shader are brought up to date in that order, because the vertex array built with the shader
// refers to the buffers.
bool TextSourceProvider::updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) {
    DrawFrame frame;
    bool result = false;
    if (!beginDraw(manager, out, frame, result)) {
        return result;
    }
    pushOwnDestination(frame);
    OpenGLSuite* gl = Driver::GL();
    bool drawn = false;
    if (mGlyphAtlas && !mTextRect.isEmpty()) {
        drawn = true;
        prepareAtlasTexture();
        enableTextBlending();
        buildVBO();
        if (!mShader || (mDirtyFlags & kDirtyShader) != 0) {
            buildShader();
        }
        mShader->useProgram();
        setDrawUniforms(frame);
        gl->glBindVertexArray(mVertexArray);
        // Limited by the floats really present, so that the draw does not fetch past the end of
        // the instance buffer.
        const size_t instances =
            std::min(mLayoutData.size(), mVertexData.size() / static_cast<size_t>(instanceStride()));
        gl->glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, static_cast<GLsizei>(instances));
        gl->glBindVertexArray(0);
        mShader->unuseProgram();
        // Works on the vertex data just drawn and reads nothing back from the GPU.
        findInk(frame);
    }
    // Runs even when no glyph was drawn: the cleared accumulation then makes the destination fully
    // transparent.
    resolveStraight(frame);
    return endDraw(frame, drawn, out);
}

// False means the extent is not known and leaves rect untouched. True with an empty rect means
// that the characters have no ink.
bool TextSourceProvider::inkRect(Rect& rect) const {
    if (!mInkKnown) {
        return false;
    }
    rect = mInkRect;
    return true;
}

// The box of pixels with coverage in one record's cell, found by scanning the atlas once and kept
// until the atlas is released. An entry counts as long as its cell is the same; the width test
// keeps a new, empty entry from matching an empty cell.
const std::array<int, 4>& TextSourceProvider::cellInk(size_t index) {
    const Rect& cell = mLayoutData[index].atlasRect;
    if (mCellInk.size() != mLayoutData.size()) {
        mCellInk.assign(mLayoutData.size(), CellInk{Rect(), {0, 0, 0, 0}});
    }
    CellInk& kept = mCellInk[index];
    if (kept.cell.x == cell.x && kept.cell.y == cell.y && kept.cell.width == cell.width &&
        kept.cell.height == cell.height && kept.cell.width > 0) {
        return kept.box;
    }
    const int aw = static_cast<int>(mGlyphAtlas->width);
    const int ah = static_cast<int>(mGlyphAtlas->height);
    // Filtering at the cell's edge reads one texel past it.
    const int x0 = std::max(0, static_cast<int>(std::floor(cell.x)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(cell.y)) - 1);
    const int x1 = std::min(aw, static_cast<int>(std::ceil(cell.x + cell.width)) + 1);
    const int y1 = std::min(ah, static_cast<int>(std::ceil(cell.y + cell.height)) + 1);
    // Coverage lies in alpha (fill) and blue (stroke).
    std::array<int, 4> ink = {x1, y1, x0, y0};
    // The box starts inside out and stays so when the cell is blank, which findInk recognises by
    // right <= left. Right and bottom are exclusive: a lone pixel at (5, 9) gives 5, 9, 6, 10.
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = mGlyphAtlas->pixels + static_cast<size_t>(y) * mGlyphAtlas->stride;
        for (int x = x0; x < x1; ++x) {
            if (row[4 * x + 2] != 0 || row[4 * x + 3] != 0) {
                ink[0] = std::min(ink[0], x);
                ink[1] = std::min(ink[1], y);
                ink[2] = std::max(ink[2], x + 1);
                ink[3] = std::max(ink[3], y + 1);
            }
        }
    }
    kept.cell = cell;
    kept.box = ink;
    return kept.box;
}

// Finds the part of the destination the glyphs can touch by sending each cell's ink box through
// the affine in the instance data. It therefore needs mVertexData in the format of
// buildVertexBuffer. Leaving early keeps the ink unknown, as beginDraw set it.
void TextSourceProvider::findInk(const DrawFrame& frame) {
    const int stride = instanceStride();
    if (!mGlyphAtlas || !mGlyphAtlas->pixels || mGlyphAtlas->stride < 4 * mGlyphAtlas->width) {
        return;
    }
    // Clamped because the quad ends at the cell, even where the texel added for filtering lies
    // outside. For a cell at 100, 40 wide, with ink from 110 to 130, the range is 9 / 40 to 31 /
    // 40, or 0.225 to 0.775.
    auto unit = [](float at, float start, float size) {
        return std::min(1.0f, std::max(0.0f, (at - start) / size));
    };
    const size_t count = std::min(mLayoutData.size(), mVertexData.size() / static_cast<size_t>(stride));
    TextBounds bounds;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        const Rect& cell = mLayoutData[i].atlasRect;
        // Written as a negation so that a NaN size is skipped too.
        if (!(cell.width > 0) || !(cell.height > 0)) {
            continue;
        }
        const std::array<int, 4>& ink = cellInk(i);
        if (ink[2] <= ink[0] || ink[3] <= ink[1]) {
            continue;
        }
        // The ink and one texel of filtering around it, on the unit quad
        // the glyph is drawn from.
        const float u0 = unit(static_cast<float>(ink[0] - 1), cell.x, cell.width);
        const float u1 = unit(static_cast<float>(ink[2] + 1), cell.x, cell.width);
        const float v0 = unit(static_cast<float>(ink[1] - 1), cell.y, cell.height);
        const float v1 = unit(static_cast<float>(ink[3] + 1), cell.y, cell.height);
        // Skips the four atlas values to reach the affine; the sum below is the shader's
        // transform() done on the CPU.
        const float* a = mVertexData.data() + i * static_cast<size_t>(stride) + 4;
        for (float u : {u0, u1}) {
            for (float v : {v0, v1}) {
                bounds.add(Vec2(a[0] * u + a[1] * v + a[2], a[3] * u + a[4] * v + a[5]));
            }
        }
        any = true;
    }
    // Blank cells alone, such as spaces, are a known result: the ink is empty.
    if (!any) {
        mInkRect = Rect();
        mInkKnown = true;
        return;
    }
    // Whole pixels around the box, one more each side for the pixel
    // centres, within the texture.
    const double x0 = std::max(0.0, std::floor(bounds.minX - frame.x0) - 1);
    const double y0 = std::max(0.0, std::floor(bounds.minY - frame.y0) - 1);
    // With a destination starting at 10, bounds from 12.3 to 40.6 become 2.3 to 30.6, and after
    // rounding outwards and one more pixel 1 to 32.
    const double x1 = std::min(static_cast<double>(frame.w), std::ceil(bounds.maxX - frame.x0) + 1);
    const double y1 = std::min(static_cast<double>(frame.h), std::ceil(bounds.maxY - frame.y0) + 1);
    // Coordinates that are not finite give no usable box, so the ink stays unknown.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
    // A text whose ink lies wholly outside the destination would give a negative size; it becomes
    // 0.
    mInkRect = Rect(static_cast<float>(x0), static_cast<float>(y0),
                    static_cast<float>(std::max(0.0, x1 - x0)), static_cast<float>(std::max(0.0, y1 - y0)));
    mInkKnown = true;
}

}  // namespace Core
}  // namespace Orvanta
