// Entry points that feed one input to one of the engine's readers of outside
// data. The fuzz targets call them from libFuzzer; the regression tests call
// them with the inputs kept under tests/data/fuzz/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FuzzTargets {

using Entry = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Entry run;
};

// "config.json" of a template folder: the configuration, the template
// analysis and the render context's loading of compositions and assets.
int configFolder(const uint8_t* data, size_t size);
// A data file named by layers: transform records, time remap, focal table.
int dataFile(const uint8_t* data, size_t size);
// Mask shapes, inline and from a data file.
int maskShape(const uint8_t* data, size_t size);
// A template file stored plain, as a scrambled pack or as an AES pack.
int packedFile(const uint8_t* data, size_t size);
// A host's replace json, against a normal and a dynamic template.
int replaceJson(const uint8_t* data, size_t size);

// An edit document: restored into an edit, one frame drawn (with a GL
// context of its own), saved again.
int editDocument(const uint8_t* data, size_t size);

// Every target by name.
const std::vector<Target>& targets();

// Turns logging off (the targets run millions of inputs).
void quiet();
// Makes the template folder the targets write into (otherwise made on
// first use); removed at exit.
void prepare();

}  // namespace FuzzTargets
