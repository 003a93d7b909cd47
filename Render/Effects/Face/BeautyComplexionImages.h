// The complexion grade's images as standard base64 text of PNG files
// (BeautyComplexionImages.py writes them): a 256 x 1 tone curve and a
// 64 x 64 colour lookup table of 16 levels in 4 x 4 tiles.
#pragma once

namespace Orvanta {
namespace Core {

struct BeautyComplexionImages {
    static const char* const kToneCurve;
    static const char* const kLookupTable;
};

}  // namespace Core
}  // namespace Orvanta
