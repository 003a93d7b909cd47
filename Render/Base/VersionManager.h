// One parsed version text, major.minor.patch with an optional suffix.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class VersionManager {
public:
    explicit VersionManager(const std::string& text);

    bool isValid() const { return mValid; }
    static bool isValid(const std::string& text);

    unsigned getMajor() const { return mMajor; }
    unsigned getMinor() const { return mMinor; }
    unsigned getPatch() const { return mPatch; }
    const std::string& getSuffix() const { return mSuffix; }
    const std::string& getText() const { return mText; }

    // 1 when this version is newer, -1 when older, 0 when equal; the patch
    // numbers count only with withPatch, the suffix never.
    int compare(const VersionManager& other, bool withPatch) const;
    static int compareVersion(const std::string& a, const std::string& b, bool withPatch);
    // Against the engine's own version 2.4 (patch 4).
    int compareWithCurrentVersion(bool withPatch) const;

    // "major.minor.patch.suffix"; the last point is written even for an
    // empty suffix.
    static std::string createVersion(unsigned major, unsigned minor, unsigned patch,
                                     const std::string& suffix);

    bool isDigitString(const std::string& s) const;

private:
    bool parse();
    bool storeNumber(const std::string& part, unsigned& field) const;

    bool mValid = false;
    unsigned mMajor = 0;
    unsigned mMinor = 0;
    unsigned mPatch = 0;
    std::string mSuffix;
    std::string mText;
};

}  // namespace Core
}  // namespace Orvanta
