/*
 * Builds effect descriptions as JSON text: number, point, color and text each write one parameter
 * object with its own type code, and block joins such objects under the effect's name.
 */
#include "StylizeTestUtil.h"

#include <sstream>

namespace StylizeTest {

namespace {

// Nine significant digits are enough to bring a float back exactly. The value must be finite, as
// JSON has no infinity or NaN.
std::string num(double v) {
    std::ostringstream out;
    out.precision(9);
    out << v;
    return out.str();
}

std::string param(int index, int type, const std::string& value) {
    return "{\"param_index\": " + std::to_string(index) + ", \"type\": " + std::to_string(type) +
           ", \"frames\": 1, \"value\": " + value + "}";
}

}  // namespace

std::string number(int index, double value) {
    return param(index, 5, num(value));
}

std::string point(int index, double x, double y) {
    return param(index, 3, "[" + num(x) + ", " + num(y) + "]");
}

std::string color(int index, double r, double g, double b, double a) {
    return param(index, 6, "[" + num(r) + ", " + num(g) + ", " + num(b) + ", " + num(a) + "]");
}

// The value is not escaped, so quotes or backslashes in it would break the JSON.
std::string text(int index, const std::string& value) {
    return param(index, 9, "\"" + value + "\"");
}

std::string block(const std::string& name, const std::vector<std::string>& params) {
    std::string list;
    for (const std::string& p : params) {
        list += (list.empty() ? "" : ", ") + p;
    }
    return "{\"name\": \"" + name + "\", \"data\": [" + list + "]}";
}

}  // namespace StylizeTest
