// Public interface of a media clip: a video, still image, GIF, video
// sequence, sub-composite or application texture, with speed, freeze
// frame, backward play, crop, mask, blend mode and the clip's own sound.
// Speed is source seconds per display second.
#pragma once

#include "orvanta/OrvantaExport.h"
#include "QKDNAffine.h"
#include "QKDNBlendMode.h"
#include "QKDNErrorCode.h"
#include "QKDNRenderTrack.h"
#include "QKDNSegmentPath.h"
#include "QKDNShape.h"

namespace QKEdit {

class QKDNAudio;
class QKDNResource;

class DN_EXPORT QKDNMediaTrack : public virtual QKDNRenderTrack {
public:
    // Without a resource, for a texture and for a still image.
    virtual bool isStaticImage() const = 0;
    virtual QKDNResource* resource() = 0;
    // Keeps the display duration when the new resource is long enough.
    virtual bool replaceMediaResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) = 0;
    // The transform places the source picture in a width x height window.
    virtual void setCropData(int width, int height, const QKDNAffine& transform) = 0;
    virtual QKDNAffine cropTransform() = 0;
    virtual bool hasCrop() const = 0;
    virtual void setBlendMode(QKDNBlendMode mode) = 0;
    virtual QKDNBlendMode blendMode() const = 0;
    // Keeps the clip's start and source span.
    virtual void setSpeed(double speed) = 0;
    // The curve's y is a speed factor across its width; factors above 1
    // are softened towards 1 by ratio.
    virtual void setSpeedByCurve(const QKDNSegmentPath& curve, double ratio) = 0;
    virtual bool hasSpeedCurve() const = 0;
    virtual double speed() const = 0;
    virtual QKDNSegmentPath speedCurvePath() const = 0;
    virtual double speedCurveRatio() const = 0;
    // Display seconds; the clip then shows that one frame.
    virtual void setFreezeTime(double time) = 0;
    virtual bool hasFreeze() const = 0;
    virtual void cancelFreeze() = 0;
    // -1 without a freeze.
    virtual double freezeTime() const = 0;
    // Backward play.
    virtual void setPlayback(bool backward) = 0;
    virtual bool isPlayback() const = 0;
    // A shape without paths removes the mask.
    virtual void setMaskShape(const QKDNShape& shape) = 0;
    virtual const QKDNShape* maskShape() const = 0;
    virtual void setMaskShapeInverse(bool inverse) = 0;
    virtual bool hasMask() const = 0;
    virtual bool isMaskShapeInverse() const = 0;
    virtual void removeMaskShape() = 0;
    virtual void setMaskTransform(const QKDNAffine& transform) = 0;
    virtual const QKDNAffine& maskTransform() const = 0;
    // Null for clips without sound of their own.
    virtual QKDNAudio* mediaAudio() = 0;
    ~QKDNMediaTrack() override = default;
};

}  // namespace QKEdit
