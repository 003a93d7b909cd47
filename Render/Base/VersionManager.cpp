/*
 * Splits a version text at its points into three numbers and a suffix, and orders versions by
 * those numbers. The constructor parses at once and keeps the outcome as the valid flag, so the
 * comparisons only read stored fields. They do not look at that flag: a number that was not read
 * counts as 0.
 */
#include "Base/VersionManager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace Orvanta {
namespace Core {

namespace {
constexpr unsigned kCurrentMajor = 2;
constexpr unsigned kCurrentMinor = 4;
constexpr unsigned kCurrentPatch = 4;

// Compares instead of subtracting, because an unsigned difference wraps: 1 - 2 would come out as a
// huge positive number.
int compareNumbers(unsigned a, unsigned b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}
}  // namespace

VersionManager::VersionManager(const std::string& text) : mText(text) {
    // A failed parse keeps what it had stored: "2.x" is invalid, yet its major number is 2.
    mValid = parse();
}

bool VersionManager::isValid(const std::string& text) {
    return VersionManager(text).isValid();
}

bool VersionManager::isDigitString(const std::string& s) const {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A digit string that fits a 32-bit signed integer; larger numbers make the
// version invalid.
bool VersionManager::storeNumber(const std::string& part, unsigned& field) const {
    if (!isDigitString(part)) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long long value = strtoll(part.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX) {
        return false;
    }
    field = static_cast<unsigned>(value);
    return true;
}

// The loop handles each part that ends in a point, the code after it the remainder. "2.4.4.beta"
// stores three numbers and the suffix "beta"; in "2.4.4.beta.1" the fourth part is the suffix and
// the "1" is ignored.
bool VersionManager::parse() {
    unsigned* numbers[3] = {&mMajor, &mMinor, &mPatch};
    size_t taken = 0;
    size_t pos = 0;
    while (true) {
        size_t dot = mText.find('.', pos);
        if (dot == std::string::npos) {
            break;
        }
        std::string part = mText.substr(pos, dot - pos);
        if (part.empty()) {
            return false;
        }
        if (taken < 3) {
            if (!storeNumber(part, *numbers[taken])) {
                return false;
            }
        } else if (taken == 3) {
            mSuffix = part;
        }
        ++taken;
        pos = dot + 1;
    }

    std::string rest = mText.substr(pos);
    // A closing point is accepted after two or more parts: "2.4." is valid, "2." and the empty
    // text are not.
    if (rest.empty() || taken >= 4) {
        return taken >= 2;
    }
    if (taken == 3) {
        mSuffix = rest;
        return true;
    }
    // At most two parts were taken here, so the index stays inside numbers.
    if (!storeNumber(rest, *numbers[taken])) {
        return false;
    }
    // A single number is no version.
    return taken > 0;
}

int VersionManager::compare(const VersionManager& other, bool withPatch) const {
    int result = compareNumbers(mMajor, other.mMajor);
    if (result == 0) {
        result = compareNumbers(mMinor, other.mMinor);
    }
    if (result == 0 && withPatch) {
        result = compareNumbers(mPatch, other.mPatch);
    }
    return result;
}

int VersionManager::compareVersion(const std::string& a, const std::string& b, bool withPatch) {
    return VersionManager(a).compare(VersionManager(b), withPatch);
}

int VersionManager::compareWithCurrentVersion(bool withPatch) const {
    int result = compareNumbers(mMajor, kCurrentMajor);
    if (result == 0) {
        result = compareNumbers(mMinor, kCurrentMinor);
    }
    if (result == 0 && withPatch) {
        result = compareNumbers(mPatch, kCurrentPatch);
    }
    return result;
}

std::string VersionManager::createVersion(unsigned major, unsigned minor, unsigned patch,
                                          const std::string& suffix) {
    // Three numbers of up to ten digits, three points and the terminator need 34 bytes.
    char numbers[48];
    snprintf(numbers, sizeof(numbers), "%u.%u.%u.", major, minor, patch);
    return numbers + suffix;
}

}  // namespace Core
}  // namespace Orvanta
