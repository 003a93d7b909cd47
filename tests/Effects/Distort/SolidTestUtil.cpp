/*
 * Writes effect parameters as JSON text and computes on the CPU where the effect should put its
 * points. Tests join the results of number and layerId into a block with generalBlock, create an
 * effect from it, and compare its matrices through relativeDifference or its pixels through
 * projectToPixel. The expected matrices are built with GLM alone, so they don't share code with
 * the matrices under test.
 */
#include "SolidTestUtil.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace EffectsTest {

// Ten digits keep fractions close and write 1e9 as 1000000000, without an exponent.
Param number(int index, double value) {
    std::ostringstream s;
    s.precision(10);
    s << value;
    return {index, 5, s.str()};
}

// The quotes belong to the value, because generalBlock pastes it in unchanged.
Param layerId(int index, const std::string& id) {
    return {index, 9, "\"" + id + "\""};
}

std::string generalBlock(const std::string& name, const std::vector<Param>& params) {
    std::string text = "{\"name\": \"" + name + "\", \"data\": [";
    for (size_t i = 0; i < params.size(); ++i) {
        text += (i ? ", " : "") + std::string("{\"param_index\": ") + std::to_string(params[i].index) +
                ", \"type\": " + std::to_string(params[i].type) +
                ", \"frames\": 1, \"value\": " + params[i].value + "}";
    }
    return text + "]}";
}

glm::mat4 toGlm(const Orvanta::Core::Mat4& m) {
    glm::mat4 out;
    for (int c = 0; c < 4; ++c) {
        const Orvanta::Core::Vec4 column = m.getColumn(c);
        out[c] = glm::vec4(column.x, column.y, column.z, column.w);
    }
    return out;
}

glm::mat4 glmModel(const glm::vec3& position, const glm::vec3& degrees, const glm::vec3& scale) {
    // The rightmost factor acts first: a point is scaled, turned about z, then y, then x, and
    // moved last.
    const glm::quat q = glm::angleAxis(glm::radians(degrees.x), glm::vec3(1, 0, 0)) *
                        glm::angleAxis(glm::radians(degrees.y), glm::vec3(0, 1, 0)) *
                        glm::angleAxis(glm::radians(degrees.z), glm::vec3(0, 0, 1));
    return glm::translate(glm::mat4(1), position) * glm::mat4_cast(q) * glm::scale(glm::mat4(1), scale);
}

glm::mat4 glmDefaultViewProjection(int width, int height) {
    // With the camera at this distance one unit in the plane z = 0 covers one pixel. A width of
    // 200 gives about 277.8.
    const double focal = width * 0.5 / std::tan(glm::radians(19.8));
    const float fovy = static_cast<float>(2 * std::atan(height * 0.5 / focal));
    const glm::mat4 projection =
        glm::perspective(fovy, static_cast<float>(width) / static_cast<float>(height), 1.0f, 200000.0f);
    return projection * glm::translate(glm::mat4(1), glm::vec3(0, 0, -static_cast<float>(focal)));
}

double relativeDifference(const Orvanta::Core::Mat4& got, const glm::mat4& expected) {
    const glm::mat4 g = toGlm(got);
    double worst = 0;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const double e = expected[c][r];
            // The floor of 1 keeps expected entries of 0 from dividing by zero; those are compared
            // by absolute difference.
            worst = std::max(worst, std::fabs(g[c][r] - e) / std::max(1.0, std::fabs(e)));
        }
    }
    return worst;
}

std::pair<int, int> projectToPixel(const glm::mat4& mvp, const glm::vec3& point, int width, int height) {
    const glm::vec4 clip = mvp * glm::vec4(point, 1);
    const double x = (clip.x / clip.w + 1) / 2 * width;
    const double yUp = (clip.y / clip.w + 1) / 2 * height;
    // Rows count from the top while clip space has y up, hence height - yUp. The result isn't
    // clamped to the image.
    return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(height - yUp))};
}

}  // namespace EffectsTest
