// Base64 decoding with the standard alphabet (RFC 4648).
#pragma once

#include "Common.h"

#ifdef __cplusplus
extern "C" {
#endif

// Decodes length characters into out, which must hold 3 * (length / 4) + 1
// bytes, and writes a NUL after the decoded bytes. Returns the number of
// bytes; 0 for a length that is not a multiple of 4 (nothing written) or
// for a character outside the alphabet. The first "=" ends the text.
DN_EXPORT unsigned int base64_decode(const char* in, unsigned int length, unsigned char* out);

#ifdef __cplusplus
}
#endif
