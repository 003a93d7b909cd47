/*
 * Looks up six bits for each character in a table built at compile time and writes a byte as soon
 * as eight bits are waiting.
 */
#include "base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 255;

// Character code below 128 -> value 0..63, or 255.
constexpr std::array<unsigned char, 128> makeDecodeTable() {
    std::array<unsigned char, 128> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (unsigned char i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<unsigned char, 128> kDecodeTable = makeDecodeTable();

}  // namespace

extern "C" unsigned int base64_decode(const char* in, unsigned int length, unsigned char* out) {
    if (length % 4 != 0 || !out) {
        return 0;
    }
    if (length == 0 || !in || in[0] == '=') {
        out[0] = '\0';
        return 0;
    }
    unsigned int written = 0;
    unsigned int bits = 0;
    unsigned int bitCount = 0;
    for (unsigned int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '=') {
            break;
        }
        // The top bit is tested first, which keeps the table index below 128.
        if (c & 0x80 || kDecodeTable[c] == kInvalid) {
            return 0;
        }
        // At most 4 bits are left over from before, so 12 bits are enough.
        bits = ((bits << 6) | kDecodeTable[c]) & 0xFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            // The cast drops bits already written: "TW" is 19 and 22, giving 1238, and 1238 >> 4
            // is 77, "M".
            out[written++] = static_cast<unsigned char>(bits >> bitCount);
        }
    }
    // This is the extra byte that out needs beyond the decoded ones.
    out[written] = '\0';
    return written;
}
