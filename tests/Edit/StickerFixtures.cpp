/*
 * Builds sticker folders by joining JSON text for assets and layers into a shared package spec and
 * handing that to the package writer. A layer finds its asset by key, so the source given to
 * rangedLayer must equal the key in the asset entry. Both builders return the folder path.
 */
#include "StickerFixtures.h"

#include <sys/stat.h>

#include "support/ImageUtil.h"
#include "support/PackageFixtures.h"

namespace EditFixtures {

namespace {

// The range holds a first frame and a count, not an end: [25,25] covers frames 25 to 49.
std::string rangedLayer(const std::string& uuid, const std::string& key, int from, int frames) {
    return "{\"type\":1,\"uuid\":\"" + uuid + "\",\"source\":\"" + key + "\",\"range\":[" + std::to_string(from) +
           "," + std::to_string(frames) + "]}";
}

TestUtil::PackageSpec stickerSpec() {
    TestUtil::PackageSpec spec;
    spec.moduleType = 66;
    spec.fps = 25;
    spec.frames = 50;
    return spec;
}

}  // namespace

std::string twoColourSticker(const TestUtil::TempDir& dir, const std::string& name, const std::string& first,
                             const std::string& second) {
    TestUtil::PackageSpec spec = stickerSpec();
    spec.assets = "[" + TestUtil::solidAsset("first", first, 64, 64) + "," +
                  TestUtil::solidAsset("second", second, 64, 64) + "]";
    spec.layers = "[" + rangedLayer("a", "first", 0, 25) + "," + rangedLayer("b", "second", 25, 25) + "]";
    return TestUtil::writePackage(dir, name, spec);
}

std::string imageStickerAsset() {
    return "{\"type\":1,\"key\":\"img\",\"name\":\"pic.png\",\"size\":[64,64],\"ui\":{\"type\":1}}";
}

std::string imageSticker(const TestUtil::TempDir& dir, const std::string& name) {
    TestUtil::PackageSpec spec = stickerSpec();
    spec.assets = "[" + imageStickerAsset() + "]";
    spec.layers = "[" + rangedLayer("pic", "img", 0, 50) + "]";
    // The folder has to be written first, because the assets directory and the picture go inside
    // it.
    const std::string folder = TestUtil::writePackage(dir, name, spec);
    mkdir((folder + "/assets").c_str(), 0755);
    TestUtil::makeImage(folder + "/assets/pic.png", "color=c=0x00FF00:s=64x64", "");
    return folder;
}

}  // namespace EditFixtures
