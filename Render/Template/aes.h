// AES-128 (FIPS-197) with ECB, CBC and CTR modes, and ECB deciphering with
// PKCS#5 padding removal. The caller owns the context and the key.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Common.h"

#define AES_BLOCKLEN 16
#define AES_KEYLEN 16
#define AES_keyExpSize 176

struct AES_ctx {
    uint8_t RoundKey[AES_keyExpSize];
    uint8_t Iv[AES_BLOCKLEN];
};

#ifdef __cplusplus
extern "C" {
#endif

DN_EXPORT void AES_init_ctx(struct AES_ctx* ctx, const uint8_t* key);
DN_EXPORT void AES_init_ctx_iv(struct AES_ctx* ctx, const uint8_t* key, const uint8_t* iv);
DN_EXPORT void AES_ctx_set_iv(struct AES_ctx* ctx, const uint8_t* iv);

// Deciphers one 16-byte block in place.
DN_EXPORT void AES_ECB_decrypt(const struct AES_ctx* ctx, uint8_t* buf);

// Whole 16-byte blocks in place; the context's vector holds the last
// ciphertext block afterwards.
DN_EXPORT void AES_CBC_encrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);
DN_EXPORT void AES_CBC_decrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);

// Any length in place; the vector is a 128-bit big-endian counter.
DN_EXPORT void AES_CTR_xcrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length);

// Deciphers a whole message and strips the padding count given by its last
// byte. Returns a malloc buffer as long as the input (release with free), or
// null for an empty input or a count above the length. The number of plain
// bytes goes to *plainLength unless it is null.
DN_EXPORT uint8_t* AES_ECB_PKCS5Padding_Decrypt_Ex(const uint8_t* in, uint64_t length, const uint8_t* key,
                                                   uint64_t* plainLength);
DN_EXPORT uint8_t* AES_ECB_PKCS5Padding_Decrypt(const uint8_t* in, uint64_t length, const uint8_t* key);

#ifdef __cplusplus
}
#endif
