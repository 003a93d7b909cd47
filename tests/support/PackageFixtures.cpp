/*
 * Writes template folders for tests by joining pieces of JSON text. Small helpers return the text
 * of one asset or layer, callers gather these into a PackageSpec, and writePackage sets them into
 * the root object and saves it. Nothing is escaped or parsed on the way, so each piece must
 * already be valid JSON. The ready-made packages take the same path.
 */
#include "support/PackageFixtures.h"

#include <sys/stat.h>

namespace TestUtil {

std::string writePackage(const TempDir& dir, const std::string& name, const PackageSpec& spec) {
    const std::string folder = dir.file(name);
    // A folder of this name that already exists is used again and its config.json replaced.
    mkdir(folder.c_str(), 0755);
    // The uuid comes from the name, so packages with different names get different ids. The same
    // fps goes to the root and to the composition, which keeps the two equal.
    const std::string text = "{\"mod_type\":" + std::to_string(spec.moduleType) + ",\"uuid\":\"pkg-" + name +
                             "\",\"type\":1,\"fps\":" + std::to_string(spec.fps) +
                             ",\"main\":\"main\",\"assets\":" + spec.assets + ",\"comps\":[{\"name\":\"" +
                             spec.compName + "\",\"fps\":" + std::to_string(spec.fps) + ",\"size\":[" +
                             std::to_string(spec.width) + "," + std::to_string(spec.height) +
                             "],\"duration\":" + std::to_string(spec.frames) + ",\"layers\":" + spec.layers +
                             "}]" + spec.extra + "}";
    writeFile(folder + "/config.json", text);
    return folder;
}

std::string solidAsset(const std::string& key, const std::string& colour, int width, int height) {
    return "{\"type\":4,\"key\":\"" + key + "\",\"name\":\"" + colour + "\",\"size\":[" +
           std::to_string(width) + "," + std::to_string(height) + "]}";
}

std::string assetLayer(const std::string& uuid, const std::string& key, int frames,
                       const std::string& transform) {
    // The transform is inserted as it stands: a data file's name must bring its own quotes, as
    // crossFadePackage does, and an empty string leaves the member out.
    return "{\"type\":1,\"uuid\":\"" + uuid + "\",\"source\":\"" + key + "\",\"range\":[0," +
           std::to_string(frames) + "]" + (transform.empty() ? "" : ",\"transform\":" + transform) + "}";
}

std::string solidFilterPackage(const TempDir& dir, const std::string& name, const std::string& colour,
                               int width, int height) {
    PackageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.assets = "[" + solidAsset("solid", colour, width, height) + "]";
    spec.layers = "[" + assetLayer("fill", "solid", spec.frames) + "]";
    return writePackage(dir, name, spec);
}

std::string crossFadePackage(const TempDir& dir, const std::string& name, int width, int height) {
    PackageSpec spec;
    spec.moduleType = 1;
    spec.width = width;
    spec.height = height;
    spec.fps = 20;
    spec.frames = 20;
    std::string fade = "[";
    // One record a frame, with a comma before each but the first. Frame 0 gets 1.0 and frame 19
    // gets 1 - 19/20 = 0.05, so the fade stops short of 0.
    for (int i = 0; i < spec.frames; ++i) {
        fade += std::string(i ? "," : "") + "{\"t\":" + std::to_string(1.0 - i / 20.0) + "}";
    }
    fade += "]";
    spec.assets = "[" + solidAsset("one", "#FFFFFFFF", width, height) + "," +
                  solidAsset("two", "#FFFFFFFF", width, height) + "]";
    spec.layers = "[" + assetLayer("second", "two", spec.frames) + "," +
                  assetLayer("first", "one", spec.frames, "\"fade.json\"") + "]";
    // These values are asset keys and must match the ones given to solidAsset above.
    spec.extra = R"(,"transition":{"first":"one","second":"two"})";
    // The package comes first because it makes the folder that "datas" goes into.
    const std::string folder = writePackage(dir, name, spec);
    mkdir((folder + "/datas").c_str(), 0755);
    writeFile(folder + "/datas/fade.json", fade);
    return folder;
}

}  // namespace TestUtil
