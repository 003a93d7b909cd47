/*
 * Holds a user's replacement values and raises a change bit in each setter, so that the consumer
 * can tell a value set to zero or empty from one that was not set. reset() clears values and bits
 * together. Equality covers both, which lets a caller detect that a new record asks for something
 * else.
 */
#include "Text/TextDataCommon.h"

#include <cmath>

#include "Base/StringUtil.h"

namespace Orvanta {
namespace Core {

UserTextData::UserTextData() : mFillColor(0u), mStrokeColor(0u) {}

void UserTextData::setContent(const std::string& content) {
    mContent = StringUtil::formatNewLine(content);
    mChangeFlags |= kContent;
}

void UserTextData::setFontFile(const std::string& file) {
    mFontFile = file;
    mChangeFlags |= kFontFile;
}

void UserTextData::setFillColor(const Color& color) {
    mFillColor = color;
    mChangeFlags |= kFillColor;
}

void UserTextData::setStrokeColor(const Color& color) {
    mStrokeColor = color;
    mChangeFlags |= kStrokeColor;
}

void UserTextData::setStrokeWidth(float width) {
    mStrokeWidth = width;
    mChangeFlags |= kStrokeWidth;
}

void UserTextData::setStrokeOverFill(bool over) {
    mStrokeOverFill = over;
    mChangeFlags |= kStrokeOverFill;
}

void UserTextData::setFontSize(int size) {
    mFontSize = size;
    mChangeFlags |= kFontSize;
}

void UserTextData::setAdapt(int adapt) {
    mAdapt = adapt;
    mChangeFlags |= kAdapt;
}

void UserTextData::reset() {
    mContent.clear();
    mFontFile.clear();
    mFillColor.setNil();
    mStrokeColor.setNil();
    mFontSize = 0;
    mStrokeWidth = 0;
    mChangeFlags = 0;
    mStrokeOverFill = false;
    mAdapt = -1;
}

// A record whose font size was set to 0 differs from a new one although both hold 0: the bits are
// 0x10 and 0.
bool UserTextData::operator==(const UserTextData& other) const {
    return mChangeFlags == other.mChangeFlags && mContent == other.mContent && mFontSize == other.mFontSize &&
           mFontFile == other.mFontFile && mFillColor == other.mFillColor &&
           mStrokeColor == other.mStrokeColor && std::fabs(mStrokeWidth - other.mStrokeWidth) <= 1e-6f &&
           mStrokeOverFill == other.mStrokeOverFill && mAdapt == other.mAdapt;
}

}  // namespace Core
}  // namespace Orvanta
