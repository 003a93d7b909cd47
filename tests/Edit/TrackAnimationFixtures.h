// Track animation packages written from code: "/size", "trackanim"
// settings and the baked "transform" frames over an empty main composition.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/PackageFixtures.h"

namespace EditFixtures {

// One baked frame in the authoring composition's pixels.
struct BakedFrame {
    float ax = 0, ay = 0;
    float px = 0, py = 0;
    float sx = 1, sy = 1;
    float r = 0;
    float t = 1;
};

struct TrackAnimationSpec {
    int width = 64;
    int height = 64;
    // Written as "/trackanim/asset_size" when both are 0 or more.
    int assetWidth = -1;
    int assetHeight = -1;
    int fps = 25;
    // Length of the template in frames: the resource's duration.
    int frames = 50;
    // Written as "index" when 0 or more.
    int index = -1;
    int follow = -1;
    int extend = -1;
    std::vector<BakedFrame> values;
};

inline std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

inline std::string frameJson(const BakedFrame& f) {
    return "{\"a\":[" + number(f.ax) + "," + number(f.ay) + ",0],\"p\":[" + number(f.px) + "," +
           number(f.py) + ",0],\"s\":[" + number(f.sx) + "," + number(f.sy) + ",1],\"r\":" + number(f.r) +
           ",\"t\":" + number(f.t) + "}";
}

inline std::string trackAnimationPackage(const TestUtil::TempDir& dir, const std::string& name,
                                         const TrackAnimationSpec& spec) {
    TestUtil::PackageSpec package;
    package.moduleType = 5;
    package.width = spec.width > 0 ? spec.width : 64;
    package.height = spec.height > 0 ? spec.height : 64;
    package.fps = spec.fps;
    package.frames = spec.frames;
    std::string trackanim;
    auto add = [&trackanim](const std::string& member) {
        trackanim += (trackanim.empty() ? "" : ",") + member;
    };
    if (spec.assetWidth >= 0 && spec.assetHeight >= 0) {
        add("\"asset_size\":[" + std::to_string(spec.assetWidth) + "," + std::to_string(spec.assetHeight) +
            "]");
    }
    if (spec.follow >= 0) {
        add("\"follow_type\":" + std::to_string(spec.follow));
    }
    if (spec.extend >= 0) {
        add("\"time_extend\":" + std::to_string(spec.extend));
    }
    std::string values;
    for (const BakedFrame& f : spec.values) {
        values += (values.empty() ? "" : ",") + frameJson(f);
    }
    std::string transform = "\"value\":[" + values + "]";
    if (spec.index >= 0) {
        transform = "\"index\":" + std::to_string(spec.index) + "," + transform;
    }
    package.extra = ",\"size\":[" + std::to_string(spec.width) + "," + std::to_string(spec.height) +
                    "],\"trackanim\":{" + trackanim + "},\"transform\":{" + transform + "}";
    return TestUtil::writePackage(dir, name, package);
}

}  // namespace EditFixtures
