// The built-in picture shown in place of an unavailable resource: a JPEG
// of 102 x 76 pixels with three colour channels, as standard Base64.
#pragma once

namespace Orvanta {
namespace Core {

extern const char kDefaultPictureBase64[];
// Characters of the text, without the terminating NUL.
extern const unsigned int kDefaultPictureBase64Length;

}  // namespace Core
}  // namespace Orvanta
