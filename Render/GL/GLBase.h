// The base of every object that owns GL resources, and the texture helpers.
#pragma once

#include <memory>
#include <string>

#include "GL/GLTexture.h"
#include "Media/AVFileType.h"

namespace Orvanta {
namespace Core {

struct QKPixelData;

class GLBase {
public:
    virtual ~GLBase();

    // Version code of the current context's GL_VERSION string: 1..5 for
    // OpenGL ES 1.x, 2.x, 3.0, 3.1 and 3.2 (or a later ES), 20..33 for
    // desktop 1.0..4.1, 34 for any other desktop version, 0 without a string.
    static int getOpenGLVersion();
};

// Texture helpers. They need a current context and leave the 2D target of
// texture unit 0 unbound. New textures filter linearly, clamp to the edge
// and have no mip-maps.

// Whether the current context can store an image of that size: each side
// within 0..GL_MAX_TEXTURE_SIZE (and the renderbuffer limit). Some drivers
// overrun their own buffers when asked for more, so storage of any other
// size is never requested: the texture or renderbuffer is made without it
// and an error is logged.
bool TextureSizeSupported(int width, int height);

// An 8-bit RGBA (alpha) or RGB texture, filled from pixels when not null.
// Sets the unpack alignment to 1.
unsigned int CreateTexture(int width, int height, bool alpha, unsigned char* pixels);
// A sampler object with nearest filtering and clamped edges, for textures
// read at their texel centres (where it gives what linear filtering gives,
// at less cost); 0 without sampler objects.
unsigned int CreateNearestSampler();
void DeleteSampler(unsigned int& sampler);
// The size of a 2D texture's level 0 (bound on unit 0 for the query, then
// unbound); false, with 0 x 0, when the query is not available.
bool TextureLevelSize(unsigned int texture, int& width, int& height);
// A half-float RGBA16F or RGB16F texture; pixels, when given, are GL_HALF_FLOAT
// values.
unsigned int CreateTextureFloat(int width, int height, bool alpha, unsigned char* pixels);

// Uploads decoded pixels: RGB for kColorFormatRGB, BGRA for still images and
// image sequences, RGBA otherwise. A texture whose name is not 0 keeps its
// size and gets its pixels replaced; otherwise a new one is made. The flip
// flag becomes the negation of the record's bottomUp flag. False, with
// nothing touched, when there are no pixels.
bool UpdatePixelDataTexture(GLTexture* texture, std::shared_ptr<QKPixelData> pixelData, AVFileType fileType);
// Decodes an image file (or an encoded image in memory) with the image
// loader and uploads it as above; writes the image size to the pointers
// that are not null. False when the image cannot be decoded.
bool UpdateImageTexture(const std::string& path, GLTexture* texture, int* width, int* height);
bool UpdateImageTexture(unsigned char* data, unsigned long size, GLTexture* texture, int* width, int* height);

}  // namespace Core
}  // namespace Orvanta
