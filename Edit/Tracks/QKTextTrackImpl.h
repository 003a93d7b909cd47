// The text clip: text attributes, an optional text style, and a text effect
// that draws plain text or a text bubble with the track's text animations.
// Setters store values and dirty bits; the drawing thread hands them to the
// current text builder when it prepares the next frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rect.h"
#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "QKDNTextTrack.h"

namespace Orvanta {
namespace Core {
class TextBuilder;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKTextEffectInternal;
class QKTextStylePackage;

class QKTextTrackImpl : public QKDNTextTrack, public QKRenderTrackImpl {
public:
    // Dirty bits.
    static constexpr int kDirtyTextMap = 1;
    static constexpr int kDirtyLayout = 2;
    static constexpr int kDirtyColour = 4;
    static constexpr int kDirtyShader = 8;
    static constexpr int kDirtyAll = 15;

    // The attributes and their "t_attr" object.
    class QKTextDataPriv {
    public:
        QKTextDataPriv();
        void toJson(QKJsonWriter& writer) const;
        // Members of another kind are ignored; a later key wins.
        void loadFromJson(const rapidjson::Value& value);

        std::string content;
        uint32_t fillColor = 0xFFFFFFFFu;
        uint32_t strokeColor = 0xFFFFFFFFu;
        float strokeWidth = 0;
        float fontSize = 40;
        std::string fontFile;
        int tracking = 0;
        QKDNTextStrokeStyle strokeStyle = QKDNTextStrokeUnderFill;
        QKDNTextDirectionType textDirection = QKDNTextDirectionHorizontal;
        QKDNTextAlignmentType alignment = QKDNTextAlignmentLeft;
    };

    explicit QKTextTrackImpl(QKTrackOwner* composite);
    // Attributes, style, bubble and animations of source; no font resource.
    QKTextTrackImpl(QKTrackOwner* composite, QKTextTrackImpl* source);
    QKTextTrackImpl(QKTrackOwner* composite, const rapidjson::Value& json);
    ~QKTextTrackImpl() override;

    // Text track interface.
    void setContent(const std::string& content) override;
    void setFillColor(const QKDNColor& color) override;
    void setFillColor(const std::string& color) override;
    void setStrokeColor(const QKDNColor& color) override;
    void setStrokeColor(const std::string& color) override;
    void setStrokeWidth(float width) override;
    void setFontSize(float size) override;
    void setFontFile(const std::string& path) override;
    void setTracking(int tracking) override;
    void setStrokeStyle(QKDNTextStrokeStyle style) override;
    void setTextDirection(QKDNTextDirectionType direction) override;
    void setAlignment(QKDNTextAlignmentType alignment) override;
    std::string content() override;
    QKDNColor fillColor() override;
    QKDNColor strokeColor() override;
    float strokeWidth() override;
    float fontSize() override;
    std::string fontFile() override;
    int tracking() override;
    QKDNTextStrokeStyle strokeStyle() override;
    QKDNTextDirectionType textDirection() override;
    QKDNTextAlignmentType alignment() override;
    bool setTextStyle(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    void resetTextStyle() override;
    QKDNResource* styleResource() override;
    bool setBubble(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    void removeBubble() override;
    QKDNResource* bubbleResource() override;
    QKDNTextAnimationEffect* addTextAnimation(const QKDNResource& resource, double duration, int index,
                                              QKDN_ERROR_CODE* error) override;
    QKDNTextAnimationEffect* addTextAnimationByCopy(QKDNTextAnimationEffect* effect, int index,
                                                    QKDN_ERROR_CODE* error) override;
    QKDNTextAnimationEffect* getTextAnimation(const std::string& uuid) override;
    std::vector<QKDNTextAnimationEffect*> getTextAnimations() override;
    uint64_t numTextAnimations() override;
    bool removeTextAnimation(const std::string& uuid) override;
    int trackWidth() override;
    int trackHeight() override;
    QKDNTextProperty getCurrentTextProperty() override;

    // Track and layer.
    bool isValid() override { return true; }
    double trackSourceDuration() override { return 0.0; }
    Orvanta::Core::AVSource* layerOriginSource() override;
    void unprepare() override;
    void preparePropertyForFrame(const Orvanta::Core::TimeUnit& t) override;
    Orvanta::Core::Vec2 trackAnchorPoint() override;
    // A bubble's compositions are drawn collapsed into the track's parent,
    // which takes the layer's transform without its local part: the
    // anchor goes into the layer's anchor instead.
    void updateTrackTransformToLayer() override;
    void updateTimeLine() override;
    bool trackHitTest(float x, float y) override;
    void toJson(QKJsonWriter& writer) override;
    bool loadTrackFromJson(const rapidjson::Value& json) override;
    QKRenderTrackImpl* clone() override;

    // Writes the attributes into builder, the font size only with applySize.
    void resetTextProperty(Orvanta::Core::TextBuilder* builder, bool applySize);

    // State the tests read.
    int dirtyBits() const { return mDirtyBits; }
    void clearDirtyBits() { mDirtyBits = 0; }
    QKTextEffectInternal* textEffect() const { return mTextEffect; }
    const Orvanta::Core::Rect& textRectangle() const { return mTextRect; }
    QKDNResource* fontResource() const { return mFontResource; }

private:
    // Character spacing in thousandths of the font size; 0 at size 0.
    int characterSpace() const;

    int mDirtyBits = kDirtyAll;
    QKTextDataPriv mText;
    QKDNResource* mFontResource = nullptr;
    QKTextEffectInternal* mTextEffect = nullptr;
    QKTextStylePackage* mStyle = nullptr;
    Orvanta::Core::Rect mTextRect;
};

}  // namespace QKEdit
