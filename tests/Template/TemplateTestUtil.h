// Small helpers of the template tests: hex text, random bytes, folders.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <string>

namespace TemplateTest {

// A last odd digit is dropped: "abc" gives the single byte 0xab. A pair that does not start like a
// number makes std::stoi throw.
inline std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

inline std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte such as 0xff indexes digit 15 and not a negative position.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string randomBytes(std::mt19937& rng, size_t length) {
    std::string out(length, '\0');
    for (auto& c : out) {
        c = static_cast<char>(rng() & 0xff);
    }
    return out;
}

// The pointer borrows from s and is valid only while s lives unchanged.
inline const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Also false when the folder already exists or its parent is missing.
inline bool makeDir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0;
}

}  // namespace TemplateTest
