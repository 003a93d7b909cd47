// Process-wide identifiers: random-plus-time ids, a counter string and the
// message counter of render-process records.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class Unique {
public:
    // "<15 random characters>-<seconds>-<counter>".
    static std::string GenerateID();
    // length - 1 random characters of [0-9A-Za-z] and a terminating zero.
    static void genRandom(char* buffer, int length);
    // The shared counter after one increment, as decimal text.
    static std::string getUniqueCounter();
    // The next message number, always 1..255.
    static int getMsgCounter();
};

}  // namespace Core
}  // namespace Orvanta
