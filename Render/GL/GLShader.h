// A GL program built lazily from a vertex and a fragment source on its
// first use, with uniform and attribute locations cached by name. A failed
// build is logged and tried again on the next use; until a build succeeds
// the program is 0 and every setter is skipped.
#pragma once

#include <map>
#include <string>

#include "Base/Affine.h"
#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Base/Vec2.h"
#include "Base/Vec3.h"
#include "Base/Vec4.h"
#include "Common.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

class GLShader : public GLBase {
public:
    // Put in front of both sources (after the version line of one that
    // opens with #version): precision words for desktop compilers, high
    // float precision for OpenGL ES ones.
    static const char* const kPrecisionHeader;

    GLShader(const std::string& vertexSource, const std::string& fragmentSource);
    ~GLShader() override;
    DN_DISALLOW_COPY(GLShader);

    // Takes effect only before the first successful build.
    void setSource(const std::string& vertexSource, const std::string& fragmentSource);
    // Binds the attribute to index at link time; a name keeps its first
    // index, and a built program is not changed.
    void addAttributeBinding(const std::string& name, int index);
    void print();

    // Builds the program when it has none, then makes it current (program
    // 0 when the build failed).
    void useProgram();
    void unuseProgram();
    bool buildShader();
    unsigned int program() const { return mProgram; }

    // -1 while the program is 0 or when the name is not active.
    int getUniformLocation(const std::string& name);
    int getAttributeLocation(const std::string& name);

    // The program must be in use.
    void setUniform1i(const std::string& name, int v0);
    void setUniform2i(const std::string& name, int v0, int v1);
    void setUniform3i(const std::string& name, int v0, int v1, int v2);
    void setUniform4i(const std::string& name, int v0, int v1, int v2, int v3);
    void setUniform1f(const std::string& name, float v0);
    void setUniform2f(const std::string& name, float v0, float v1);
    void setUniform2f(const std::string& name, const Vec2& v);
    void setUniform3f(const std::string& name, float v0, float v1, float v2);
    void setUniform3f(const std::string& name, const Vec3& v);
    void setUniform4f(const std::string& name, float v0, float v1, float v2, float v3);
    void setUniform4f(const std::string& name, const Vec4& v);
    void setUniform4f(const std::string& name, const Color& color);
    void setUniform1iv(const std::string& name, const int* values, int count);
    void setUniform2iv(const std::string& name, const int* values, int count);
    void setUniform3iv(const std::string& name, const int* values, int count);
    void setUniform4iv(const std::string& name, const int* values, int count);
    void setUniform1fv(const std::string& name, const float* values, int count);
    void setUniform2fv(const std::string& name, const float* values, int count);
    void setUniform3fv(const std::string& name, const float* values, int count);
    void setUniform4fv(const std::string& name, const float* values, int count);
    // count matrices from consecutive Mat4 objects starting at matrix.
    void setUniformMatrix4f(const std::string& name, const Mat4& matrix, int count);
    // Each affine becomes the column-major 3x3 (a, b, 0, c, d, 0, tx, ty, 1).
    void setUniformMatrix3f(const std::string& name, Affine* affines, int count);
    // Binds texture to target on the unit and sets the sampler to the unit.
    void setUniformTexture(const std::string& name, int target, int texture, int unit);

    // Client-side arrays, or offsets into the bound array buffer.
    void setAttribute1fv(int location, const float* data, int stride);
    void setAttribute2fv(int location, const float* data, int stride);
    void setAttribute3fv(int location, const float* data, int stride);
    void setAttribute4fv(int location, const float* data, int stride);
    void setAttribute1iv(int location, const int* data, int stride);
    void setAttribute1fv(const std::string& name, const float* data, int stride);
    void setAttribute2fv(const std::string& name, const float* data, int stride);
    void setAttribute3fv(const std::string& name, const float* data, int stride);
    void setAttribute4fv(const std::string& name, const float* data, int stride);
    void disableVertexAttributeArray(int location);
    void disableVertexAttributeArray(const std::string& name);

    // Log the first 512 characters of the info log.
    void dumpShaderError(unsigned int shader, const char* kind);
    void dumpProgramError(unsigned int program);

private:
    void setAttributeFloat(int location, int size, const float* data, int stride);

    std::string mVertexSource;
    std::string mFragmentSource;
    unsigned int mProgram = 0;
    std::map<std::string, int> mUniformLocations;
    std::map<std::string, int> mAttributeLocations;
};

}  // namespace Core
}  // namespace Orvanta
