#include "Text/FontData.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace Orvanta {
namespace Core {

// One FreeType library per file: faces of different files never share
// library state, and creating or releasing the faces of one file is
// serialised by its mutex.
struct FontData::Shared {
    std::string path;
    std::vector<unsigned char> bytes;
    FT_Library library = nullptr;
    uint32_t faceCount = 0;
    std::mutex lock;

    ~Shared() {
        if (library) {
            FT_Done_FreeType(library);
        }
    }
};

namespace {

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    bool ok = true;
    unsigned char buffer[65536];
    for (;;) {
        size_t n = fread(buffer, 1, sizeof(buffer), file);
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof(buffer)) {
            ok = ferror(file) == 0;
            break;
        }
    }
    fclose(file);
    return ok;
}

}  // namespace

uint32_t FontData::createFromFile(const std::string& path) {
    mShared.reset();
    auto shared = std::make_shared<Shared>();
    shared->path = path;
    // A folder opens but does not read.
    if (!readWholeFile(path, shared->bytes)) {
        return FT_Err_Cannot_Open_Resource;
    }
    FT_Error error = FT_Init_FreeType(&shared->library);
    if (error) {
        shared->library = nullptr;
        return static_cast<uint32_t>(error);
    }
    FT_Face face = nullptr;
    error = FT_New_Memory_Face(shared->library, shared->bytes.data(),
                               static_cast<FT_Long>(shared->bytes.size()), 0, &face);
    if (error) {
        return static_cast<uint32_t>(error);
    }
    // Only TrueType and OpenType data (single fonts and collections).
    bool sfnt = FT_IS_SFNT(face);
    shared->faceCount = face->num_faces > 0 ? static_cast<uint32_t>(face->num_faces) : 0;
    FT_Done_Face(face);
    if (!sfnt || shared->faceCount == 0) {
        return FT_Err_Unknown_File_Format;
    }
    mShared = shared;
    return 0;
}

uint32_t FontData::faceCount() const {
    return mShared ? mShared->faceCount : 0;
}

const std::string& FontData::path() const {
    static const std::string kEmpty;
    return mShared ? mShared->path : kEmpty;
}

uint32_t FontData::openFace(uint32_t index, FT_Face* face) const {
    *face = nullptr;
    if (!mShared) {
        return FT_Err_Invalid_Handle;
    }
    if (index >= mShared->faceCount) {
        return FT_Err_Invalid_Argument;
    }
    std::lock_guard<std::mutex> guard(mShared->lock);
    FT_Error error =
        FT_New_Memory_Face(mShared->library, mShared->bytes.data(),
                           static_cast<FT_Long>(mShared->bytes.size()), static_cast<FT_Long>(index), face);
    if (error) {
        *face = nullptr;
    }
    return static_cast<uint32_t>(error);
}

void FontData::closeFace(FT_Face face) const {
    if (!face || !mShared) {
        return;
    }
    std::lock_guard<std::mutex> guard(mShared->lock);
    FT_Done_Face(face);
}

hb_blob_t* FontData::createBlob() const {
    if (!mShared) {
        return hb_blob_get_empty();
    }
    auto* keep = new std::shared_ptr<Shared>(mShared);
    hb_destroy_func_t release = [](void* userData) {
        delete static_cast<std::shared_ptr<Shared>*>(userData);
    };
    return hb_blob_create(reinterpret_cast<const char*>(mShared->bytes.data()),
                          static_cast<unsigned int>(mShared->bytes.size()), HB_MEMORY_MODE_READONLY, keep,
                          release);
}

}  // namespace Core
}  // namespace Orvanta
