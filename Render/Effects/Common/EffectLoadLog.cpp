/*
 * Counts load problems and reports them in one warning on flush or destruction. mLogged holds the
 * number already reported: after 3 notes and a flush, 2 more give a warning for 2, still quoting
 * the very first text.
 */
#include "Effects/Common/EffectLoadLog.h"

#include <utility>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

EffectLoadLog::EffectLoadLog(std::string effectName) : mEffectName(std::move(effectName)) {}

EffectLoadLog::~EffectLoadLog() {
    flush();
}

void EffectLoadLog::note(const std::string& problem) {
    if (mCount == 0) {
        mFirst = problem;
    }
    ++mCount;
}

void EffectLoadLog::flush() {
    if (mCount == mLogged) {
        return;
    }
    DNLogWarn("Effect %s: %d problem(s) in its data, defaults kept (first: %s)", mEffectName.c_str(),
              mCount - mLogged, mFirst.c_str());
    mLogged = mCount;
}

}  // namespace Core
}  // namespace Orvanta
