/*
 * Compiles and links a vertex and fragment pair on demand and feeds it uniforms, textures and
 * vertex arrays by name. useProgram starts the build, and only a successful link stores a program
 * name; the setters test that name, directly or through the location lookups, and do nothing while
 * it is 0. Locations found in GL are remembered in two maps, and the attribute map also carries
 * the indices requested before the link. Uniform setters write to whichever program is current, so
 * useProgram on the same object must come before them.
 */
#include "GL/GLShader.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "GL/Driver.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

static_assert(sizeof(Mat4) == 16 * sizeof(float) && std::is_standard_layout<Mat4>::value,
              "consecutive Mat4 objects are uploaded as one float array");

// The default precision matters most to the fragment stage, which has none for float in GLSL ES.
// The closing newline lets the source begin on its own line.
const char* const GLShader::kPrecisionHeader =
    "#ifndef GL_ES\n#define highp\n#define mediump\n#define lowp\n#else\nprecision highp float;\n#endif\n";

namespace {

constexpr int kInfoLogLimit = 512;

// Compiles one stage; 0 after logging the compiler's error.
GLuint compileStage(GLShader* owner, GLenum type, const std::string& source, const char* kind) {
    OpenGLSuite* gl = Driver::GL();
    GLuint shader = gl->glCreateShader(type);
    std::string text;
    // GLSL wants the version directive ahead of other code, so the header goes in after that line.
    // It is recognised only at the very start of the source. With "#version 300 es" the newline is
    // at index 15: characters 0 to 14 are copied, then a newline and the header, then the rest
    // from index 16. If there is no newline, end is the source size and the rest is empty.
    if (source.compare(0, 9, "#version ") == 0) {
        // The version line stays first.
        const size_t end = std::min(source.find('\n'), source.size());
        text = source.substr(0, end) + "\n" + GLShader::kPrecisionHeader +
               source.substr(std::min(end + 1, source.size()));
    } else {
        text = std::string(GLShader::kPrecisionHeader) + source;
    }
    // The null length array means the text is read up to its terminating zero. GL copies it during
    // the call, so text may go out of scope afterwards.
    const GLchar* pointer = text.c_str();
    gl->glShaderSource(shader, 1, &pointer, nullptr);
    gl->glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log belongs to the shader object and has to be read before the delete.
        owner->dumpShaderError(shader, kind);
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GLShader::GLShader(const std::string& vertexSource, const std::string& fragmentSource)
    : mVertexSource(vertexSource), mFragmentSource(fragmentSource) {}

// An object that was never built has nothing to release and makes no GL call here.
GLShader::~GLShader() {
    if (mProgram == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // Deleting the current program would only mark it for deletion until another one is used, so
    // it is taken out of use first.
    GLint current = 0;
    gl->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (static_cast<GLuint>(current) == mProgram) {
        gl->glUseProgram(0);
    }
    gl->glDeleteProgram(mProgram);
}

// Since a failed build leaves mProgram at 0, new sources set after it are picked up by the next
// useProgram.
void GLShader::setSource(const std::string& vertexSource, const std::string& fragmentSource) {
    mVertexSource = vertexSource;
    mFragmentSource = fragmentSource;
}

void GLShader::addAttributeBinding(const std::string& name, int index) {
    // After the link the recorded index would not be the attribute's.
    if (mProgram != 0) {
        return;
    }
    // emplace does not overwrite, which is what makes the first index for a name win.
    mAttributeLocations.emplace(name, index);
}

// Prints the sources as they were given, without the precision header that compileStage inserts.
void GLShader::print() {
    DNLogInfo("********** begin glsl shader **********");
    DNLogInfo("**********Vertex Shader:------->\n%s", mVertexSource.c_str());
    DNLogInfo("**********Fragment Shader:----->\n%s", mFragmentSource.c_str());
    DNLogInfo("********** end glsl shader **********");
}

void GLShader::useProgram() {
    if (mProgram == 0) {
        buildShader();
    }
    Driver::GL()->glUseProgram(mProgram);
}

// This clears the current program whichever object made it current.
void GLShader::unuseProgram() {
    Driver::GL()->glUseProgram(0);
}

// Compiles both stages, links them and publishes the result in mProgram as the last step. Each
// failure path deletes what was created so far and leaves mProgram unchanged.
bool GLShader::buildShader() {
    OpenGLSuite* gl = Driver::GL();
    GLuint vertex = compileStage(this, GL_VERTEX_SHADER, mVertexSource, "vert");
    if (vertex == 0) {
        return false;
    }
    GLuint fragment = compileStage(this, GL_FRAGMENT_SHADER, mFragmentSource, "frag");
    if (fragment == 0) {
        gl->glDeleteShader(vertex);
        return false;
    }
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vertex);
    gl->glAttachShader(program, fragment);
    // Requested indices take effect only at link time, so they are passed on before glLinkProgram.
    // A negative index is not passed, because the cast to unsigned would turn it into a huge one.
    for (const auto& binding : mAttributeLocations) {
        if (binding.second >= 0) {
            gl->glBindAttribLocation(program, static_cast<GLuint>(binding.second), binding.first.c_str());
        }
    }
    gl->glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A linked program no longer needs its shader objects. Detaching them first lets the deletes
    // free them at once; while attached they would only be marked for deletion.
    gl->glDetachShader(program, vertex);
    gl->glDetachShader(program, fragment);
    gl->glDeleteShader(vertex);
    gl->glDeleteShader(fragment);
    if (linked != GL_TRUE) {
        dumpProgramError(program);
        gl->glDeleteProgram(program);
        return false;
    }
    mProgram = program;
    return true;
}

int GLShader::getUniformLocation(const std::string& name) {
    if (mProgram == 0) {
        return -1;
    }
    auto it = mUniformLocations.find(name);
    if (it != mUniformLocations.end()) {
        return it->second;
    }
    GLint location = Driver::GL()->glGetUniformLocation(mProgram, name.c_str());
    // Only locations that were found are cached, so an inactive name asks GL again on every call.
    // Cached values stay valid because locations are fixed by the link.
    if (location != -1) {
        mUniformLocations[name] = location;
    }
    return location;
}

int GLShader::getAttributeLocation(const std::string& name) {
    if (mProgram == 0) {
        return -1;
    }
    // Names given to addAttributeBinding are already in this map, so their requested index is
    // returned without asking GL.
    auto it = mAttributeLocations.find(name);
    if (it != mAttributeLocations.end()) {
        return it->second;
    }
    GLint location = Driver::GL()->glGetAttribLocation(mProgram, name.c_str());
    if (location != -1) {
        mAttributeLocations[name] = location;
    }
    return location;
}

// The location of a uniform that can be set, or -1.
#define DN_UNIFORM_LOCATION(name)            \
    int location = getUniformLocation(name); \
    if (location == -1) {                    \
        return;                              \
    }

void GLShader::setUniform1i(const std::string& name, int v0) {
    // The macro declares a local called location and returns from the enclosing function when the
    // uniform is missing. It therefore fits only void functions, once per scope. Skipping inactive
    // names lets callers set a uniform that the compiler removed.
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform1i(location, v0);
}

void GLShader::setUniform2i(const std::string& name, int v0, int v1) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform2i(location, v0, v1);
}

void GLShader::setUniform3i(const std::string& name, int v0, int v1, int v2) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform3i(location, v0, v1, v2);
}

void GLShader::setUniform4i(const std::string& name, int v0, int v1, int v2, int v3) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform4i(location, v0, v1, v2, v3);
}

void GLShader::setUniform1f(const std::string& name, float v0) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform1f(location, v0);
}

void GLShader::setUniform2f(const std::string& name, float v0, float v1) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform2f(location, v0, v1);
}

void GLShader::setUniform2f(const std::string& name, const Vec2& v) {
    // Delegates to the scalar overload, which does the location check.
    setUniform2f(name, v.x, v.y);
}

void GLShader::setUniform3f(const std::string& name, float v0, float v1, float v2) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform3f(location, v0, v1, v2);
}

void GLShader::setUniform3f(const std::string& name, const Vec3& v) {
    setUniform3f(name, v.x, v.y, v.z);
}

void GLShader::setUniform4f(const std::string& name, float v0, float v1, float v2, float v3) {
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniform4f(location, v0, v1, v2, v3);
}

void GLShader::setUniform4f(const std::string& name, const Vec4& v) {
    setUniform4f(name, v.x, v.y, v.z, v.w);
}

void GLShader::setUniform4f(const std::string& name, const Color& color) {
    setUniform4f(name, color.r(), color.g(), color.b(), color.a());
}

// Array setters skip a negative count or missing values.
#define DN_UNIFORM_ARRAY(function, glFunction, type)                                  \
    void GLShader::function(const std::string& name, const type* values, int count) { \
        if (!values || count < 0) {                                                   \
            return;                                                                   \
        }                                                                             \
        DN_UNIFORM_LOCATION(name)                                                     \
        Driver::GL()->glFunction(location, count, values);                            \
    }

// count is the number of array elements, not of scalars: setUniform2fv with count 3 reads 6
// floats. A count of 0 passes the check and uploads nothing.
DN_UNIFORM_ARRAY(setUniform1iv, glUniform1iv, int)
DN_UNIFORM_ARRAY(setUniform2iv, glUniform2iv, int)
DN_UNIFORM_ARRAY(setUniform3iv, glUniform3iv, int)
DN_UNIFORM_ARRAY(setUniform4iv, glUniform4iv, int)
DN_UNIFORM_ARRAY(setUniform1fv, glUniform1fv, float)
DN_UNIFORM_ARRAY(setUniform2fv, glUniform2fv, float)
DN_UNIFORM_ARRAY(setUniform3fv, glUniform3fv, float)
DN_UNIFORM_ARRAY(setUniform4fv, glUniform4fv, float)
#undef DN_UNIFORM_ARRAY

void GLShader::setUniformMatrix4f(const std::string& name, const Mat4& matrix, int count) {
    // With count above 1 GL reads past the first matrix, 32 floats for a count of 2, so matrix
    // must then be an element of an array with enough elements after it.
    if (count < 0) {
        return;
    }
    DN_UNIFORM_LOCATION(name)
    Driver::GL()->glUniformMatrix4fv(location, count, GL_FALSE, matrix.m);
}

// Widens each six-value affine to the nine floats GL expects for a mat3. With a=2, b=0, c=0, d=2,
// tx=10, ty=5 the columns are (2,0,0), (0,2,0) and (10,5,1), so a shader multiplying the matrix by
// (3,4,1) gets (16,13,1).
void GLShader::setUniformMatrix3f(const std::string& name, Affine* affines, int count) {
    if (!affines || count < 0) {
        return;
    }
    DN_UNIFORM_LOCATION(name)
    std::vector<float> values(static_cast<size_t>(count) * 9);
    for (int i = 0; i < count; ++i) {
        const Affine& t = affines[i];
        // Each matrix takes nine consecutive floats, so the one at i=1 starts at values[9].
        float* m = &values[static_cast<size_t>(i) * 9];
        m[0] = t.a;
        m[1] = t.b;
        m[2] = 0.0f;
        m[3] = t.c;
        m[4] = t.d;
        m[5] = 0.0f;
        m[6] = t.tx;
        m[7] = t.ty;
        m[8] = 1.0f;
    }
    // GL_FALSE means no transposing: the values are already laid out column by column. They live
    // in a temporary vector, which is enough because GL copies uniforms during the call.
    Driver::GL()->glUniformMatrix3fv(location, count, GL_FALSE, values.data());
}

#undef DN_UNIFORM_LOCATION

void GLShader::setUniformTexture(const std::string& name, int target, int texture, int unit) {
    if (mProgram == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // glBindTexture acts on the active unit, so the unit is selected first, and it stays active
    // afterwards. The sampler takes the plain number: unit 2 activates GL_TEXTURE2 and stores 2.
    // The texture is bound even if the sampler name is not active.
    gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl->glBindTexture(static_cast<GLenum>(target), static_cast<GLuint>(texture));
    setUniform1i(name, unit);
}

// Shared by the float setters; size is the number of components per vertex. stride is in bytes,
// with 0 meaning tightly packed: interleaved x, y, u, v floats need 16. GL keeps the pointer
// rather than the data, so a client array must stay alive until the draw call. The array stays
// enabled until it is disabled.
void GLShader::setAttributeFloat(int location, int size, const float* data, int stride) {
    if (mProgram == 0 || location < 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glEnableVertexAttribArray(static_cast<GLuint>(location));
    gl->glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, stride, data);
}

void GLShader::setAttribute1fv(int location, const float* data, int stride) {
    setAttributeFloat(location, 1, data, stride);
}

void GLShader::setAttribute2fv(int location, const float* data, int stride) {
    setAttributeFloat(location, 2, data, stride);
}

void GLShader::setAttribute3fv(int location, const float* data, int stride) {
    setAttributeFloat(location, 3, data, stride);
}

void GLShader::setAttribute4fv(int location, const float* data, int stride) {
    setAttributeFloat(location, 4, data, stride);
}

// The integers are converted to floats without normalising, so 7 reaches the shader as 7.0 and the
// attribute is declared as a float there.
void GLShader::setAttribute1iv(int location, const int* data, int stride) {
    if (mProgram == 0 || location < 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glEnableVertexAttribArray(static_cast<GLuint>(location));
    gl->glVertexAttribPointer(static_cast<GLuint>(location), 1, GL_INT, GL_FALSE, stride, data);
}

// In the overloads taking a name, one that is not found gives -1, which setAttributeFloat skips.
void GLShader::setAttribute1fv(const std::string& name, const float* data, int stride) {
    if (mProgram != 0) {
        setAttributeFloat(getAttributeLocation(name), 1, data, stride);
    }
}

void GLShader::setAttribute2fv(const std::string& name, const float* data, int stride) {
    if (mProgram != 0) {
        setAttributeFloat(getAttributeLocation(name), 2, data, stride);
    }
}

void GLShader::setAttribute3fv(const std::string& name, const float* data, int stride) {
    if (mProgram != 0) {
        setAttributeFloat(getAttributeLocation(name), 3, data, stride);
    }
}

void GLShader::setAttribute4fv(const std::string& name, const float* data, int stride) {
    if (mProgram != 0) {
        setAttributeFloat(getAttributeLocation(name), 4, data, stride);
    }
}

// Enabled arrays are not part of the program and outlive a switch to another one. Disabling them
// after the draw keeps a later draw from reading through an old pointer.
void GLShader::disableVertexAttributeArray(int location) {
    if (mProgram == 0 || location < 0) {
        return;
    }
    Driver::GL()->glDisableVertexAttribArray(static_cast<GLuint>(location));
}

void GLShader::disableVertexAttributeArray(const std::string& name) {
    // The name can only be resolved on a built program; without one no array was enabled through
    // this object.
    if (mProgram != 0) {
        disableVertexAttributeArray(getAttributeLocation(name));
    }
}

void GLShader::dumpShaderError(unsigned int shader, const char* kind) {
    char log[kInfoLogLimit + 1] = {0};
    GLsizei length = 0;
    // The buffer size includes the terminating zero, so at most 512 characters are written. length
    // starts at 0 in case the call writes nothing.
    Driver::GL()->glGetShaderInfoLog(shader, sizeof(log), &length, log);
    // The index is clamped to 0..512 so the write stays inside the array: a reported length of 600
    // gives 512 and a negative one gives 0.
    log[length < 0 ? 0 : (length > kInfoLogLimit ? kInfoLogLimit : length)] = '\0';
    DNLogWarn("Shader %s error:\n%s\n", kind, log);
}

// Must run before the program is deleted, as buildShader does, because the link log goes with it.
void GLShader::dumpProgramError(unsigned int program) {
    char log[kInfoLogLimit + 1] = {0};
    GLsizei length = 0;
    Driver::GL()->glGetProgramInfoLog(program, sizeof(log), &length, log);
    log[length < 0 ? 0 : (length > kInfoLogLimit ? kInfoLogLimit : length)] = '\0';
    DNLogWarn("Program error:\n%s\n", log);
}

}  // namespace Core
}  // namespace Orvanta
