#include "Text/FontData.h"

#include <cstdlib>
#include <mutex>

#include "Base/FileManager.h"

namespace Orvanta {
namespace Core {

// One FreeType library per file: faces of different files never share
// library state, and creating or releasing the faces of one file is
// serialised by its mutex.
struct FontData::Shared {
    std::string path;
    char* bytes = nullptr;  // from FileManager::readFile
    size_t size = 0;
    FT_Library library = nullptr;
    uint32_t faceCount = 0;
    std::mutex lock;

    ~Shared() {
        if (library) {
            FT_Done_FreeType(library);
        }
        free(bytes);
    }
    const FT_Byte* data() const { return reinterpret_cast<const FT_Byte*>(bytes); }
};

uint32_t FontData::createFromFile(const std::string& path) {
    mShared.reset();
    auto shared = std::make_shared<Shared>();
    shared->path = path;
    // Regular files only: a folder, a FIFO or a device (/dev/zero) is
    // refused before it is opened, so reading never blocks or runs forever.
    if (!FileManager::readFile(path, &shared->bytes, &shared->size)) {
        return FT_Err_Cannot_Open_Resource;
    }
    FT_Error error = FT_Init_FreeType(&shared->library);
    if (error) {
        shared->library = nullptr;
        return static_cast<uint32_t>(error);
    }
    FT_Face face = nullptr;
    error = FT_New_Memory_Face(shared->library, shared->data(), static_cast<FT_Long>(shared->size), 0, &face);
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
        FT_New_Memory_Face(mShared->library, mShared->data(), static_cast<FT_Long>(mShared->size),
                           static_cast<FT_Long>(index), face);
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
    return hb_blob_create(mShared->bytes, static_cast<unsigned int>(mShared->size), HB_MEMORY_MODE_READONLY,
                          keep, release);
}

}  // namespace Core
}  // namespace Orvanta
