/*
 * Collects the message in 64-byte blocks and mixes each full one into a four-word state. The
 * constructor resets the object and feeds the first bytes through init, which can be called again
 * to extend the message. getDigest pads and closes the message through the same init, then puts
 * the running state back. The digest is kept until more input arrives.
 */
#include "md5.h"

#include <cstring>

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; kShifts stays within 4 to 23.
inline uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
// Takes each bit from y where x is set and from z elsewhere; G does the same with z choosing
// between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// Per-step shift amounts of the four rounds.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

}  // namespace

// One set bit, then zeros; the 63 unnamed bytes are zero by language rule.
const unsigned char MD5::PADDING[64] = {0x80};
const char MD5::HEX_NUMBERS[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

MD5::MD5(const std::string& message) {
    // Must come before init, which adds to the counts and reads the buffer position from them.
    reset();
    init(reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

void MD5::reset() {
    mFinished = false;
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mCount[0] = mCount[1] = 0;
    memset(mBuffer, 0, sizeof(mBuffer));
    memset(mDigest, 0, sizeof(mDigest));
}

void MD5::init(const unsigned char* input, size_t length) {
    // Any cached digest is out of date once bytes are added.
    mFinished = false;
    if (length == 0) {
        return;
    }
    // The count is in bits, so this is the number of bytes waiting in mBuffer, 0 to 63.
    size_t index = (mCount[0] >> 3) & 0x3f;
    // Added as one 64-bit number so that the low word carries into the high one.
    uint64_t bits =
        (static_cast<uint64_t>(mCount[1]) << 32 | mCount[0]) + (static_cast<uint64_t>(length) << 3);
    mCount[0] = static_cast<uint32_t>(bits);
    mCount[1] = static_cast<uint32_t>(bits >> 32);

    size_t partLength = 64 - index;
    size_t i = 0;
    // With 60 bytes waiting and 100 added, 4 complete the buffer, 64 are mixed straight from the
    // input and 32 are left for the buffer.
    if (length >= partLength) {
        memcpy(mBuffer + index, input, partLength);
        transform(mBuffer);
        for (i = partLength; i + 63 < length; i += 64) {
            transform(input + i);
        }
        index = 0;
    }
    memcpy(mBuffer + index, input + i, length - i);
}

const unsigned char* MD5::getDigest() {
    if (!mFinished) {
        // Finalise on copies so that the message can still be extended.
        uint32_t savedState[4];
        uint32_t savedCount[2];
        unsigned char savedBuffer[64];
        memcpy(savedState, mState, sizeof(mState));
        memcpy(savedCount, mCount, sizeof(mCount));
        memcpy(savedBuffer, mBuffer, sizeof(mBuffer));

        unsigned char bits[8];
        // Taken before the padding is added, because init counts the padding too.
        encode(mCount, bits, 8);
        size_t index = (mCount[0] >> 3) & 0x3f;
        // Fills up to byte 56 of a block, leaving 8 for the length, with at least one byte added:
        // index 3 gives 53, index 56 gives 64 and index 60 gives 60.
        size_t padLength = index < 56 ? 56 - index : 120 - index;
        init(PADDING, padLength);
        // Completes the block, so init runs the last transform before the state is read.
        init(bits, 8);
        encode(mState, mDigest, 16);

        memcpy(mState, savedState, sizeof(mState));
        memcpy(mCount, savedCount, sizeof(mCount));
        memcpy(mBuffer, savedBuffer, sizeof(mBuffer));
        // Set last, because the init calls above clear it.
        mFinished = true;
    }
    // Points into this object; a later getDigest after more input overwrites it.
    return mDigest;
}

std::string MD5::toStr() {
    const unsigned char* digest = getDigest();
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        // High half first, so byte 0x0a gives "0a".
        text += HEX_NUMBERS[digest[i] >> 4];
        text += HEX_NUMBERS[digest[i] & 0x0f];
    }
    return text;
}

// Mixes one block into the state in 64 steps, 16 to a round; sums wrap at 32 bits as the algorithm
// requires.
void MD5::transform(const unsigned char block[64]) {
    uint32_t x[16];
    decode(block, x, 64);
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        int round = i / 16;
        switch (round) {
            case 0:
                f = F(b, c, d);
                g = i;
                break;
            case 1:
                f = G(b, c, d);
                // Each round reads all 16 words once in its own order; this one starts 1, 6, 11,
                // 0.
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = H(b, c, d);
                g = (3 * i + 5) % 16;
                break;
            default:
                f = I(b, c, d);
                g = (7 * i) % 16;
                break;
        }
        uint32_t next = b + rotateLeft(a + f + kSines[i] + x[g], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adds to the old state instead of replacing it, which chains the blocks.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

// Writes words low byte first on any machine: 0x67452301 becomes 01 23 45 67. length is in bytes
// and must be a multiple of 4.
void MD5::encode(const uint32_t* input, unsigned char* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        output[j] = static_cast<unsigned char>(input[i] & 0xff);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
    }
}

void MD5::decode(const unsigned char* input, uint32_t* output, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        // Widened before shifting, so a high byte of 0x80 or more does not reach the sign bit of
        // an int.
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
    }
}
