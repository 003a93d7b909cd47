/*
 * Picks the corner a directional wipe starts from and the two frame diagonals, and sends them to a
 * shader as uniforms. Both write overloads lead to compute, which reduces the angle if asked,
 * finds its quarter and looks the corner up in a table. The three free functions fix the
 * orientation for their callers and pass no second corner name. Nothing is kept between calls.
 */
#include "Effects/Transition/WipeCorner.h"

#include <cmath>

#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// b is where the foot of the perpendicular lies along P0 to P1. It is not clamped, so the foot may
// lie outside the segment. P0 and P1 must differ, or dot(v, v) is zero.
const char* const WipeCorner::kPointToLineLength =
    "highp float pointToLineLength(highp vec2 P, highp vec2 P0, highp vec2 P1) {\n"
    "    highp vec2 v = P1 - P0;\n"
    "    highp vec2 u = P - P0;\n"
    "    highp float b = dot(u, v) / dot(v, v);\n"
    "    highp vec2 foot = P0 + b * v;\n"
    "    return distance(P, foot);\n"
    "}\n";

// fmod keeps the sign of its first argument, so -90 stays -90 and the added turn makes it 270.
float WipeCorner::normalise(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) {
        r += 360.0f;
    }
    return r;
}

// Without reduction, -90 or 450 gives -1. NaN fails both comparisons in each round and ends there
// too.
int WipeCorner::quarter(float degrees) {
    for (int q = 0; q < 4; ++q) {
        if (degrees >= 90.0f * static_cast<float>(q) && degrees < 90.0f * static_cast<float>(q + 1)) {
            return q;
        }
    }
    return -1;
}

WipeCorner::Result WipeCorner::compute(float degrees, const Vec2& size, Orientation orientation, bool normalised) {
    Result result;
    const int q = quarter(normalised ? normalise(degrees) : degrees);
    if (q < 0) {
        return result;
    }
    const float w = size.x;
    const float h = size.y;
    const Vec2 origin(0, 0);
    const Vec2 right(w, 0);
    const Vec2 far(w, h);
    const Vec2 top(0, h);
    // Rows follow the values of Orientation and columns the quarter, so a new orientation needs
    // its own row here.
    static const int kTables[3][4] = {
        // Indices into {origin, right, far, top}.
        {0, 1, 2, 3},
        {3, 2, 1, 0},
        {3, 0, 1, 2},
    };
    const Vec2 corners[4] = {origin, right, far, top};
    // With kFromTopTurningRight, 270 degrees is quarter 3 and gives index 0, the origin.
    const int index = kTables[orientation][q];
    result.valid = true;
    result.start = corners[index];
    const Vec4 main(0, 0, w, h);
    // Each diagonal holds its two end points, one in xy and one in zw.
    const Vec4 cross(w, 0, 0, h);
    // The origin and the far corner lie on the main diagonal.
    const bool onMain = index == 0 || index == 2;
    result.corner = onMain ? main : cross;
    result.corner2 = onMain ? cross : main;
    return result;
}

void WipeCorner::write(GLShader* shader, float degrees, const Vec2& size, Orientation orientation, bool normalised,
                       const std::string& startName, const std::string& cornerName, const std::string& corner2Name) {
    if (!shader) {
        return;
    }
    const Result corners = compute(degrees, size, orientation, normalised);
    if (!corners.valid) {
        return;
    }
    shader->setUniform2f(startName, corners.start);
    shader->setUniform4f(cornerName, corners.corner);
    if (!corner2Name.empty()) {
        shader->setUniform4f(corner2Name, corners.corner2);
    }
}

void WipeCorner::write(GLShader* shader, float degrees, const Vec2i& size, Orientation orientation,
                       const std::string& startName, const std::string& cornerName, const std::string& corner2Name) {
    write(shader, degrees, Vec2(static_cast<float>(size.x), static_cast<float>(size.y)), orientation, true,
          startName, cornerName, corner2Name);
}

void CalculateLineTransitionCorner(GLShader* shader, float degrees, const Vec2i& size, const std::string& startName,
                                   const std::string& cornerName) {
    WipeCorner::write(shader, degrees, size, WipeCorner::kFromOrigin, startName, cornerName);
}

void CalculateCorner(GLShader* shader, float degrees, const Vec2i& size, const std::string& startName,
                     const std::string& cornerName) {
    WipeCorner::write(shader, degrees, size, WipeCorner::kFromTopTurningRight, startName, cornerName);
}

void CalculatePatternLineTransitionCorner(GLShader* shader, float degrees, const Vec2i& size,
                                          const std::string& startName, const std::string& cornerName) {
    WipeCorner::write(shader, degrees, size, WipeCorner::kFromOrigin, startName, cornerName);
}

}  // namespace Core
}  // namespace Orvanta
