/*
 * Scales lengths, points and transforms by a percent ratio, caches media metadata per file path,
 * and keeps a font registry shared by the whole process. The font loaders all end in loadFontFile,
 * which collects the names of a file's faces and then enters them with the position of the file's
 * path; the lookups go from a name to that position and back to the path. The path list and the
 * two name maps therefore form one unit and change together under gFontLock. The metadata cache is
 * a plain member of each settings object and is used here without a lock.
 */
#include "Manager/RenderSettings.h"

#include <cmath>

#include "Base/FileManager.h"
#include "Base/ProcessUtil.h"
#include "Base/Shape.h"
#include "Log/corelog.h"
#include "Media/GifSourceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "Text/FontData.h"
#include "Text/FontFace.h"
#include "Composition/TransformManager.h"

namespace Orvanta {
namespace Core {

std::mutex* RenderSettings::mForkLocker = new std::mutex();
std::vector<std::string> RenderSettings::mFontFilePaths;
std::map<std::string, int> RenderSettings::mFontFilePostScriptMap;
// Family name, then style name, to file index. The inner map sorts by style name, which decides
// the fallback style in findFontByFontName.
std::map<std::string, std::map<std::string, int>> RenderSettings::mFontFileFamilyMap;
std::string RenderSettings::mDefaultFont;

namespace {

// Guards the font registry: hosts load and look fonts up from their own
// threads. Held only around the containers, never while a file is read or
// a message is logged.
std::mutex gFontLock;

// Holds copies of a face's names, so that registration can run after the FontFace objects of the
// reading loop are gone.
struct FaceNames {
    std::string family;
    std::string style;
    std::string postScript;
};

}  // namespace

int RenderSettings::convertByResolutionRatio(int value) const {
    if (mResolutionRatio == 100) {
        return value;
    }
    // The product in 64 bits so that large values cannot overflow.
    long long product = static_cast<long long>(value) * mResolutionRatio;
    float scaled = static_cast<float>(product) / 100.0f;
    float nearest = roundf(scaled);
    // At 50 %, 101 becomes 50.5, which is 0.5 away from 51 and so falls through to the floor,
    // giving 50. The tolerance only absorbs float error around whole results.
    if (std::fabs(static_cast<double>(scaled) - static_cast<double>(nearest)) < 0.001) {
        return static_cast<int>(nearest);
    }
    // The floor goes towards minus infinity, so -101 at 50 % becomes -50.5 and returns -51, not
    // -50.
    return static_cast<int>(floorf(scaled));
}

float RenderSettings::convertByResolutionRatio(float value) const {
    return value * static_cast<float>(mResolutionRatio) / 100.0f;
}

Vec2 RenderSettings::convertByResolutionRatio(const Vec2& value) const {
    return value * static_cast<float>(mResolutionRatio) / 100.0f;
}

Vec2i RenderSettings::convertByResolutionRatio(const Vec2i& value) const {
    return value * (static_cast<float>(mResolutionRatio) / 100.0f);
}

Affine RenderSettings::convertByResolutionRatio(const Affine& value) const {
    Affine result(value);
    if (mResolutionRatio != 100) {
        float scale = static_cast<float>(mResolutionRatio) / 100.0f;
        // Only the translation depends on the ratio. The linear part stays, because the points it
        // is applied to are scaled themselves: A(s*p) + s*t equals s*(A*p + t).
        result.tx *= scale;
        result.ty *= scale;
    }
    return result;
}

Shape* RenderSettings::convertByResolutionRatio(Shape* shape) const {
    if (shape && mResolutionRatio != 100) {
        float scale = static_cast<float>(mResolutionRatio) / 100.0f;
        shape->scale(scale, scale);
    }
    return shape;
}

Mat4 RenderSettings::convertByResolutionRatio(const Mat4& m, float width, float height, bool ae) const {
    if (mResolutionRatio == 100) {
        return m;
    }
    const float s = static_cast<float>(mResolutionRatio) / 100.0f;
    if (ae) {
        // Elements 12 to 14 hold the translation; rotation and scale in the other elements carry
        // over untouched.
        Mat4 result = m;
        result.m[12] *= s;
        result.m[13] *= s;
        result.m[14] *= s;
        return result;
    }
    // The way in uses the unscaled size and the way back the scaled one, since each conversion
    // must match the frame its matrix lives in. At 50 %, a 1080 x 1920 frame goes back as 540 x
    // 960.
    Mat4 result = TransformManager::ConvertCoordinateFrom3DTo2D(m, width, height);
    result.m[12] *= s;
    result.m[13] *= s;
    result.m[14] *= s;
    return TransformManager::ConvertCoordinateFrom2DTo3D(result, convertByResolutionRatio(width),
                                                         convertByResolutionRatio(height));
}

VideoSourceMetadata* RenderSettings::findMetadataByName(const std::string& path) {
    auto it = mMetadataCache.find(path);
    return it == mMetadataCache.end() ? nullptr : &it->second;
}

void RenderSettings::addVideoSourceMetadata(const std::string& path, VideoSourceMetadata metadata) {
    // Assignment overwrites an existing record in place, so pointers handed out earlier for this
    // path now show the new metadata.
    mMetadataCache[path] = metadata;
}

void RenderSettings::removeVideoSourceMetadata(const std::string& path) {
    mMetadataCache.erase(path);
}

void RenderSettings::clearVideoSourceMetadata() {
    mMetadataCache.clear();
}

VideoSourceMetadata* RenderSettings::findVideoMetaData(const std::string& path) {
    auto it = mMetadataCache.find(path);
    if (it != mMetadataCache.end()) {
        return &it->second;
    }
    // Videos and GIFs share one map, so whichever finder sees a path first decides the record that
    // both return from then on.
    return &mMetadataCache.emplace(path, VideoSourceProvider::probe(path)).first->second;
}

VideoSourceMetadata* RenderSettings::findGifMetaData(const std::string& path) {
    auto it = mMetadataCache.find(path);
    if (it != mMetadataCache.end()) {
        return &it->second;
    }
    VideoSourceMetadata metadata;
    {
        GifSourceProvider probe(path, true);
        metadata = probe.getMetadata();
    }
    return &mMetadataCache.emplace(path, metadata).first->second;
}

bool RenderSettings::loadFontFile(const std::string& path) {
    FontData data;
    if (data.createFromFile(path) != 0) {
        DNLogWarn("RenderSettings: Failed to load font:%s", path.c_str());
        return false;
    }
    // The file is read before the registry is locked.
    std::vector<FaceNames> faces;
    // A face that cannot be used is logged and skipped; the other faces of the file still
    // register.
    for (uint32_t i = 0; i < data.faceCount(); ++i) {
        FontFace face;
        if (face.createFromData(data, i) != 0 || !face.isUsable()) {
            DNLogWarn("RenderSettings: Failed to load a font-face:%s,%s", path.c_str(),
                      face.subfamilyName().c_str());
            continue;
        }
        if (face.familyName().empty()) {
            DNLogInfo("RenderSettings: There is a font without family name");
        }
        faces.push_back({face.familyName(), face.subfamilyName(), face.postScriptName()});
    }

    std::lock_guard<std::mutex> guard(gFontLock);
    // The position the path will get if it is appended below. It has to be read under the same
    // lock as the append, or two threads could claim the same index.
    const int index = static_cast<int>(mFontFilePaths.size());
    bool registered = false;
    for (const FaceNames& face : faces) {
        // emplace leaves an existing name alone, so a later file cannot take over a name that an
        // earlier one brought.
        if (!face.postScript.empty() && mFontFilePostScriptMap.emplace(face.postScript, index).second) {
            registered = true;
        }
        if (face.family.empty()) {
            continue;
        }
        if (mFontFileFamilyMap[face.family].emplace(face.style, index).second) {
            registered = true;
        }
    }
    // The path is appended only when some map entry refers to it. With three paths registered, a
    // file that brings a new name becomes index 3; a file that brings none leaves index 3 free for
    // the next one.
    if (registered) {
        mFontFilePaths.push_back(path);
    }
    return registered;
}

void RenderSettings::loadFontFiles(std::vector<std::string> paths) {
    // The result of each load is ignored, so one bad file does not stop the rest. The order of the
    // list decides which file owns a name that several of them carry.
    for (const std::string& path : paths) {
        loadFontFile(path);
    }
}

void RenderSettings::loadFontFromFolder(const std::string& folder) {
    std::vector<std::string> paths;
    FileManager::listDir(folder, 3, paths);
    // Entries are not filtered by type here; whatever loadFontFile cannot open is logged and
    // passed over.
    loadFontFiles(paths);
}

void RenderSettings::loadSystemFont() {
    std::string output;
    // A fixed command: nothing from outside reaches its arguments.
    if (ProcessUtil::runProgram({"fc-list"}, &output) != 0) {
        DNLogError("Load system fonts failed!");
        return;
    }
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // The last line may lack a line break; it then runs to the end of the output, and start
        // moves past the end to finish the loop.
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // A line such as "/fonts/A.ttf: A:style=Bold" yields "/fonts/A.ttf". Without a colon, find
        // returns npos and the whole line is taken as the path.
        std::string path = line.substr(0, line.find(':'));
        if (path.empty()) {
            continue;
        }
        std::string suffix = FileManager::suffix(path);
        if (suffix == "dfont" || suffix == "pfb") {
            continue;
        }
        paths.push_back(path);
    }
    loadFontFiles(paths);
}

void RenderSettings::setDefaultFont(const std::string& path) {
    // loadFontFile takes gFontLock itself and the mutex is not recursive, so the guard may only
    // start after it has returned.
    if (loadFontFile(path)) {
        std::lock_guard<std::mutex> guard(gFontLock);
        mDefaultFont = path;
    }
}

std::string RenderSettings::getDefaultFont() {
    {
        std::lock_guard<std::mutex> guard(gFontLock);
        if (!mDefaultFont.empty()) {
            return mDefaultFont;
        }
        if (!mFontFilePaths.empty()) {
            return mFontFilePaths.front();
        }
    }
    DNLogWarn("RenderSettings: Font not set");
    return std::string();
}

int RenderSettings::getFontLength() {
    std::lock_guard<std::mutex> guard(gFontLock);
    // Counts registered files, not faces: a collection with four faces adds one.
    return static_cast<int>(mFontFilePaths.size());
}

std::string RenderSettings::findFontByFontName(const std::string& family, const std::string& style,
                                               const std::string& postScriptName) {
    std::unique_lock<std::mutex> guard(gFontLock);
    if (mFontFilePaths.empty()) {
        guard.unlock();
        DNLogWarn("RenderSettings: Font not set");
        return std::string();
    }
    if (family.empty()) {
        return std::string();
    }
    if (!postScriptName.empty()) {
        auto named = mFontFilePostScriptMap.find(postScriptName);
        if (named != mFontFilePostScriptMap.end()) {
            return mFontFilePaths[static_cast<size_t>(named->second)];
        }
    }
    auto styles = mFontFileFamilyMap.find(family);
    if (styles == mFontFileFamilyMap.end() || styles->second.empty()) {
        return std::string();
    }
    auto styled = styles->second.find(style);
    if (styled == styles->second.end()) {
        // An unknown or empty style falls back to the first in sort order: with "Bold" and
        // "Regular" registered, a request for "Light" gets "Bold".
        styled = styles->second.begin();
    }
    return mFontFilePaths[static_cast<size_t>(styled->second)];
}

std::string RenderSettings::findFontByFileName(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(gFontLock);
    for (const std::string& path : mFontFilePaths) {
        if (FileManager::getFileName(path, true) == fileName) {
            return path;
        }
    }
    return std::string();
}

void RenderSettings::clearFonts() {
    std::lock_guard<std::mutex> guard(gFontLock);
    // The maps store positions in the path list, so all three are emptied under one lock; a name
    // left behind would point past the end of the list.
    mFontFilePaths.clear();
    mFontFilePostScriptMap.clear();
    mFontFileFamilyMap.clear();
}

}  // namespace Core
}  // namespace Orvanta
