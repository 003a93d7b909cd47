// One face of a font file: its names, design metrics and the problems
// found while opening it. The text builder and the font registry read
// family, style and PostScript names only through this class:
//   family      typographic family (name id 16), else family (1)
//   subfamily   typographic subfamily (17), else subfamily (2)
//   PostScript  FreeType's PostScript name of the face
// Names are taken from the Windows Unicode entries (US English first),
// else the Unicode platform, else Mac Roman English; "" when absent.
#pragma once

#include <cstdint>
#include <string>

#include "Common.h"
#include "Text/FontData.h"
#include "Text/FontMetrics.h"

namespace Orvanta {
namespace Core {

class FontFace {
public:
    // Bits of diagFlags(). A face with any of them set is not used.
    static constexpr uint32_t kDiagNoCharacterMap = 0x10;  // no cmap table

    FontFace() = default;
    ~FontFace();
    DN_DISALLOW_COPY(FontFace);

    // Opens the face at the index of the data; 0 on success, otherwise a
    // FreeType error code and the face stays empty.
    uint32_t createFromData(const FontData& data, uint32_t faceIndex);
    void reset();

    bool isValid() const { return mFace != nullptr; }
    bool isUsable() const { return mFace != nullptr && mDiagFlags == 0; }
    uint32_t diagFlags() const { return mDiagFlags; }

    const FontData& data() const { return mData; }
    uint32_t faceIndex() const { return mFaceIndex; }
    const std::string& familyName() const { return mFamilyName; }
    const std::string& subfamilyName() const { return mSubfamilyName; }
    const std::string& postScriptName() const { return mPostScriptName; }
    uint32_t glyphCount() const;
    const FontDesignMetrics& designMetrics() const { return mDesignMetrics; }

    // The FreeType face at no particular size; used by one thread at a time.
    FT_Face ftFace() const { return mFace; }

private:
    FontData mData;
    FT_Face mFace = nullptr;
    uint32_t mFaceIndex = 0;
    uint32_t mDiagFlags = 0;
    std::string mFamilyName;
    std::string mSubfamilyName;
    std::string mPostScriptName;
    FontDesignMetrics mDesignMetrics;
};

}  // namespace Core
}  // namespace Orvanta
