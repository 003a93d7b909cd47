// Package folders written from code: a template "config.json" declaring a
// module type (4 animation, 2 filter), one main composition and the given
// assets and layers.
#pragma once

#include <string>

#include "support/TestUtil.h"

namespace TestUtil {

struct PackageSpec {
    int moduleType = 2;
    int width = 64;
    int height = 64;
    int fps = 25;
    int frames = 50;
    // JSON arrays of the template's assets and of its main composition's
    // layers.
    std::string assets = "[]";
    std::string layers = "[]";
    // Further members of the root object, each preceded by a comma.
    std::string extra;
    // The name of the main composition's element; "main" is the main name.
    std::string compName = "main";
};

// Writes dir/name/config.json and returns the folder.
std::string writePackage(const TempDir& dir, const std::string& name, const PackageSpec& spec);

// A solid asset of the colour ("#AARRGGBB") and size, and a layer showing
// an asset for frames, with an optional transform object.
std::string solidAsset(const std::string& key, const std::string& colour, int width, int height);
std::string assetLayer(const std::string& uuid, const std::string& key, int frames,
                       const std::string& transform = "");

// A filter package (module type 2) whose main composition is one solid of
// the colour over its whole size.
std::string solidFilterPackage(const TempDir& dir, const std::string& name, const std::string& colour,
                               int width = 64, int height = 64);

// A transition package (module type 1) of one second at 20 fps: the second
// placeholder ("two") under the first ("one"), whose opacity goes from 1
// down by 1/20 a frame (per-frame records in a data file).
std::string crossFadePackage(const TempDir& dir, const std::string& name, int width = 64, int height = 64);

}  // namespace TestUtil
