// An edit of 2 s at 30 fps whose picture turns white at 1.000 s (a clip
// from a generated video) and whose sound clicks at 1.000 s (an audio
// track), for checks of sound against picture in exports.
#pragma once

#include <memory>
#include <string>

#include "QKDNEditManager.h"

namespace FlashEdit {

// The media files are written into folder.
std::unique_ptr<QKEdit::QKDNEditManager> make(const std::string& folder);

}  // namespace FlashEdit
