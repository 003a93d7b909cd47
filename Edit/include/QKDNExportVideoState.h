// States reported to an edit export's callback.
#pragma once

namespace QKEdit {

enum QKDNExportVideoState : int {
    QKDNExportVideoStateStart = 0,
    QKDNExportVideoStateProgress = 1,
    QKDNExportVideoStateFinished = 2,
};

}  // namespace QKEdit
