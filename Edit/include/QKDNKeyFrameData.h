// One keyframe as the public interface reports it: its easing id, its value
// and, for easing id 32, the segment path it eases along.
#pragma once

#include "QKDNProgressInterpolatorType.h"
#include "QKDNSegmentPath.h"
#include "QKDNVariant.h"

namespace QKEdit {

struct QKDNKeyFrameData {
    QKDNProgressInterpolatorType interpolator = QKDNInterpolatorLinear;
    QKDNVariant value;
    QKDNSegmentPath path;
};

}  // namespace QKEdit
