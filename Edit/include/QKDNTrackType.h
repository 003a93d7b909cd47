// Kinds of tracks: 0 to 2 are visual tracks, 3 is audio.
#pragma once

namespace QKEdit {

enum QKDNTrackType : int {
    QKDNTrackTypeMedia = 0,
    QKDNTrackTypeSticker = 1,
    QKDNTrackTypeText = 2,
    QKDNTrackTypeAudio = 3,
};

}  // namespace QKEdit
