// Helpers of the cylinder and box tests: effect blocks of indexed
// parameters, the GLM forms of the camera and model, and projecting a
// point to an output pixel.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "Base/Mat4.h"

namespace EffectsTest {

// One parameter: index, stream type and its JSON value.
struct Param {
    int index;
    int type;
    std::string value;
};
Param number(int index, double value);
Param layerId(int index, const std::string& id);
// {"name": name, "data": [parameters]}.
std::string generalBlock(const std::string& name, const std::vector<Param>& params);

glm::mat4 toGlm(const Orvanta::Core::Mat4& m);
// translate(position) * mat4_cast(qx * qy * qz) * scale(scale), angles in degrees.
glm::mat4 glmModel(const glm::vec3& position, const glm::vec3& degrees, const glm::vec3& scale);
// The camera without a comp camera: perspective of the film height at the
// default focal length of the width, looking down -z from (0, 0, focal).
glm::mat4 glmDefaultViewProjection(int width, int height);
// The largest difference relative to max(1, |expected|).
double relativeDifference(const Orvanta::Core::Mat4& got, const glm::mat4& expected);
// The output pixel (column, row from the top) of a point.
std::pair<int, int> projectToPixel(const glm::mat4& mvp, const glm::vec3& point, int width, int height);

}  // namespace EffectsTest
