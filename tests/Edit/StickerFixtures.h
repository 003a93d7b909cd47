// Sticker package folders written by the tests: a 64 x 64 main composition
// of 2 s at 25 fps.
#pragma once

#include <string>

#include "support/TestUtil.h"

namespace EditFixtures {

// Two solids: first on [0, 1) s, second on [1, 2) s ("#AARRGGBB").
std::string twoColourSticker(const TestUtil::TempDir& dir, const std::string& name,
                             const std::string& first = "#FFFF0000", const std::string& second = "#FF0000FF");
// One replaceable image asset ("pic.png", a green picture of 64 x 64 in
// the folder's assets) shown for the whole 2 s.
std::string imageSticker(const TestUtil::TempDir& dir, const std::string& name);
// The JSON text of imageSticker's replaceable asset entry.
std::string imageStickerAsset();

}  // namespace EditFixtures
