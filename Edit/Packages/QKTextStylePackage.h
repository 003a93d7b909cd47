// A text style package folder (module type 7): fill and stroke colours,
// stroke width and stroke style read from "style".
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "Base/Color.h"
#include "Edit/Packages/QKConfigBasedPackage.h"

namespace QKEdit {

class QKTextStylePackage : public QKConfigBasedPackage {
public:
    static constexpr int kModuleType = 7;

    explicit QKTextStylePackage(const std::string& folder);

    bool isValid() const override;
    const Orvanta::Core::Color& getFillColor() const { return mFillColor; }
    const Orvanta::Core::Color& getStrokeColor() const { return mStrokeColor; }
    float getStrokeWidth() const { return mStrokeWidth; }
    // 0 the stroke over the fill, 1 the fill over the stroke.
    int getStrokeStyle() const { return mStrokeStyle; }
    // Reads "/style/fill", "/style/stroke", "/style/width" and
    // "/style/strokeOverFill"; members of another type are skipped.
    void loadFromJson(const rapidjson::Value& root);

private:
    Orvanta::Core::Color mFillColor;
    Orvanta::Core::Color mStrokeColor;
    float mStrokeWidth = 0.0f;
    int mStrokeStyle = 1;
};

}  // namespace QKEdit
