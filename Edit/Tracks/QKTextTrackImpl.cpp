/*
 * Keeps the editable settings of a text track and brings the drawn text in line with them once per
 * frame. Setters store a value in mText and note in mDirtyBits what it affects; the builder learns
 * of it in preparePropertyForFrame, which lets mTextEffect settle on plain text or a bubble, hands
 * the values to the current builder, turns the bits into rebuild marks on its provider and clears
 * them. Size, anchor and hit test use the rect measured there for plain text, and the effect's own
 * rect for a bubble. Loading and copying write mText directly, so they mark everything dirty.
 */
#include "Edit/Tracks/QKTextTrackImpl.h"

#include <cmath>
#include <limits>

#include <rapidjson/pointer.h>

#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Base/Vec3.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Effects/QKTextAnimationEffectImpl.h"
#include "Edit/Packages/QKTextBubblePackage.h"
#include "Edit/Tracks/QKTextEffectInternal.h"
#include "Edit/Packages/QKTextStylePackage.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Media/AVSource.h"
#include "QKDNResource.h"
#include "Text/TextBuilder.h"
#include "Text/TextSourceProvider.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

// convertColor takes alpha first, while QKDNColor is built with alpha last; keep the two orders
// apart when editing this or unpack.
uint32_t pack(const QKDNColor& color) {
    return TextBuilder::convertColor(color.a, color.r, color.g, color.b);
}

QKDNColor unpack(uint32_t argb) {
    const Color c(argb);
    return QKDNColor(c.r(), c.g(), c.b(), c.a());
}

QKDNColor toPublic(const Color& c) {
    return QKDNColor(c.r(), c.g(), c.b(), c.a());
}

// Unequal when either side is NaN.
bool differs(float a, float b) {
    // With NaN on either side the setters see a change on each call, so setting a NaN size twice
    // marks the text dirty twice.
    return !(a == b);
}

// The length is passed explicitly, so text with a zero byte inside is written whole; stringOf
// reads it back the same way.
void writeString(QKJsonWriter& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string stringOf(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

}  // namespace

// ---- attributes ----

QKTextTrackImpl::QKTextDataPriv::QKTextDataPriv() : fontFile(RenderSettings::getDefaultFont()) {}

// Colours go out as packed unsigned integers and enums as their integer values, so renumbering an
// enum changes the meaning of saved projects. The keys must stay the same as those in
// loadFromJson.
void QKTextTrackImpl::QKTextDataPriv::toJson(QKJsonWriter& writer) const {
    writer.StartObject();
    writer.Key("cont");
    writeString(writer, content);
    writer.Key("f_color");
    writer.Uint(fillColor);
    writer.Key("s_color");
    writer.Uint(strokeColor);
    writer.Key("s_width");
    writeJsonDouble(writer, static_cast<double>(strokeWidth));
    writer.Key("f_size");
    writeJsonDouble(writer, static_cast<double>(fontSize));
    writer.Key("f_file");
    writeString(writer, fontFile);
    writer.Key("tracking");
    writer.Int(tracking);
    writer.Key("s_style");
    writer.Int(static_cast<int>(strokeStyle));
    writer.Key("direct_t");
    writer.Int(static_cast<int>(textDirection));
    writer.Key("align_t");
    writer.Int(static_cast<int>(alignment));
    writer.EndObject();
}

void QKTextTrackImpl::QKTextDataPriv::loadFromJson(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        return;
    }
    // A member with an unknown name or the wrong type is passed over and the field keeps its
    // value. For example "f_color": -1 fails IsUint and leaves the colour alone, while "s_width":
    // 3 passes IsNumber and gives 3.0. If a name occurs twice, the later one wins.
    for (const auto& member : value.GetObject()) {
        const std::string name = stringOf(member.name);
        const rapidjson::Value& v = member.value;
        if (name == "cont" && v.IsString()) {
            content = stringOf(v);
        } else if (name == "f_color" && v.IsUint()) {
            fillColor = v.GetUint();
        } else if (name == "s_color" && v.IsUint()) {
            strokeColor = v.GetUint();
        } else if (name == "s_width" && v.IsNumber()) {
            strokeWidth = static_cast<float>(v.GetDouble());
        } else if (name == "f_size" && v.IsNumber()) {
            fontSize = static_cast<float>(v.GetDouble());
        } else if (name == "f_file" && v.IsString()) {
            fontFile = stringOf(v);
        } else if (name == "tracking" && v.IsInt()) {
            tracking = v.GetInt();
        } else if (name == "s_style" && v.IsInt()) {
            strokeStyle = static_cast<QKDNTextStrokeStyle>(v.GetInt());
        } else if (name == "direct_t" && v.IsInt()) {
            textDirection = static_cast<QKDNTextDirectionType>(v.GetInt());
        } else if (name == "align_t" && v.IsInt()) {
            alignment = static_cast<QKDNTextAlignmentType>(v.GetInt());
        }
    }
}

// ---- construction ----

QKTextTrackImpl::QKTextTrackImpl(QKTrackOwner* composite) : QKRenderTrackImpl(composite, QKDNTrackTypeText) {
    mTextEffect = new QKTextEffectInternal(this);
}

QKTextTrackImpl::QKTextTrackImpl(QKTrackOwner* composite, QKTextTrackImpl* source)
    : QKRenderTrackImpl(composite, source) {
    // Builds a separate effect with its own bubble and animation copies, so the two tracks can be
    // edited and deleted independently.
    mTextEffect = new QKTextEffectInternal(this, source->mTextEffect);
    mText = source->mText;
    // The style package is made anew from a copy of the resource, because each track deletes its
    // own mStyle.
    if (source->mStyle && source->mStyle->resource()) {
        setTextStyle(QKDNResource(*source->mStyle->resource()), nullptr);
    }
    // The new effect's builder has seen none of the copied values, and assigning mText sets no
    // bits.
    mDirtyBits = kDirtyAll;
}

QKTextTrackImpl::QKTextTrackImpl(QKTrackOwner* composite, const rapidjson::Value& json)
    : QKTextTrackImpl(composite) {
    // The delegated constructor has already made mTextEffect, which loading needs for the bubble
    // and animations.
    loadTrackFromJson(json);
}

QKTextTrackImpl::~QKTextTrackImpl() {
    // Must come before mTextEffect is deleted: the lookup goes through it. If the layer still
    // shows this track's source, the layer lets go of it first, so it is not left with a source
    // that goes away with the effect.
    AVSource* origin = layerOriginSource();
    if (origin && origin->key() == sourceID()) {
        RenderAVLayer::removeSource();
    }
    delete mTextEffect;
    mTextEffect = nullptr;
    delete mStyle;
    delete mFontResource;
}

// ---- setters ----

void QKTextTrackImpl::setContent(const std::string& content) {
    if (content != mText.content) {
        mText.content = content;
        mDirtyBits |= kDirtyTextMap;
    }
}

void QKTextTrackImpl::setFillColor(const QKDNColor& color) {
    // Colours are compared in packed form, so two that pack to the same 32 bits count as equal and
    // cause no rebuild. The getter likewise returns the unpacked value, which may differ slightly
    // from the one passed in.
    const uint32_t packed = pack(color);
    if (packed != mText.fillColor) {
        mText.fillColor = packed;
        mDirtyBits |= kDirtyColour;
    }
}

void QKTextTrackImpl::setFillColor(const std::string& color) {
    // Parses the string, then uses the QKDNColor overload, so the comparison and the dirty bit
    // stay in one place.
    static_cast<QKDNTextTrack*>(this)->setFillColor(toPublic(Color(color)));
}

void QKTextTrackImpl::setStrokeColor(const QKDNColor& color) {
    const uint32_t packed = pack(color);
    if (packed != mText.strokeColor) {
        mText.strokeColor = packed;
        mDirtyBits |= kDirtyColour;
    }
}

void QKTextTrackImpl::setStrokeColor(const std::string& color) {
    static_cast<QKDNTextTrack*>(this)->setStrokeColor(toPublic(Color(color)));
}

void QKTextTrackImpl::setStrokeWidth(float width) {
    if (!differs(width, mText.strokeWidth)) {
        return;
    }
    // The product is 0 when the stroke appears or disappears, and then the shader has to change as
    // well. Going from 0 to 3 gives 0 and marks the shader; going from 2 to 3 gives 6 and marks
    // just the text map. Must run before the old width is overwritten.
    if (mText.strokeWidth * width == 0) {
        mDirtyBits |= kDirtyShader;
    }
    mText.strokeWidth = width;
    mDirtyBits |= kDirtyTextMap;
}

void QKTextTrackImpl::setFontSize(float size) {
    if (differs(size, mText.fontSize)) {
        mText.fontSize = size;
        mDirtyBits |= kDirtyTextMap;
    }
}

void QKTextTrackImpl::setFontFile(const std::string& path) {
    if (path != mText.fontFile) {
        mText.fontFile = path;
        mDirtyBits |= kDirtyTextMap;
    }
}

void QKTextTrackImpl::setTracking(int tracking) {
    if (tracking != mText.tracking) {
        mText.tracking = tracking;
        mDirtyBits |= kDirtyTextMap | kDirtyLayout;
    }
}

void QKTextTrackImpl::setStrokeStyle(QKDNTextStrokeStyle style) {
    if (style == mText.strokeStyle) {
        return;
    }
    mText.strokeStyle = style;
    // Without a stroke the order of stroke and fill cannot be seen, so no rebuild is asked for.
    // The stored style still reaches the builder later, since giving the stroke a width sets dirty
    // bits and resetTextProperty then passes it along.
    if (mText.strokeWidth > 0) {
        mDirtyBits |= kDirtyShader;
    }
}

void QKTextTrackImpl::setTextDirection(QKDNTextDirectionType direction) {
    if (direction != mText.textDirection) {
        mText.textDirection = direction;
        mDirtyBits |= kDirtyTextMap | kDirtyLayout;
    }
}

void QKTextTrackImpl::setAlignment(QKDNTextAlignmentType alignment) {
    if (alignment != mText.alignment) {
        mText.alignment = alignment;
        // Alignment moves lines without changing any glyph, so the text map is kept.
        mDirtyBits |= kDirtyLayout;
    }
}

// ---- getters ----

std::string QKTextTrackImpl::content() {
    return mText.content;
}

QKDNColor QKTextTrackImpl::fillColor() {
    return unpack(mText.fillColor);
}

QKDNColor QKTextTrackImpl::strokeColor() {
    return unpack(mText.strokeColor);
}

float QKTextTrackImpl::strokeWidth() {
    return mText.strokeWidth;
}

float QKTextTrackImpl::fontSize() {
    return mText.fontSize;
}

std::string QKTextTrackImpl::fontFile() {
    return mText.fontFile;
}

int QKTextTrackImpl::tracking() {
    return mText.tracking;
}

QKDNTextStrokeStyle QKTextTrackImpl::strokeStyle() {
    return mText.strokeStyle;
}

QKDNTextDirectionType QKTextTrackImpl::textDirection() {
    return mText.textDirection;
}

QKDNTextAlignmentType QKTextTrackImpl::alignment() {
    return mText.alignment;
}

QKDNTextProperty QKTextTrackImpl::getCurrentTextProperty() {
    // Filled from the stored settings and not from the builder, so it shows changes made since the
    // last frame.
    QKDNTextProperty property;
    property.content = mText.content;
    property.fillColor = unpack(mText.fillColor);
    property.strokeColor = unpack(mText.strokeColor);
    property.strokeWidth = mText.strokeWidth;
    property.fontSize = mText.fontSize;
    property.fontFile = mText.fontFile;
    property.tracking = mText.tracking;
    property.strokeStyle = mText.strokeStyle;
    property.textDirection = mText.textDirection;
    property.alignment = mText.alignment;
    return property;
}

// ---- style ----

bool QKTextTrackImpl::setTextStyle(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return false;
    }
    if (resource.resourceType() != QKDNResourceTypeTextStyle) {
        setError(error, -202);
        return false;
    }
    QKPackage* made = QKPackage::createPackageFromResource(resource, nullptr);
    auto* style = dynamic_cast<QKTextStylePackage*>(made);
    // The cast is null both when no package was made and when it is of another kind; deleting a
    // null pointer does nothing, so one branch serves both.
    if (!style) {
        delete made;
        setError(error, -201);
        return false;
    }
    // The old style goes only after the new one is known to be good, so a failed call leaves the
    // track as it was.
    delete mStyle;
    mStyle = style;
    QKDNTextTrack* self = this;
    // Going through the setters marks just what differs from the current look. Content, font,
    // size, tracking, direction and alignment are not touched by a style.
    self->setFillColor(toPublic(style->getFillColor()));
    self->setStrokeColor(toPublic(style->getStrokeColor()));
    self->setStrokeWidth(style->getStrokeWidth());
    self->setStrokeStyle(style->getStrokeStyle() == 0 ? QKDNTextStrokeOverFill : QKDNTextStrokeUnderFill);
    setError(error, 0);
    return true;
}

void QKTextTrackImpl::resetTextStyle() {
    QKDNTextTrack* self = this;
    // Puts back white fill and stroke with no stroke width, even when no style was set, so values
    // chosen by hand are reset too.
    self->setFillColor(QKDNColor(1, 1, 1, 1));
    self->setStrokeColor(QKDNColor(1, 1, 1, 1));
    self->setStrokeWidth(0);
    self->setStrokeStyle(QKDNTextStrokeUnderFill);
    delete mStyle;
    mStyle = nullptr;
}

QKDNResource* QKTextTrackImpl::styleResource() {
    return mStyle ? mStyle->resource() : nullptr;
}

// ---- bubble and animations ----

bool QKTextTrackImpl::setBubble(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return false;
    }
    if (resource.resourceType() != QKDNResourceTypeTextBubble) {
        setError(error, -202);
        return false;
    }
    mTextEffect->setBubble(resource);
    // The bubble brings a builder of its own; a dirty bit is needed for the next frame to hand it
    // the track's text and colours.
    mDirtyBits |= kDirtyTextMap;
    setError(error, 0);
    return true;
}

void QKTextTrackImpl::removeBubble() {
    mTextEffect->removeBubble();
    // While a bubble is shown, changes go to its builder alone, so the plain builder has to be
    // given the current values again.
    mDirtyBits |= kDirtyTextMap;
}

QKDNResource* QKTextTrackImpl::bubbleResource() {
    QKTextBubblePackage* bubble = mTextEffect->bubblePackage();
    return bubble ? bubble->resource() : nullptr;
}

QKDNTextAnimationEffect* QKTextTrackImpl::addTextAnimation(const QKDNResource& resource, double duration,
                                                           int index, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return nullptr;
    }
    if (resource.resourceType() != QKDNResourceTypeTextAnimation) {
        setError(error, -202);
        return nullptr;
    }
    QKTextAnimationEffectImpl* animation = mTextEffect->addAnimation(resource, duration, index);
    // A null result means the effect found the animation not valid, which is reported with the
    // same code as an invalid resource.
    setError(error, animation ? 0 : -201);
    return animation;
}

QKDNTextAnimationEffect* QKTextTrackImpl::addTextAnimationByCopy(QKDNTextAnimationEffect* effect, int index,
                                                                 QKDN_ERROR_CODE* error) {
    // Null for a null argument as well as for an effect of another class; both end in -201.
    auto* source = dynamic_cast<QKTextAnimationEffectImpl*>(effect);
    QKTextAnimationEffectImpl* copy = source ? mTextEffect->addAnimationByCopy(source, index) : nullptr;
    setError(error, copy ? 0 : -201);
    return copy;
}

QKDNTextAnimationEffect* QKTextTrackImpl::getTextAnimation(const std::string& uuid) {
    return mTextEffect->getAnimation(uuid);
}

std::vector<QKDNTextAnimationEffect*> QKTextTrackImpl::getTextAnimations() {
    std::vector<QKTextAnimationEffectImpl*> animations;
    mTextEffect->getAnimations(animations);
    // A vector of implementation pointers does not convert to one of interface pointers, so the
    // range constructor converts them one by one.
    return std::vector<QKDNTextAnimationEffect*>(animations.begin(), animations.end());
}

uint64_t QKTextTrackImpl::numTextAnimations() {
    return mTextEffect->numAniamtions();
}

bool QKTextTrackImpl::removeTextAnimation(const std::string& uuid) {
    return mTextEffect->removeAnimation(uuid);
}

// ---- size and placement ----

int QKTextTrackImpl::trackWidth() {
    // mTextRect is measured while a frame is prepared, so after an edit to plain text the old size
    // is returned until the next frame. The cast drops the fraction: 120.8 becomes 120.
    const Rect rect = mTextEffect->showsBubble() ? mTextEffect->textRect() : mTextRect;
    return static_cast<int>(rect.width);
}

int QKTextTrackImpl::trackHeight() {
    const Rect rect = mTextEffect->showsBubble() ? mTextEffect->textRect() : mTextRect;
    return static_cast<int>(rect.height);
}

Vec2 QKTextTrackImpl::trackAnchorPoint() {
    const Rect rect = mTextEffect->showsBubble() ? mTextEffect->textRect() : mTextRect;
    // The centre of the rect, including its origin: a plain text rect at (-10, -20) of size 100 by
    // 40 gives (40, 0). A bubble's rect starts at (0, 0), so its anchor is half its size.
    return Vec2(rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f);
}

bool QKTextTrackImpl::trackHitTest(float x, float y) {
    if (!visibleAtCompositeTime()) {
        return false;
    }
    Vec2 a = trackAnchorPoint();
    if (!mTextEffect->showsBubble()) {
        // Makes the anchor relative to the rect's corner. With the rect at (-10, -20) and the
        // anchor at (40, 0) this gives (50, 20), half of 100 by 40. A bubble's rect starts at 0,
        // so it needs no shift.
        a = Vec2(a.x - mTextRect.x, a.y - mTextRect.y);
    }
    return hitTestBox(x, y, a);
}

void QKTextTrackImpl::updateTrackTransformToLayer() {
    // Read before the base call, so that the test below goes by the state the update started from.
    const bool dirty = transformDirty();
    QKRenderTrackImpl::updateTrackTransformToLayer();
    if (dirty && mTextEffect->showsBubble()) {
        const Vec2 anchor = trackAnchorPoint();
        setLayerLocalAETransform(Mat4(true));
        setAnchorAtTime(Vec3(anchor.x, anchor.y, 0), 0);
    }
}

void QKTextTrackImpl::updateTimeLine() {
    QKRenderTrackImpl::updateTimeLine();
    if (mTextEffect) {
        mTextEffect->updateTimeLine();
    }
}

QKRenderTrackImpl* QKTextTrackImpl::clone() {
    return new QKTextTrackImpl(owner(), this);
}

AVSource* QKTextTrackImpl::layerOriginSource() {
    RenderManager* render = mTextEffect ? mTextEffect->renderManager() : nullptr;
    if (!render) {
        return nullptr;
    }
    // The source is looked up by key on each call and no pointer is kept, so a bubble swap cannot
    // leave an old one here.
    const std::string key = mTextEffect->getCurrentSourceId();
    return key.empty() ? nullptr : render->source(key);
}

void QKTextTrackImpl::unprepare() {
    mTextEffect->unprepare();
    QKRenderTrackImpl::unprepare();
}

// ---- per frame ----

int QKTextTrackImpl::characterSpace() const {
    // Scales tracking to thousandths of the font size: tracking 5 at size 40 gives 5000 / 40 =
    // 125. The product is taken in 64 bits because a tracking of 3000000 would already overflow an
    // int.
    const double product = static_cast<double>(static_cast<int64_t>(mText.tracking) * 1000);
    const double space = static_cast<double>(static_cast<float>(product) / mText.fontSize);
    if (!std::isfinite(space)) {
        // Font size 0 (or not a number): no spacing.
        return 0;
    }
    // Converting a double outside the int range is undefined, so the value is clamped first. The
    // limit is a double since a float cannot hold 2147483647 exactly. Truncation goes towards
    // zero: 33.3 becomes 33 and -33.3 becomes -33.
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<int>(std::trunc(std::fmax(-limit, std::fmin(limit, space))));
}

void QKTextTrackImpl::resetTextProperty(TextBuilder* builder, bool applySize) {
    if (!builder) {
        return;
    }
    // False for a bubble, whose builder then keeps the size it already has.
    if (applySize) {
        builder->setFontSize(mText.fontSize);
    }
    // The enums are cast by number, here and for direction and stroke style below, so the public
    // values must stay equal to the builder's.
    builder->setAlignment(static_cast<TextBuilder::TextAlignmentType>(mText.alignment));
    builder->setContent(mText.content);
    builder->setFontColor(mText.fillColor);
    builder->setStrokeColor(mText.strokeColor);
    builder->setStrokeWidth(mText.strokeWidth);
    builder->setFontFromFile(mText.fontFile, "", "");
    builder->setCharacterSpace(characterSpace());
    builder->setTextDirection(static_cast<TextBuilder::TextDirectionType>(mText.textDirection));
    builder->setStrokeStyle(static_cast<TextBuilder::TextStrokeStyle>(mText.strokeStyle));
}

void QKTextTrackImpl::preparePropertyForFrame(const TimeUnit& t) {
    const double fps = parentComp() ? parentComp()->frameRate() : 0.0;
    // Time counted from the layer's start: at 5 s in a layer that starts at 2 s, the effect gets 3
    // s.
    const TimeUnit local(t.seconds() - layerStartTime().seconds(), fps);
    // Has to come first, because it swaps in a pending bubble render; the builder, provider and
    // source id fetched below are then those of this frame.
    const int result = mTextEffect->prepareForFrame(local);
    const bool bubble = mTextEffect->showsBubble();
    if (mDirtyBits != 0) {
        // All values are passed whichever bit is set, as the builder may be one that has never
        // seen them. The bits decide just which parts the provider rebuilds.
        resetTextProperty(mTextEffect->getCurrentTextBuilder(), !bubble);
        if (TextSourceProvider* provider = mTextEffect->getCurrentProvider()) {
            if (mDirtyBits & kDirtyTextMap) {
                provider->markRebuildTextMap();
            }
            if (mDirtyBits & kDirtyLayout) {
                provider->markRebuildTextLayout();
            }
            if (mDirtyBits & kDirtyColour) {
                provider->markTextAnimChanged();
            }
            if (mDirtyBits & kDirtyShader) {
                provider->markRebuildShader();
            }
            if (!bubble) {
                // Reading frame 0 makes the provider lay out the new text so that it can be
                // measured. The rect is taken without animations, so the track's size and anchor
                // do not move while one plays.
                provider->readFrame(mTextEffect->renderManager(), TimeUnit(0L, fps));
                mTextRect = provider->getPureTextRectWithoutAnim();
            }
        }
        markTrackContentChanged();
        // New text can change the rect, and with it the anchor the transform depends on.
        markTransformDirty();
        mDirtyBits = 0;
    }
    // Either bit, a new source or changed animations, calls for a new layout, even when no setting
    // was edited.
    if (result > 0) {
        if (TextSourceProvider* provider = mTextEffect->getCurrentProvider()) {
            provider->markRebuildTextLayout();
        }
    }
    // Changed animations alone keep the same source, so the layer's type and source id are left as
    // they are.
    if (result & QKTextEffectInternal::kTextSourceChanged) {
        setLayerType(bubble ? 0x21001 : 0x1, false);
        setSourceID(mTextEffect->getCurrentSourceId(), true);
    }
    // Comes last, so the base class works with the source and the transform mark set above.
    QKRenderTrackImpl::preparePropertyForFrame(t);
}

// ---- JSON ----

void QKTextTrackImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    // The base class adds its members to the object opened here, and the text settings follow as
    // one nested object.
    QKRenderTrackImpl::toJson(writer);
    writer.Key("text_o");
    writer.StartObject();
    writer.Key("t_attr");
    mText.toJson(writer);
    QKEditServices* edit = editManager();
    // The record of an earlier save is kept while it names the same file.
    if (!mFontResource || mFontResource->resourcePath() != mText.fontFile) {
        delete mFontResource;
        mFontResource = new QKDNResource(QKDNResourceTypeFontFile, mText.fontFile);
    }
    const std::string fontKey = edit ? edit->addResource(mFontResource) : std::string();
    writer.Key("t_font");
    writer.StartObject();
    writer.Key("pack");
    writeString(writer, fontKey);
    writer.EndObject();
    // The key is written just when a style is set; loading treats a missing one as no style.
    if (QKDNResource* style = styleResource()) {
        const std::string styleKey = edit ? edit->addResource(style) : std::string();
        writer.Key("t_style");
        writer.StartObject();
        writer.Key("pack");
        writeString(writer, styleKey);
        writer.EndObject();
    }
    // Despite the key, this holds the effect's whole object, with the bubble next to the
    // animations.
    writer.Key("t_anims");
    mTextEffect->toJson(writer);
    writer.EndObject();
    writer.EndObject();
}

bool QKTextTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    QKRenderTrackImpl::loadTrackFromJson(json);
    const rapidjson::Value* text = json.IsObject() ? rapidjson::Pointer("/text_o").Get(json) : nullptr;
    if (text && text->IsObject()) {
        QKEditServices* edit = editManager();
        // Gives null for a missing key, a key that is not a string, or a track without an edit
        // manager, so callers test just the pointer.
        auto lookUp = [&](const char* pointer) -> QKDNResource* {
            const rapidjson::Value* key = rapidjson::Pointer(pointer).Get(*text);
            return key && key->IsString() && edit ? edit->getResource(stringOf(*key)) : nullptr;
        };
        const rapidjson::Value* attributes = rapidjson::Pointer("/t_attr").Get(*text);
        if (attributes && attributes->IsObject()) {
            // Must run before the font lookup below, whose path takes the place of the one read
            // here.
            mText.loadFromJson(*attributes);
        }
        if (QKDNResource* style = lookUp("/t_style/pack")) {
            setTextStyle(*style, nullptr);
        }
        const rapidjson::Value* effect = rapidjson::Pointer("/t_anims").Get(*text);
        if (effect && effect->IsObject()) {
            mTextEffect->loadFromJson(*effect);
        }
        // A font file that was missing at the save keeps the path read.
        QKDNResource* font = lookUp("/t_font/pack");
        if (font && font->isValid()) {
            mText.fontFile = font->resourcePath();
        }
    }
    // Set even when there was no text object, so the next frame hands the full settings to the
    // builder.
    mDirtyBits = kDirtyAll;
    return true;
}

}  // namespace QKEdit
