// MD5 digest (RFC 1321) of a byte string and its lowercase hexadecimal form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    explicit MD5(const std::string& message);

    // Adds bytes to the message.
    void init(const unsigned char* input, size_t length);
    // The 16-byte digest of the message so far; the message may still grow.
    const unsigned char* getDigest();
    // 32 lowercase hexadecimal characters.
    std::string toStr();

    static const unsigned char PADDING[64];
    static const char HEX_NUMBERS[16];

private:
    void reset();
    void transform(const unsigned char block[64]);
    static void encode(const uint32_t* input, unsigned char* output, size_t length);
    static void decode(const unsigned char* input, uint32_t* output, size_t length);

    bool mFinished;
    uint32_t mState[4];
    uint32_t mCount[2];  // bit count, low word first
    unsigned char mBuffer[64];
    unsigned char mDigest[16];
};
