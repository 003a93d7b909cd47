#include "GL/GLBase.h"

#include <cstring>

#include "GL/Driver.h"

namespace Orvanta {
namespace Core {

GLBase::~GLBase() = default;

int GLBase::getOpenGLVersion() {
    OpenGLSuite* gl = Driver::GL();
    if (!gl->glGetString) {
        return 0;
    }
    const char* version = reinterpret_cast<const char*>(gl->glGetString(GL_VERSION));
    if (!version) {
        return 0;
    }
    if (strstr(version, "OpenGL ES")) {
        static const struct {
            const char* text;
            int code;
        } kES[] = {
            {"OpenGL ES 3.2", 5}, {"OpenGL ES 3.1", 4}, {"OpenGL ES 3.0", 3},
            {"OpenGL ES 2.", 2},  {"OpenGL ES 1.", 1},
        };
        for (const auto& entry : kES) {
            if (strstr(version, entry.text)) {
                return entry.code;
            }
        }
        return 5;
    }
    static const char* const kDesktop[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0",
                                           "2.1", "3.0", "3.1", "3.2", "3.3", "4.0", "4.1"};
    for (size_t i = 0; i < sizeof(kDesktop) / sizeof(kDesktop[0]); ++i) {
        if (strncmp(version, kDesktop[i], 3) == 0) {
            return 20 + static_cast<int>(i);
        }
    }
    return 34;
}

}  // namespace Core
}  // namespace Orvanta
