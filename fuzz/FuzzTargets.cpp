/*
 * Drives the engine's readers of outside data with one input per call. Entries that need files
 * write the bytes under fixed names into one temporary folder shared by the whole process, then
 * build a Config, and mostly a RenderManager, context or codec, that reads them back. Each input
 * so replaces the one before, and two entries must not run at the same time in one process. The
 * layer entries add a layer to the manager first and load its JSON second. All entries return 0
 * whether or not the input was accepted; what counts is that the readers come back.
 */
#include "FuzzTargets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "GL/GLContext.h"
#include "Log/corelog.h"
#include "Manager/RenderContext.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "Template/ConfigUtils.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"
#include "QKDNEditManager.h"
#include "QKDNOptions.h"

using namespace Orvanta::Core;

namespace FuzzTargets {

namespace {

// A template folder of the process, with "assets/" and "datas/", removed
// at exit.
class Workspace {
public:
    Workspace() {
        // mkdtemp rewrites the X's in place, so the name must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/orvanta-fuzz-XXXXXX";
        if (mkdtemp(name)) {
            mFolder = name;
        }
        mkdir((mFolder + "/assets").c_str(), 0755);
        mkdir((mFolder + "/datas").c_str(), 0755);
    }
    ~Workspace() {
        // The overload with an error code reports a failed removal instead of throwing, which
        // inside a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    const std::string& folder() const { return mFolder; }
    std::string file(const std::string& name) const { return mFolder + "/" + name; }
    void write(const std::string& name, const uint8_t* data, size_t size) const {
        // "wb" truncates, so a short input leaves no tail of a longer one before it. An empty
        // input still makes an empty file, without data being read.
        FILE* out = std::fopen(file(name).c_str(), "wb");
        if (!out) {
            return;
        }
        if (size > 0) {
            std::fwrite(data, 1, size, out);
        }
        std::fclose(out);
    }

private:
    std::string mFolder;
};

Workspace& workspace() {
    // Built on the first call and destroyed at normal exit, which is what removes the folder.
    static Workspace space;
    return space;
}

std::string text(const uint8_t* data, size_t size) {
    // Takes the length explicitly: zero bytes inside the input are kept, and data needs no
    // terminator.
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A small normal template: the main composition the layers of the data
// targets live in.
const char* const kNormalTemplate = R"({"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [{"type": 4, "key": "bg", "name": "#FF000000", "size": [16, 16]},
             {"type": 1, "key": "img", "name": "a.png", "ui_key": "slot", "ui": {}}],
  "comps": [{"name": "Main", "size": [32, 24], "duration": 25, "layers": []}]})";

// A small dynamic template for the replace json's planning.
const char* const kDynamicTemplate = R"({"version": "2.0.0", "type": 2, "fps": 25, "size": [32, 24],
  "assets": [{"type": 1, "key": "f", "name": "a.png", "ui_key": "f", "ui": {}},
             {"type": 3, "key": "s", "name": "S"}],
  "sources": [{"name": "S", "size": [32, 24], "duration": 25,
               "layers": [{"type": 1, "uuid": "f", "source": "f", "ui_key": "f", "range": [0, 25]}]}],
  "segments": [{"name": "G", "size": [32, 24], "duration": 50,
                "layers": [{"type": 1, "uuid": "g", "source": "s", "range": [0, 50]}]}]})";

VideoSourceMetadata noMetadata(const std::string&) {
    return VideoSourceMetadata();
}

// Loads a layer of the root from JSON text; nothing when it is no JSON.
void loadLayer(RenderLayer* layer, const std::string& json, Config* config) {
    rapidjson::Document doc;
    // The root must be an object. An array or a number parses too, but leaves the layer as it was.
    if (parseJsonDocument(doc, json) && doc.IsObject()) {
        layer->loadFromJson(doc, config);
    }
}

}  // namespace

void quiet() {
    setLoggerLevel(0);
}

void prepare() {
    (void)workspace();
}

int configFolder(const uint8_t* data, size_t size) {
    const Workspace& space = workspace();
    space.write("config.json", data, size);
    Config config(space.folder());
    // The same bytes take a second way in, as text and not through the file. The analysis runs
    // even when the Config above came out invalid; the render context below needs a valid one.
    ConfigUtils analysis(text(data, size), uint64_t(2));
    (void)analysis.getDuration();
    (void)analysis.getReplaceableAsset();
    if (config.mValid) {
        (void)config.duration();
        RenderContext context(&config, false, 0, -1);
        (void)context.durationFrame();
    }
    return 0;
}

int dataFile(const uint8_t* data, size_t size) {
    const Workspace& space = workspace();
    space.write("datas/d.json", data, size);
    Config config(kNormalTemplate, space.folder());
    // The manager is given the config's address, so the config is declared first and thereby
    // destroyed last.
    RenderManager manager(&config, false, 0, -1);
    auto* layer = new RenderAVLayer(&manager);
    manager.addLayer(layer, false, GroupLayers);
    // The one file is read in different roles: transform and remap here, focal table and transform
    // for the camera below. Most inputs fit one role at best and exercise the refusals of the
    // others.
    loadLayer(layer, R"({"transform": "d.json", "remap": "d.json", "range": [0, 25]})", &config);
    auto* camera = new RenderCameraLayer(&manager);
    manager.addLayer(camera, false, GroupLayers);
    loadLayer(camera, R"({"focal": "d.json", "transform": "d.json"})", &config);
    return 0;
}

int maskShape(const uint8_t* data, size_t size) {
    const Workspace& space = workspace();
    space.write("datas/m.json", data, size);
    Config config(kNormalTemplate, space.folder());
    RenderManager manager(&config, false, 0, -1);
    auto* fromFile = new RenderAVLayer(&manager);
    manager.addLayer(fromFile, false, GroupLayers);
    loadLayer(fromFile, R"({"mask": "m.json"})", &config);
    auto* inlined = new RenderAVLayer(&manager);
    manager.addLayer(inlined, false, GroupLayers);
    // The input is spliced in unquoted, so it may bring further members along: the bytes 1,
    // "range": [0, 1] give {"mask": 1, "range": [0, 1]}. An empty input gives {"mask": }, which is
    // no JSON, and the layer is not loaded.
    loadLayer(inlined, "{\"mask\": " + text(data, size) + "}", &config);
    return 0;
}

int packedFile(const uint8_t* data, size_t size) {
    const Workspace& space = workspace();
    space.write("datas/p.bin", data, size);
    const std::string path = space.file("datas/p.bin");
    FileCodec probed(FileCodec::getFileCodecVersion(path));
    probed.decodePack(path);
    // Both decoders are tried whatever version the probe above reported, so an input reaches them
    // without a matching header.
    for (FileCodecVersion version : {kFileCodecPack, kFileCodecAES}) {
        FileCodec codec(version);
        codec.decodePack(path);
    }
    // A packed "config.json".
    space.write("config.json", data, size);
    Config config(space.folder());
    return 0;
}

int replaceJson(const uint8_t* data, size_t size) {
    const std::string json = text(data, size);
    for (bool dynamic : {false, true}) {
        // Fresh for each pass, so the dynamic reading does not start with the records of the
        // normal one.
        std::vector<DnReplaceableAssetInfo> records;
        Config::readReplaceJson(json, dynamic, records);
    }
    Config normal(kNormalTemplate, workspace().folder());
    normal.setReplaceableConfig(json, false);
    ConfigUtils plan(kDynamicTemplate, json, false, noMetadata);
    (void)plan.getDuration();
    (void)plan.plan();
    return 0;
}

int editDocument(const uint8_t* data, size_t size) {
    // One GL context for every input, current on the calling thread.
    static GLContext* context = [] {
        // Runs once, and a null result is kept as well: after a failure each later call returns
        // early without another attempt. A context is current per thread, so later calls must come
        // from the thread that made the first.
        GLContext* made = GLContextGet(64, 64, nullptr);
        return made && GLContextMakeCurrent(made) ? made : nullptr;
    }();
    if (!context) {
        return 0;
    }
    QKEdit::QKDNEditManager edit(QKEdit::QKDNOptions(64, 48, 25), text(data, size), true, 0, -1);
    edit.setCurrentFrame(1);
    edit.draw();
    (void)edit.toJson();
    return 0;
}

const std::vector<Target>& targets() {
    // Filled by hand: a new entry has to be added here as well as in the header to be found by
    // name.
    static const std::vector<Target> all = {
        {"config_folder", configFolder}, {"data_file", dataFile},       {"mask_shape", maskShape},
        {"packed_file", packedFile},     {"replace_json", replaceJson}, {"edit_document", editDocument},
    };
    return all;
}

}  // namespace FuzzTargets
