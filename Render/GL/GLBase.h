// The base of every object that owns GL resources.
#pragma once

namespace Orvanta {
namespace Core {

class GLBase {
public:
    virtual ~GLBase();

    // Version code of the current context's GL_VERSION string: 1..5 for
    // OpenGL ES 1.x, 2.x, 3.0, 3.1 and 3.2 (or a later ES), 20..33 for
    // desktop 1.0..4.1, 34 for any other desktop version, 0 without a string.
    static int getOpenGLVersion();
};

}  // namespace Core
}  // namespace Orvanta
