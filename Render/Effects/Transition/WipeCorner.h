// The corner rule of the directional wipes: from the wipe angle and the
// frame size, the corner a wipe starts at and the frame diagonals the
// shaders measure their extent with. The angle is brought into [0, 360)
// (fmodf, then + 360 below 0); its quarter [0, 90), [90, 180), [180, 270)
// or [270, 360) picks the start corner from an orientation table. The
// diagonal through the start corner is written as (0, 0, w, h) or
// (w, 0, 0, h), the other diagonal likewise. An angle that falls in no
// quarter (NaN) writes nothing.
#pragma once

#include <string>

#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Base/Vec4.h"

namespace Orvanta {
namespace Core {

class GLShader;

class WipeCorner {
public:
    // Start corners of the four quarters.
    enum Orientation {
        // (0, 0), (w, 0), (w, h), (0, h)
        kFromOrigin = 0,
        // (0, h), (w, h), (w, 0), (0, 0)
        kFromTopTurningRight = 1,
        // (0, h), (0, 0), (w, 0), (w, h)
        kFromTopTurningLeft = 2,
    };

    struct Result {
        bool valid = false;
        Vec2 start;
        Vec4 corner;
        Vec4 corner2;
    };

    // The angle in [0, 360) as the rule reduces it (NaN stays NaN).
    static float normalise(float degrees);
    // The quarter 0..3 of an angle, -1 for none.
    static int quarter(float degrees);
    static Result compute(float degrees, const Vec2& size, Orientation orientation, bool normalised = true);

    // Writes the uniforms into the shader, whose program must be in use:
    // start point, corner and (when its name is not empty) second corner.
    // Nothing for a null shader or an angle in no quarter.
    static void write(GLShader* shader, float degrees, const Vec2& size, Orientation orientation,
                      bool normalised, const std::string& startName, const std::string& cornerName,
                      const std::string& corner2Name = std::string());

    // The same with an integer size and the angle reduced.
    static void write(GLShader* shader, float degrees, const Vec2i& size, Orientation orientation,
                      const std::string& startName, const std::string& cornerName,
                      const std::string& corner2Name = std::string());

    // GLSL: the distance of P from the infinite line through P0 and P1.
    static const char* const kPointToLineLength;
};

// The super mosaic's copy: from the origin.
void CalculateLineTransitionCorner(GLShader* shader, float degrees, const Vec2i& size, const std::string& startName,
                                   const std::string& cornerName);
// The venetian blinds' copy: from (0, h) turning through (w, h).
void CalculateCorner(GLShader* shader, float degrees, const Vec2i& size, const std::string& startName,
                     const std::string& cornerName);
// The super pattern's copy: from the origin; the angle is reduced like the
// others, so the corner stays in step with the pattern's angle uniform.
void CalculatePatternLineTransitionCorner(GLShader* shader, float degrees, const Vec2i& size,
                                          const std::string& startName, const std::string& cornerName);

}  // namespace Core
}  // namespace Orvanta
