/*
 * Runs the ten AES-128 rounds on single blocks in place and builds the chaining, counter and
 * whole-message calls on top of them. keyExpansion spreads a key into round keys once; cipher
 * walks these forwards and invCipher backwards, undoing each step. The S-boxes come from field
 * arithmetic at compile time. CBC and CTR calls also read and update the vector in the context, so
 * it must be set before the first of them, and a later call continues from what the last one left
 * there.
 */
#include "aes.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRounds = 10;
constexpr int kKeyWords = 4;

// Doubles x in GF(2^8): a bit shifted out at the top is folded back with 0x1b, so 0x57 gives 0xae
// and 0xae gives 0x47.
constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Adds up, by XOR, the doublings of a picked by the bits of b: gfMul(0x57, 3) is 0x57 ^ 0xae =
// 0xf9.
constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t result = 0;
    while (b) {
        if (b & 1) {
            result ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

// Multiplicative inverse in GF(2^8) as a^254; 0 maps to 0.
constexpr uint8_t gfInverse(uint8_t a) {
    uint8_t result = 1;
    uint8_t base = a;
    unsigned exponent = 254;
    while (exponent) {
        // 254 is binary 11111110, so a itself is skipped and a^2, a^4 up to a^128 are multiplied
        // together.
        if (exponent & 1) {
            result = gfMul(result, base);
        }
        base = gfMul(base, base);
        exponent >>= 1;
    }
    return a ? result : 0;
}

// n must be 1 to 7; the cast drops the bits that the left shift moved above the byte.
constexpr uint8_t rotl8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

// The substitution box: inverse in GF(2^8) followed by the affine map.
constexpr SBoxes makeSBoxes() {
    SBoxes boxes;
    for (int i = 0; i < 256; ++i) {
        uint8_t b = gfInverse(static_cast<uint8_t>(i));
        // For i = 0x53 the inverse is 0xca, and 0xca ^ 0x95 ^ 0x2b ^ 0x56 ^ 0xac ^ 0x63 gives
        // 0xed.
        uint8_t s = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        boxes.forward[i] = s;
        // The forward map is one-to-one, so the 256 passes fill every inverse entry.
        boxes.inverse[s] = static_cast<uint8_t>(i);
    }
    return boxes;
}

constexpr SBoxes kBoxes = makeSBoxes();
// Stops the build if the field arithmetic above is changed in a way that alters these two entries.
static_assert(kBoxes.forward[0x00] == 0x63 && kBoxes.forward[0x53] == 0xed, "S-box");

// Round constants, each the xtime of the one before; keyExpansion reads indexes 1 to 10.
constexpr uint8_t kRcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// The state is the block itself, column-major: byte (row r, column c) at 4c + r.
void addRoundKey(uint8_t* state, const uint8_t* roundKey, int round) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        state[i] ^= roundKey[round * AES_BLOCKLEN + i];
    }
}

void subBytes(uint8_t* state) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        state[i] = kBoxes.forward[state[i]];
    }
}

void invSubBytes(uint8_t* state) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        state[i] = kBoxes.inverse[state[i]];
    }
}

// Rotates row r left by r columns. A copy is needed because the sources would be overwritten: for
// r = 1, c = 3, byte 13 takes the old byte 1.
void shiftRows(uint8_t* state) {
    uint8_t t[AES_BLOCKLEN];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * c + r] = state[4 * ((c + r) % 4) + r];
        }
    }
    memcpy(state, t, sizeof(t));
}

void invShiftRows(uint8_t* state) {
    uint8_t t[AES_BLOCKLEN];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // The same index pair as in shiftRows with the sides swapped, so byte 13 returns to
            // byte 1.
            t[4 * ((c + r) % 4) + r] = state[4 * c + r];
        }
    }
    memcpy(state, t, sizeof(t));
}

void mixColumns(uint8_t* state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = state + 4 * c;
        // The old column is kept because all four results need all four old bytes. Column db 13 53
        // 45 gives ad ^ 35 ^ 53 ^ 45 = 8e as its first byte.
        uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        a[0] = static_cast<uint8_t>(gfMul(a0, 2) ^ gfMul(a1, 3) ^ a2 ^ a3);
        a[1] = static_cast<uint8_t>(a0 ^ gfMul(a1, 2) ^ gfMul(a2, 3) ^ a3);
        a[2] = static_cast<uint8_t>(a0 ^ a1 ^ gfMul(a2, 2) ^ gfMul(a3, 3));
        a[3] = static_cast<uint8_t>(gfMul(a0, 3) ^ a1 ^ a2 ^ gfMul(a3, 2));
    }
}

void invMixColumns(uint8_t* state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = state + 4 * c;
        uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        // These factors undo mixColumns: column 1 0 0 0 is mixed to 2 1 1 3, and here 28 ^ 11 ^ 13
        // ^ 27 gives 1 again.
        a[0] = static_cast<uint8_t>(gfMul(a0, 14) ^ gfMul(a1, 11) ^ gfMul(a2, 13) ^ gfMul(a3, 9));
        a[1] = static_cast<uint8_t>(gfMul(a0, 9) ^ gfMul(a1, 14) ^ gfMul(a2, 11) ^ gfMul(a3, 13));
        a[2] = static_cast<uint8_t>(gfMul(a0, 13) ^ gfMul(a1, 9) ^ gfMul(a2, 14) ^ gfMul(a3, 11));
        a[3] = static_cast<uint8_t>(gfMul(a0, 11) ^ gfMul(a1, 13) ^ gfMul(a2, 9) ^ gfMul(a3, 14));
    }
}

void keyExpansion(uint8_t* roundKey, const uint8_t* key) {
    memcpy(roundKey, key, AES_KEYLEN);
    // Words 0 to 3 are the key; words 4 to 43 follow, filling the 176 bytes with eleven round
    // keys.
    for (int i = kKeyWords; i < 4 * (kRounds + 1); ++i) {
        uint8_t t[4];
        memcpy(t, roundKey + 4 * (i - 1), 4);
        if (i % kKeyWords == 0) {
            // Saved because t[0] is overwritten before the rotation needs it for t[3].
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kBoxes.forward[t[1]] ^ kRcon[i / kKeyWords]);
            t[1] = kBoxes.forward[t[2]];
            t[2] = kBoxes.forward[t[3]];
            t[3] = kBoxes.forward[first];
        }
        for (int j = 0; j < 4; ++j) {
            roundKey[4 * i + j] = static_cast<uint8_t>(roundKey[4 * (i - kKeyWords) + j] ^ t[j]);
        }
    }
}

void cipher(uint8_t* state, const uint8_t* roundKey) {
    addRoundKey(state, roundKey, 0);
    for (int round = 1; round < kRounds; ++round) {
        subBytes(state);
        shiftRows(state);
        mixColumns(state);
        addRoundKey(state, roundKey, round);
    }
    // The last round has no mixColumns, so it stands outside the loop.
    subBytes(state);
    shiftRows(state);
    addRoundKey(state, roundKey, kRounds);
}

void invCipher(uint8_t* state, const uint8_t* roundKey) {
    addRoundKey(state, roundKey, kRounds);
    for (int round = kRounds - 1; round > 0; --round) {
        invShiftRows(state);
        invSubBytes(state);
        // The key is removed before the columns are unmixed, because cipher added it after mixing;
        // swapping the two would need different round keys.
        addRoundKey(state, roundKey, round);
        invMixColumns(state);
    }
    invShiftRows(state);
    invSubBytes(state);
    addRoundKey(state, roundKey, 0);
}

void xorBlock(uint8_t* buf, const uint8_t* other) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        buf[i] ^= other[i];
    }
}

}  // namespace

extern "C" {

// Leaves the vector unset, which is enough for ECB only.
void AES_init_ctx(struct AES_ctx* ctx, const uint8_t* key) {
    keyExpansion(ctx->RoundKey, key);
}

void AES_init_ctx_iv(struct AES_ctx* ctx, const uint8_t* key, const uint8_t* iv) {
    keyExpansion(ctx->RoundKey, key);
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

// Starts another message under the same key without expanding it again.
void AES_ctx_set_iv(struct AES_ctx* ctx, const uint8_t* iv) {
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ECB_decrypt(const struct AES_ctx* ctx, uint8_t* buf) {
    invCipher(buf, ctx->RoundKey);
}

void AES_CBC_encrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    const uint8_t* previous = ctx->Iv;
    // Bytes after the last whole block stay as they are: of 40 bytes, 32 are enciphered.
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        xorBlock(buf + i, previous);
        cipher(buf + i, ctx->RoundKey);
        // Points at the ciphertext just written in buf, which saves a copy for each block.
        previous = buf + i;
    }
    // Keeps the last ciphertext block for the next call; with no whole block the vector is
    // unchanged.
    if (previous != ctx->Iv) {
        memcpy(ctx->Iv, previous, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    uint8_t next[AES_BLOCKLEN];
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        // Deciphering in place destroys the ciphertext, which the next block still needs as its
        // vector.
        memcpy(next, buf + i, AES_BLOCKLEN);
        invCipher(buf + i, ctx->RoundKey);
        xorBlock(buf + i, ctx->Iv);
        memcpy(ctx->Iv, next, AES_BLOCKLEN);
    }
}

// XORs with enciphered counter values, so the same call enciphers and deciphers.
void AES_CTR_xcrypt_buffer(struct AES_ctx* ctx, uint8_t* buf, size_t length) {
    uint8_t stream[AES_BLOCKLEN];
    for (size_t i = 0; i < length; i += AES_BLOCKLEN) {
        memcpy(stream, ctx->Iv, AES_BLOCKLEN);
        cipher(stream, ctx->RoundKey);
        // Adds one from the last byte, carrying while a byte wraps to 0: an ending of 00 ff
        // becomes 01 00.
        for (int j = AES_BLOCKLEN - 1; j >= 0; --j) {
            if (++ctx->Iv[j] != 0) {
                break;
            }
        }
        // A short last block uses only n stream bytes, but the counter has already moved on, so a
        // message split over calls must be split at multiples of 16.
        size_t n = length - i < AES_BLOCKLEN ? length - i : AES_BLOCKLEN;
        for (size_t j = 0; j < n; ++j) {
            buf[i + j] ^= stream[j];
        }
    }
}

uint8_t* AES_ECB_PKCS5Padding_Decrypt_Ex(const uint8_t* in, uint64_t length, const uint8_t* key,
                                         uint64_t* plainLength) {
    if (length == 0 || !in || !key) {
        return nullptr;
    }
    // Works on a copy, so the input is left unchanged.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(length));
    if (!buffer) {
        return nullptr;
    }
    memcpy(buffer, in, length);
    struct AES_ctx ctx;
    AES_init_ctx(&ctx, key);
    for (uint64_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        AES_ECB_decrypt(&ctx, buffer + i);
    }
    // A 16-byte message whose last plain byte is 5 has 11 plain bytes, and bytes 11 to 15 are
    // cleared below.
    uint64_t padding = buffer[length - 1];
    if (padding > length) {
        free(buffer);
        return nullptr;
    }
    memset(buffer + (length - padding), 0, padding);
    if (plainLength) {
        *plainLength = length - padding;
    }
    return buffer;
}

uint8_t* AES_ECB_PKCS5Padding_Decrypt(const uint8_t* in, uint64_t length, const uint8_t* key) {
    return AES_ECB_PKCS5Padding_Decrypt_Ex(in, length, key, nullptr);
}

}  // extern "C"
