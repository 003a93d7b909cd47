// What an effect found wrong while it read its template block, logged as
// one warning when the load ends: never one line per problem, never per
// frame.
#pragma once

#include <string>

namespace Orvanta {
namespace Core {

class EffectLoadLog {
public:
    explicit EffectLoadLog(std::string effectName);
    // Logs what was noted and not yet logged.
    ~EffectLoadLog();
    EffectLoadLog(const EffectLoadLog&) = delete;
    EffectLoadLog& operator=(const EffectLoadLog&) = delete;

    // Counts a problem; the text of the first one goes into the warning.
    void note(const std::string& problem);
    int count() const { return mCount; }
    const std::string& first() const { return mFirst; }
    // One warning for the problems noted so far; nothing without any.
    void flush();

private:
    std::string mEffectName;
    std::string mFirst;
    int mCount = 0;
    int mLogged = 0;
};

}  // namespace Core
}  // namespace Orvanta
