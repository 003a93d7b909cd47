// The NvPipe calls of the hardware H.264 writer, served on this platform by
// libx264 through libavcodec: Annex-B H.264 with in-band SPS/PPS and zero
// latency (one packet out for every frame in).
//
// GL textures are read back through a hook that the GL layer installs with
// NvPipe_SetTextureReader; without one, NvPipe_EncodeTexture fails (logged)
// and NvPipe_GetError tells why. NvPipe_EncodePixels takes RGBA bytes.
#pragma once

#include <cstdint>
#include <vector>

struct NvPipe;

enum NvPipe_Format {
    NVPIPE_RGBA32 = 0,
    NVPIPE_UINT4 = 1,
    NVPIPE_UINT8 = 2,
    NVPIPE_UINT16 = 3,
    NVPIPE_UINT32 = 4
};
enum NvPipe_Codec { NVPIPE_H264 = 0, NVPIPE_HEVC = 1 };
enum NvPipe_Compression { NVPIPE_LOSSY = 0, NVPIPE_LOSSLESS = 1 };

// targetFrameRate is in thousandths of a frame per second (25000 = 25 fps):
// the encoder's time base is 1000 / targetFrameRate and it makes one key
// frame per second. Only GPU 0 exists here. Null on failure.
NvPipe* NvPipe_CreateEncoder(NvPipe_Format format, NvPipe_Codec codec, NvPipe_Compression compression,
                             uint64_t bitrate, uint32_t targetFrameRate, uint32_t width, uint32_t height,
                             int gpuIndex);

// The encoder's sequence header (SPS and PPS, Annex-B); false on failure.
bool NvPipe_GetSequenceParams(NvPipe* nvp, std::vector<uint8_t>& params);

// Encodes the texture's pixels; rows are taken in the order the read-back
// returns them, the first row becoming the top of the picture. Returns the
// size of the encoded frame written to dst, 0 on failure.
uint64_t NvPipe_EncodeTexture(NvPipe* nvp, uint32_t texture, uint32_t target, void* dst, uint64_t dstSize,
                              uint32_t width, uint32_t height, bool forceIFrame);

// Reads the texture's pixels into rgba (width * 4 bytes a row) through the
// installed read-back, for NvPipe_EncodePixels later, maybe on another
// thread; the texture's GL context must be current. false on failure.
bool NvPipe_ReadTexture(NvPipe* nvp, uint32_t texture, uint32_t target, uint8_t* rgba, uint32_t width,
                        uint32_t height);

// The last error of the encoder, or of the last failed creation for null.
const char* NvPipe_GetError(NvPipe* nvp);

void NvPipe_Destroy(NvPipe* nvp);

// Encodes width x height RGBA pixels, pitch bytes a row, first row on top.
uint64_t NvPipe_EncodePixels(NvPipe* nvp, const void* rgba, uint64_t pitch, void* dst, uint64_t dstSize,
                             uint32_t width, uint32_t height, bool forceIFrame);

// NvPipe_EncodePixels in two steps, which may run on two threads so that
// one frame is converted while the one before is encoded: the colour
// conversion into a picture buffer of NvPipe_PictureBytes bytes, then the
// encoding of that picture. Each step is called in frame order; the encoded
// frames equal those of NvPipe_EncodePixels. The conversion does not touch
// the encoder's error text.
uint64_t NvPipe_PictureBytes(NvPipe* nvp);
bool NvPipe_ConvertPixels(NvPipe* nvp, const void* rgba, uint64_t pitch, uint8_t* picture, uint32_t width,
                          uint32_t height);
uint64_t NvPipe_EncodePicture(NvPipe* nvp, const uint8_t* picture, void* dst, uint64_t dstSize,
                              uint32_t width, uint32_t height, bool forceIFrame);
// Conversions on several threads at once: converters 0 to count - 1, each
// used by one thread at a time, give the pictures of NvPipe_ConvertPixels
// (converter 0 is its own). Pictures are copied between buffers with
// NvPipe_CopyPicture, whatever their addresses.
bool NvPipe_SetConverters(NvPipe* nvp, int count);
bool NvPipe_ConvertPixelsWith(NvPipe* nvp, int converter, const void* rgba, uint64_t pitch, uint8_t* picture,
                              uint32_t width, uint32_t height);
bool NvPipe_CopyPicture(NvPipe* nvp, const uint8_t* from, uint8_t* to);
// Reads width x height RGBA pixels of a texture into rgba (width * 4 bytes
// a row, tightly packed) with the texture's GL context current on the
// calling thread; false on failure.
using NvPipeTextureReader = bool (*)(uint32_t texture, uint32_t target, uint32_t width, uint32_t height,
                                     uint8_t* rgba);

// Installs the read-back (null removes it); returns the previous one.
NvPipeTextureReader NvPipe_SetTextureReader(NvPipeTextureReader reader);
