/*
 * Turns a short chain of calls into the JSON text of a dynamic template and supplies images and a
 * video to fill it. The builder methods just record blocks and raw fragments in call order; json()
 * then writes everything out and can be called repeatedly, since it changes nothing. Raw fragments
 * are pasted in unchecked, so a malformed one spoils the whole text. The media are made by ffmpeg
 * on first request in one shared temporary directory, and later requests get the same path.
 */
#include "DynamicFixtures.h"

#include <map>

#include "support/TestUtil.h"

namespace ManagerTest {

namespace {

// Nothing is escaped, so the text must not contain quotes or backslashes.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An empty list gives an empty string, which makes "[]" in the caller and keeps the JSON valid.
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? "," : "") + items[i];
    }
    return out;
}

TestUtil::TempDir& mediaDir() {
    // The directory is created at the first request and lives until the process ends, so returned
    // paths stay usable across tests.
    static TestUtil::TempDir dir("orvanta-dynamic-media");
    return dir;
}

}  // namespace

DynamicTemplate& DynamicTemplate::entrance(const std::string& name, int slots, int frames) {
    // The values fill Block in the order of its fields. The frame count appears twice because here
    // the slot's source lasts as long as the block.
    mBlocks.push_back({"entrance", name, slots, frames, frames, ""});
    return *this;
}

DynamicTemplate& DynamicTemplate::exit(const std::string& name, int slots, int frames) {
    mBlocks.push_back({"exit", name, slots, frames, frames, ""});
    return *this;
}

DynamicTemplate& DynamicTemplate::segment(const std::string& name, int slots, int frames, int sourceFrames) {
    mBlocks.push_back({"segments", name, slots, frames, sourceFrames, ""});
    return *this;
}

DynamicTemplate& DynamicTemplate::background(const std::string& name, int frames) {
    // Zero slots makes json() write one solid layer in place of slots.
    mBlocks.push_back({"background", name, 0, frames, frames, ""});
    return *this;
}

DynamicTemplate& DynamicTemplate::foreground(const std::string& name, int frames) {
    mBlocks.push_back({"foreground", name, 0, frames, frames, ""});
    return *this;
}

DynamicTemplate& DynamicTemplate::extra(const std::string& member) {
    mExtra.push_back(member);
    return *this;
}

DynamicTemplate& DynamicTemplate::layers(const std::string& block, const std::string& json) {
    // The block must have been added before; an unknown name changes nothing. The leading comma is
    // valid because json() writes at least one layer ahead of this text, a slot or the solid one.
    for (Block& entry : mBlocks) {
        if (entry.name == block) {
            entry.extraLayers += "," + json;
        }
    }
    return *this;
}

DynamicTemplate& DynamicTemplate::sourceLayers(const std::string& json) {
    // A second call replaces the first, unlike extra(), which collects. The same holds for
    // assets().
    mSourceLayers = json;
    return *this;
}

DynamicTemplate& DynamicTemplate::assets(const std::string& json) {
    mAssets = json;
    return *this;
}

std::string DynamicTemplate::json() const {
    const std::string size = "[" + std::to_string(mWidth) + "," + std::to_string(mHeight) + "]";
    std::vector<std::string> sources;
    std::vector<std::string> segments;
    std::vector<std::string> assets = {R"({"key":"media","type":1,"name":"placeholder.png","ui":{}})",
                                       R"({"key":"solid","type":4,"name":"#FF102030","size":)" + size + "}"};
    std::vector<std::string> members = {R"("version":"2.0.0","type":2,"fps":25)", "\"size\":" + size};
    for (const Block& block : mBlocks) {
        std::vector<std::string> layers;
        if (block.slots == 0) {
            layers.push_back(R"({"type":1,"source":"solid","range":[0,0,)" + std::to_string(block.frames) +
                             "]}");
        }
        // A slot is a chain of names. For block "A" and k = 0, layer "A_slot0" refers to asset
        // "A_key0", which names composition "A_src0", whose layer shows "media". The ui_key counts
        // from one, so this slot is "dimg1".
        for (int k = 0; k < block.slots; ++k) {
            const std::string source = block.name + "_src" + std::to_string(k);
            const std::string key = block.name + "_key" + std::to_string(k);
            const std::string frames = std::to_string(block.sourceFrames);
            const std::string slotLayers =
                mSourceLayers.empty()
                    ? "{\"type\":1,\"ui_key\":\"_dynamic_img_\",\"source\":\"media\",\"range\":[0,0," +
                          frames + "]}"
                    : mSourceLayers;
            sources.push_back("{\"name\":" + quoted(source) + ",\"size\":" + size +
                              ",\"duration\":" + frames + ",\"layers\":[" + slotLayers + "]}");
            assets.push_back("{\"key\":" + quoted(key) + ",\"type\":3,\"name\":" + quoted(source) + "}");
            layers.push_back("{\"type\":1,\"uuid\":" + quoted(block.name + "_slot" + std::to_string(k)) +
                             ",\"ui_key\":" + quoted("dimg" + std::to_string(k + 1)) + ",\"source\":" +
                             quoted(key) + ",\"range\":[0,0," + std::to_string(block.frames) + "]}");
        }
        const std::string comp = "{\"name\":" + quoted(block.name) + ",\"size\":" + size +
                                 ",\"duration\":" + std::to_string(block.frames) + ",\"layers\":[" +
                                 join(layers) + block.extraLayers + "]}";
        // Segments are gathered in an array, the other roles become members of the root, so using
        // such a role twice would write its member twice.
        if (block.role == "segments") {
            segments.push_back(comp);
        } else {
            members.push_back(quoted(block.role) + ":" + comp);
        }
    }
    members.push_back("\"sources\":[" + join(sources) + "]");
    members.push_back("\"segments\":[" + join(segments) + "]");
    // An empty entry would leave a stray comma in the list.
    if (!mAssets.empty()) {
        assets.push_back(mAssets);
    }
    members.push_back("\"assets\":[" + join(assets) + "]");
    members.insert(members.end(), mExtra.begin(), mExtra.end());
    return "{" + join(members) + "}";
}

const std::string& testImage(int width, int height) {
    // References into a std::map survive later insertions, so the returned path stays valid when
    // more sizes are made.
    static std::map<std::pair<int, int>, std::string> made;
    auto found = made.find({width, height});
    if (found != made.end()) {
        return found->second;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string file = mediaDir().file("image" + size + ".png");
    TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1", "-frames:v", "1", file});
    return made[{width, height}] = file;
}

const std::string& tenSecondVideo() {
    // The lambda runs once, at the first call, and the static keeps its result. Both sides of the
    // 32 x 24 picture are even, as yuv420p needs.
    static const std::string file = [] {
        const std::string path = mediaDir().file("ten.mp4");
        TestUtil::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=10", "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
        return path;
    }();
    return file;
}

// Only the path is set; the other members keep their defaults.
std::vector<Orvanta::Core::DnReplaceableAssetInfo> filesOf(const std::vector<std::string>& paths) {
    std::vector<Orvanta::Core::DnReplaceableAssetInfo> files;
    for (const std::string& path : paths) {
        Orvanta::Core::DnReplaceableAssetInfo info;
        info.path = path;
        files.push_back(info);
    }
    return files;
}

}  // namespace ManagerTest
