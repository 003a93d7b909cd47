// Preview scale of an edit: the values are the percentages themselves; any
// other percentage may be given by a cast.
#pragma once

namespace QKEdit {

enum QKDNPreviewScale : int {
    QKDNPreviewScaleQuarter = 25,
    QKDNPreviewScaleHalf = 50,
    QKDNPreviewScaleFull = 100,
};

}  // namespace QKEdit
