// Kinds of edit inputs, and what the examination of an input recognised.
#pragma once

namespace QKEdit {

// Package folders (5 to 13) declare a module type under "mod_type".
enum QKDNResourceType : int {
    QKDNResourceTypeNone = 0,
    QKDNResourceTypeTexture = 1,
    QKDNResourceTypeComposite = 2,
    QKDNResourceTypeAudioFile = 3,
    QKDNResourceTypeMediaFile = 4,
    QKDNResourceTypeSticker = 5,          // module type 66
    QKDNResourceTypeTextStyle = 6,        // 7
    QKDNResourceTypeTextBubble = 7,       // 6
    QKDNResourceTypeTextAnimation = 8,    // 8
    QKDNResourceTypeFilter = 9,           // 2
    QKDNResourceTypeTransition = 10,      // 1
    QKDNResourceTypeAnimation = 11,       // 4
    QKDNResourceTypeVideoEffect = 12,     // 3
    QKDNResourceTypeTrackAnimation = 13,  // 5
    QKDNResourceTypeFontFile = 14,
};

// The file kind of a resource (QKDNResourceData::fileType).
enum QKDNResourceFileType : int {
    QKDNResourceFileNone = 0,  // also every texture and composite resource
    QKDNResourceFileTemplate = 1,
    QKDNResourceFileAudio = 2,
    QKDNResourceFileVideo = 3,
    QKDNResourceFileImage = 4,
    QKDNResourceFileGif = 5,
    QKDNResourceFileVideoSequence = 6,
    QKDNResourceFileFont = 7,
};

}  // namespace QKEdit
