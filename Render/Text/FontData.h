// The bytes of one font file (TrueType, OpenType or a collection of them),
// read once and shared by the faces and fonts made from it. Copies share
// the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace Orvanta {
namespace Core {

class FontData {
public:
    FontData() = default;

    // Reads the file. 0 on success, otherwise a FreeType error code: 1 the
    // file cannot be read, 2 it is a font but not TrueType or OpenType,
    // others from FreeType for data it cannot read. The object is then empty.
    uint32_t createFromFile(const std::string& path);
    void reset() { mShared.reset(); }

    bool isValid() const { return mShared != nullptr; }
    // Number of faces: 1 for a single font, more for a collection.
    uint32_t faceCount() const;
    const std::string& path() const;

    // A FreeType face over the data (closeFace releases it); 0 on success,
    // otherwise a FreeType error code and a null face.
    uint32_t openFace(uint32_t index, FT_Face* face) const;
    void closeFace(FT_Face face) const;
    // A HarfBuzz blob over the data; it keeps the data alive until it is
    // destroyed.
    hb_blob_t* createBlob() const;

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
};

}  // namespace Core
}  // namespace Orvanta
