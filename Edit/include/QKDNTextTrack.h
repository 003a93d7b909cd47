// Public interface of a text clip: laid-out text with colours, stroke,
// font, spacing, direction and alignment, an optional text style, an
// optional text bubble and text animations. Setters store the value; the
// text is laid out when the next frame is prepared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvanta/OrvantaExport.h"
#include "QKDNColor.h"
#include "QKDNErrorCode.h"
#include "QKDNRenderTrack.h"
#include "QKDNTextAnimationEffect.h"

namespace QKEdit {

class QKDNResource;

// 0 the stroke over the fill, 1 the fill over the stroke.
enum QKDNTextStrokeStyle : int {
    QKDNTextStrokeOverFill = 0,
    QKDNTextStrokeUnderFill = 1,
};

// 0 horizontal lines; any other value lays the text out vertically.
enum QKDNTextDirectionType : int {
    QKDNTextDirectionHorizontal = 0,
    QKDNTextDirectionVertical = 1,
};

enum QKDNTextAlignmentType : int {
    QKDNTextAlignmentLeft = 0,
    QKDNTextAlignmentRight = 1,
    QKDNTextAlignmentCenter = 2,
};

struct QKDNTextProperty {
    std::string content;
    QKDNColor fillColor;
    QKDNColor strokeColor;
    float strokeWidth = 0;
    float fontSize = 40;
    std::string fontFile;
    int tracking = 0;
    QKDNTextStrokeStyle strokeStyle = QKDNTextStrokeUnderFill;
    QKDNTextDirectionType textDirection = QKDNTextDirectionHorizontal;
    QKDNTextAlignmentType alignment = QKDNTextAlignmentLeft;
};

class DN_EXPORT QKDNTextTrack : public virtual QKDNRenderTrack {
public:
    virtual void setContent(const std::string& content) = 0;
    virtual void setFillColor(const QKDNColor& color) = 0;
    // "#" and 3, 4, 6 or 8 hex digits, alpha first; anything else is white.
    virtual void setFillColor(const std::string& color) = 0;
    virtual void setStrokeColor(const QKDNColor& color) = 0;
    virtual void setStrokeColor(const std::string& color) = 0;
    virtual void setStrokeWidth(float width) = 0;
    virtual void setFontSize(float size) = 0;
    virtual void setFontFile(const std::string& path) = 0;
    // Thousandths of the font size between characters, times 1000 / size.
    virtual void setTracking(int tracking) = 0;
    virtual void setStrokeStyle(QKDNTextStrokeStyle style) = 0;
    virtual void setTextDirection(QKDNTextDirectionType direction) = 0;
    virtual void setAlignment(QKDNTextAlignmentType alignment) = 0;
    virtual std::string content() = 0;
    virtual QKDNColor fillColor() = 0;
    virtual QKDNColor strokeColor() = 0;
    virtual float strokeWidth() = 0;
    virtual float fontSize() = 0;
    virtual std::string fontFile() = 0;
    virtual int tracking() = 0;
    virtual QKDNTextStrokeStyle strokeStyle() = 0;
    virtual QKDNTextDirectionType textDirection() = 0;
    virtual QKDNTextAlignmentType alignment() = 0;
    // Codes: 0 success, -201 invalid resource, -202 wrong resource type.
    virtual bool setTextStyle(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual void resetTextStyle() = 0;
    virtual QKDNResource* styleResource() = 0;
    virtual bool setBubble(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    virtual void removeBubble() = 0;
    virtual QKDNResource* bubbleResource() = 0;
    virtual QKDNTextAnimationEffect* addTextAnimation(const QKDNResource& resource, double duration,
                                                      int index, QKDN_ERROR_CODE* error) = 0;
    virtual QKDNTextAnimationEffect* addTextAnimationByCopy(QKDNTextAnimationEffect* effect, int index,
                                                            QKDN_ERROR_CODE* error) = 0;
    virtual QKDNTextAnimationEffect* getTextAnimation(const std::string& uuid) = 0;
    virtual std::vector<QKDNTextAnimationEffect*> getTextAnimations() = 0;
    virtual uint64_t numTextAnimations() = 0;
    virtual bool removeTextAnimation(const std::string& uuid) = 0;
    int trackWidth() override = 0;
    int trackHeight() override = 0;
    virtual QKDNTextProperty getCurrentTextProperty() = 0;
    ~QKDNTextTrack() override = default;
};

}  // namespace QKEdit
