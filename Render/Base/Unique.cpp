/*
 * Builds identifiers from rand and two atomic counters; GenerateID and getUniqueCounter draw on
 * the same one, so each call to either moves the other's next value.
 */
#include "Base/Unique.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Orvanta {
namespace Core {

namespace {
std::atomic<unsigned long> kUniqueCounter{1};
std::atomic<unsigned long> kMsgCounter{0};

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetSize = 62;
constexpr int kIdRandomLength = 15;
}  // namespace

std::string Unique::GenerateID() {
    time_t now = time(nullptr);
    srand(static_cast<unsigned>(now));
    char random[kIdRandomLength + 1];
    for (int i = 0; i < kIdRandomLength; ++i) {
        random[i] = kAlphabet[rand() % kAlphabetSize];
    }
    random[kIdRandomLength] = '\0';
    // The counter keeps ids from the same second apart, since they share the seed.
    size_t counter = kUniqueCounter.fetch_add(1);
    // 15 characters, two dashes, two numbers of at most 20 characters and the zero need 58 bytes.
    char id[64];
    snprintf(id, sizeof(id), "%s-%ld-%zu", random, static_cast<long>(now), counter);
    return id;
}

void Unique::genRandom(char* buffer, int length) {
    if (buffer == nullptr || length < 1) {
        return;
    }
    for (int i = 0; i < length - 1; ++i) {
        buffer[i] = kAlphabet[rand() % kAlphabetSize];
    }
    buffer[length - 1] = '\0';
}

std::string Unique::getUniqueCounter() {
    // fetch_add returns the old value, so the first number can be 2.
    unsigned long value = kUniqueCounter.fetch_add(1) + 1;
    char text[32];
    snprintf(text, sizeof(text), "%lu", value);
    return text;
}

int Unique::getMsgCounter() {
    unsigned long current = kMsgCounter.load();
    unsigned long next;
    // The wrap and the increment are one step.
    do {
        // 254 gives 255, and 255 gives 1. A failed exchange reloads current, so next is worked out
        // again.
        next = (current > 254 ? 0 : current) + 1;
    } while (!kMsgCounter.compare_exchange_weak(current, next));
    return static_cast<int>(next);
}

}  // namespace Core
}  // namespace Orvanta
