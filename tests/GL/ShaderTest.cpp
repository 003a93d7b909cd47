/*
 * Runs GLShader through its life: sources and attribute bindings are recorded first, the program
 * is built on first use, uniforms and vertex arrays are then set by name or index, and the
 * destructor gives the program up. Results are read back from GL itself, through uniform and
 * attribute queries, integer state or drawn pixels, so the tests do not rest on GLShader's own
 * account. State is reached through the function table from Driver::GL(), whose entries some tests
 * blank or wrap. Tests that need the logged text run their body with GLTest::inChildWithContext
 * and search the output it returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLContext.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "GLTestHelpers.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

// Adds nothing to the shared fixture; the derived class gives these TEST_F cases their own suite
// name.
class GLShaderTest : public TestUtil::GLTestFixture {};

// Runs fn on a new thread and waits for it with a time limit. The lambda captures locals by
// reference, which holds because the function returns only after join(). A thread cannot be
// cancelled, and destroying a joinable std::thread terminates the process, so a timeout prints its
// reason and aborts. An exception leaving fn would also end the process.
void runOnThread(const std::function<void()>& fn, double seconds = 60) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread thread([&] {
        fn();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        fprintf(stderr, "GL test thread did not finish within %.0f s\n", seconds);
        std::abort();
    }
    thread.join();
}

// Reads one integer of GL state. A failed query writes nothing, so the preset -1 comes back and
// fails comparisons with program names, texture names or enum values.
GLint integer(GLenum name) {
    GLint value = -1;
    Driver::GL()->glGetIntegerv(name, &value);
    return value;
}

// Four x, y pairs in triangle strip order: (-1,-1), (1,-1), (-1,1), (1,1). Together they cover the
// whole of clip space, so any pixel of the target can be sampled.
const float kQuadPositions[] = {-1, -1, 1, -1, -1, 1, 1, 1};

// The output is the uniform itself, so a pixel read back shows directly which colour was set. It
// has no sampler, which the texture test below relies on.
const char* const kColorFragment = "uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n";

// Every uniform kind, all of them active.
const char* const kUniformFragment =
    "uniform int i1;\n"
    "uniform ivec2 i2;\n"
    "uniform ivec3 i3;\n"
    "uniform ivec4 i4;\n"
    "uniform float f1;\n"
    "uniform vec2 f2;\n"
    "uniform vec3 f3;\n"
    "uniform vec4 f4;\n"
    "uniform vec2 g2;\n"
    "uniform vec3 g3;\n"
    "uniform vec4 g4;\n"
    "uniform vec4 colour;\n"
    "uniform int ia1[3];\n"
    "uniform ivec2 ia2[2];\n"
    "uniform ivec3 ia3[2];\n"
    "uniform ivec4 ia4[2];\n"
    "uniform float fa1[3];\n"
    "uniform vec2 fa2[2];\n"
    "uniform vec3 fa3[2];\n"
    "uniform vec4 fa4[2];\n"
    "uniform mat4 m4[2];\n"
    "uniform mat3 m3[2];\n"
    "uniform sampler2D tex;\n"
    "void main() {\n"
    "    float s = float(i1) + float(i2.x + i2.y) + float(i3.x + i3.y + i3.z) + float(i4.x + i4.w);\n"
    "    s += f1 + f2.y + f3.z + f4.w + g2.x + g3.y + g4.z + colour.a;\n"
    "    s += float(ia1[0] + ia1[1] + ia1[2]) + float(ia2[0].x + ia2[1].y) + float(ia3[0].x + ia3[1].z);\n"
    "    s += float(ia4[0].x + ia4[1].w);\n"
    "    s += fa1[0] + fa1[1] + fa1[2] + fa2[0].x + fa2[1].y + fa3[0].x + fa3[1].z + fa4[0].x + fa4[1].w;\n"
    "    s += m4[0][1].x + m4[1][3].w + m3[0][2].y + m3[1][1].x;\n"
    "    gl_FragColor = texture2D(tex, vec2(0.5)) + vec4(s * 1e-6);\n"
    "}\n";

// Reads a float uniform back from GL by name, where an array element is named with its index, such
// as "fa1[1]". GL writes as many values as the uniform has, whatever n says, so the buffer holds
// 16, enough for a mat4, and is cut to n afterwards. A slot GL did not write keeps -999 and shows
// up in the comparison.
std::vector<float> uniformFloats(GLuint program, const char* name, int n) {
    std::vector<float> values(16, -999.0f);
    auto* gl = Driver::GL();
    GLint location = gl->glGetUniformLocation(program, name);
    EXPECT_NE(location, -1) << name;
    gl->glGetUniformfv(program, location, values.data());
    values.resize(n);
    return values;
}

// Integer counterpart of uniformFloats. Four slots are enough for an ivec4, so n must not be above
// 4. A sampler reads back through here too, as the number of its texture unit.
std::vector<int> uniformInts(GLuint program, const char* name, int n) {
    std::vector<GLint> values(4, -999);
    auto* gl = Driver::GL();
    GLint location = gl->glGetUniformLocation(program, name);
    EXPECT_NE(location, -1) << name;
    gl->glGetUniformiv(program, location, values.data());
    return std::vector<int>(values.begin(), values.begin() + n);
}

// Reads one integer property of a vertex attribute index, with -1 left in place if the query
// fails.
GLint attribute(GLuint index, GLenum name) {
    GLint value = -1;
    Driver::GL()->glGetVertexAttribiv(index, name, &value);
    return value;
}

// Info log of a stage compiled here, with the shader's header in front.
std::string compilerLog(GLenum type, const std::string& source) {
    auto* gl = Driver::GL();
    GLuint shader = gl->glCreateShader(type);
    // GLShader compiles its source with this header in front, so the same text is compiled here.
    // Without it the line numbers in the driver's messages would differ and the logs could not be
    // compared.
    std::string text = std::string(GLShader::kPrecisionHeader) + source;
    const char* pointer = text.c_str();
    gl->glShaderSource(shader, 1, &pointer, nullptr);
    gl->glCompileShader(shader);
    GLint length = 0;
    gl->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL may report a length of 0 when there is no log; one byte is kept so that &log[0] still
    // points at a character.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    gl->glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    gl->glDeleteShader(shader);
    // The reported length counts the closing NUL. A nine-character message gives a length of 10,
    // and the tenth character would stay in the string and spoil later searches, so the string is
    // cut at the first NUL.
    log.resize(strlen(log.c_str()));
    return log;
}

}  // namespace

TEST(GLShaderHeader, PrecisionHeaderText) {
    std::string header = GLShader::kPrecisionHeader;
    // The text is seven lines long, so it also moves the line numbers in compiler messages. On
    // desktop GL the precision words become empty macros; on GL ES they keep their meaning and
    // float defaults to highp.
    EXPECT_EQ(header.size(), 93u);
    EXPECT_EQ(header,
              "#ifndef GL_ES\n#define highp\n#define mediump\n#define lowp\n#else\nprecision highp "
              "float;\n#endif\n");
}

TEST(GLShaderLazy, UnbuiltShaderMakesNoGLCalls) {
    runOnThread([] {
        TestUtil::ScopedDriver empty(kGLDeviceDefault);
        // Any GL call would now jump to null.
#define DN_CLEAR_ENTRY(name, type) Driver::GL()->name = nullptr;
        // The list macro applies DN_CLEAR_ENTRY to its entries, so the table is blanked without
        // naming the functions here. A stray GL call then crashes at once instead of passing
        // unnoticed.
        DN_OPENGL_FUNCTIONS(DN_CLEAR_ENTRY)
#undef DN_CLEAR_ENTRY
        float values[8] = {0};
        int ints[4] = {0};
        Mat4 matrix(true);
        Affine affine(true);
        {
            // The shader lives in an inner scope so that its destructor also runs while the
            // entries are null. Destroying a shader that was never built must therefore not reach
            // GL either.
            GLShader shader(GLTest::kQuadVertex, kColorFragment);
            shader.setSource(GLTest::kQuadVertex, kColorFragment);
            shader.addAttributeBinding("position", 0);
            // Asking for the program does not trigger a build; it stays 0 until the shader is
            // used.
            EXPECT_EQ(shader.program(), 0u);
            EXPECT_EQ(shader.getUniformLocation("color"), -1);
            // A binding for "position" was recorded just above, yet the lookup still gives -1: a
            // recorded index does not count as a location until there is a program.
            EXPECT_EQ(shader.getAttributeLocation("position"), -1);
            EXPECT_EQ(shader.getAttributeLocation("texcoord"), -1);
            shader.setUniform1i("a", 1);
            shader.setUniform4i("a", 1, 2, 3, 4);
            shader.setUniform1f("color", 1.0f);
            shader.setUniform2f("a", Vec2(1, 2));
            shader.setUniform3f("a", Vec3(1, 2, 3));
            shader.setUniform4f("a", Vec4(1, 2, 3, 4));
            shader.setUniform4f("a", Color(1, 0, 0, 1));
            shader.setUniform4fv("a", values, 2);
            shader.setUniform4iv("a", ints, 1);
            shader.setUniformMatrix4f("a", matrix, 1);
            shader.setUniformMatrix3f("a", &affine, 1);
            // Before the build even the texture bind is left out. After it the bind happens
            // whether or not the sampler exists, as TextureBindsEvenWithoutTheUniform shows.
            shader.setUniformTexture("tex", GL_TEXTURE_2D, 5, 0);
            shader.setAttribute2fv("position", values, 0);
            shader.setAttribute2fv(0, values, 0);
            shader.setAttribute1iv(0, ints, 0);
            shader.disableVertexAttributeArray(0);
            shader.disableVertexAttributeArray("position");
        }
        // Apart from the lookups above there is nothing to compare; reaching this line without a
        // crash is the result.
        SUCCEED();
    });
}

TEST_F(GLShaderTest, EveryUniformKindIsSet) {
    GLShader shader(GLTest::kQuadVertex, kUniformFragment);
    // The build happens here. The setters below need it, since on an unbuilt shader they do
    // nothing, and they write to the program that is current.
    shader.useProgram();
    GLuint program = shader.program();
    ASSERT_NE(program, 0u);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));

    shader.setUniform1i("i1", 7);
    shader.setUniform2i("i2", -3, 4);
    shader.setUniform3i("i3", 5, 6, 7);
    shader.setUniform4i("i4", 8, 9, 10, -11);
    shader.setUniform1f("f1", 0.5f);
    shader.setUniform2f("f2", 1.5f, -2.25f);
    shader.setUniform3f("f3", 3.0f, 4.0f, 5.5f);
    shader.setUniform4f("f4", 6.0f, 7.0f, 8.0f, 9.5f);
    shader.setUniform2f("g2", Vec2(10.0f, 11.0f));
    shader.setUniform3f("g3", Vec3(12.0f, 13.0f, 14.0f));
    shader.setUniform4f("g4", Vec4(15.0f, 16.0f, 17.0f, 18.0f));
    shader.setUniform4f("colour", Color(0.1f, 0.2f, 0.3f, 0.4f));
    const int ia1[] = {1, 2, 3};
    // The count passed with an array is in elements, not in numbers: these four ints are two ivec2
    // values, so ia2 is set with a count of 2.
    const int ia2[] = {4, 5, 6, 7};
    const int ia3[] = {8, 9, 10, 11, 12, 13};
    const int ia4[] = {14, 15, 16, 17, 18, 19, 20, 21};
    shader.setUniform1iv("ia1", ia1, 3);
    shader.setUniform2iv("ia2", ia2, 2);
    shader.setUniform3iv("ia3", ia3, 2);
    shader.setUniform4iv("ia4", ia4, 2);
    const float fa1[] = {0.25f, 0.5f, 0.75f};
    const float fa2[] = {1, 2, 3, 4};
    const float fa3[] = {5, 6, 7, 8, 9, 10};
    const float fa4[] = {11, 12, 13, 14, 15, 16, 17, 18};
    shader.setUniform1fv("fa1", fa1, 3);
    shader.setUniform2fv("fa2", fa2, 2);
    shader.setUniform3fv("fa3", fa3, 2);
    shader.setUniform4fv("fa4", fa4, 2);
    Mat4 matrices[2] = {Mat4(true), Mat4(true)};
    // The matrices get 0 to 15 and 100 to 115, with no value used twice. A transposed matrix, a
    // swapped pair or a wrong offset between them therefore changes the result.
    for (int i = 0; i < 16; ++i) {
        matrices[0].m[i] = static_cast<float>(i);
        matrices[1].m[i] = static_cast<float>(100 + i);
    }
    // Only the first matrix is named, but the count of 2 covers its neighbour as well, so the
    // matrices have to lie next to each other in one array.
    shader.setUniformMatrix4f("m4", matrices[0], 2);
    // An affine holds six numbers and is widened to a 3x3 matrix in column order. (2, 3, 4, 5, 6,
    // 7) becomes the columns (2, 3, 0), (4, 5, 0) and (6, 7, 1), which is what "m3[1]" is compared
    // with below.
    Affine affines[2] = {Affine(true), Affine(2, 3, 4, 5, 6, 7)};
    shader.setUniformMatrix3f("m3", affines, 2);
    GLuint texture = CreateTexture(4, 4, true, nullptr);
    // The texture name and the unit are separate arguments. The sampler uniform must receive the
    // unit, 3, and not the texture name; the "tex" case below checks that.
    shader.setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(texture), 3);
    // Missing names are skipped quietly.
    shader.setUniform1f("notThere", 1.0f);
    shader.setUniform4fv("notThere", fa4, 2);
    // Checked before the read-back, so an error found here comes from the setup or setters above
    // and not from the queries that follow.
    ASSERT_EQ(Driver::GL()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // One uniform to read and the values expected in it. The length of want also says how many
    // components are read. "ia2[1]" expects {6, 7}, for example, the second pair of the four ints
    // passed.
    struct IntCase {
        const char* name;
        std::vector<int> want;
    } ints[] = {
        {"i1", {7}},
        {"i2", {-3, 4}},
        {"i3", {5, 6, 7}},
        {"i4", {8, 9, 10, -11}},
        {"ia1[0]", {1}},
        {"ia1[2]", {3}},
        {"ia2[1]", {6, 7}},
        {"ia3[0]", {8, 9, 10}},
        {"ia3[1]", {11, 12, 13}},
        {"ia4[0]", {14, 15, 16, 17}},
        {"ia4[1]", {18, 19, 20, 21}},
        {"tex", {3}},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(uniformInts(program, c.name, static_cast<int>(c.want.size())), c.want) << c.name;
    }
    struct FloatCase {
        const char* name;
        std::vector<float> want;
    } floats[] = {
        {"f1", {0.5f}},
        {"f2", {1.5f, -2.25f}},
        {"f3", {3.0f, 4.0f, 5.5f}},
        {"f4", {6.0f, 7.0f, 8.0f, 9.5f}},
        {"g2", {10.0f, 11.0f}},
        {"g3", {12.0f, 13.0f, 14.0f}},
        {"g4", {15.0f, 16.0f, 17.0f, 18.0f}},
        {"colour", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"fa1[1]", {0.5f}},
        {"fa1[2]", {0.75f}},
        {"fa2[1]", {3, 4}},
        {"fa3[1]", {8, 9, 10}},
        {"fa4[1]", {15, 16, 17, 18}},
        {"m3[0]", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"m3[1]", {2, 3, 0, 4, 5, 0, 6, 7, 1}},
    };
    for (const auto& c : floats) {
        // Exact comparison is possible because the values go in and come back as 32-bit floats
        // without any arithmetic, even for 0.1f.
        EXPECT_EQ(uniformFloats(program, c.name, static_cast<int>(c.want.size())), c.want) << c.name;
    }
    std::vector<float> first(matrices[0].m, matrices[0].m + 16), second(matrices[1].m, matrices[1].m + 16);
    EXPECT_EQ(uniformFloats(program, "m4[0]", 16), first);
    EXPECT_EQ(uniformFloats(program, "m4[1]", 16), second);
    // The sampler's unit is active with the texture bound on it.
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    // The unbind has to come first: unit 3 is still active here, and after the switch to unit 0
    // the call would clear the binding of the wrong unit.
    Driver::GL()->glBindTexture(GL_TEXTURE_2D, 0);
    Driver::GL()->glActiveTexture(GL_TEXTURE0);
    Driver::GL()->glDeleteTextures(1, &texture);
}

TEST_F(GLShaderTest, UniformsDriveWhatIsDrawn) {
    // A 3x3 affine moves a quarter-size quad into the top-right corner.
    const char* vertex =
        "attribute vec2 position;\n"
        "uniform mat3 placement;\n"
        "uniform mat4 lift;\n"
        "void main() { gl_Position = lift * vec4((placement * vec3(position, 1.0)).xy, 0.0, 1.0); }\n";
    GLFrameBufferManager manager;
    manager.pushDestination(32, 32);
    auto* gl = Driver::GL();
    // Opaque black is the background, so an untouched pixel reads {0, 0, 0, 255} and differs from
    // the green of the quad.
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    GLShader shader(vertex, kColorFragment);
    shader.useProgram();
    // Scales by 0.5 and then moves by 0.5 on both axes. The corner -1 goes to 0 and the corner 1
    // stays at 1, so the quad covers x and y from 0 to 1 in clip space.
    Affine placement(0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f);
    shader.setUniformMatrix3f("placement", &placement, 1);
    Mat4 lift(true);
    shader.setUniformMatrix4f("lift", lift, 1);
    shader.setUniform4f("color", Color(0.0f, 1.0f, 0.0f, 1.0f));
    // The setter passes an address in client memory, and GL reads from it at the draw, so the
    // array must still exist then.
    static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    shader.setAttribute2fv("position", kQuad, 0);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The target is 32 wide, so the centre of pixel 24 lies at 24.5 / 16 - 1 = 0.53, inside the
    // quad. Pixel 8 lies at -0.47, outside it. The third sample, at (8, 24), has only its y inside
    // and must stay black.
    EXPECT_EQ(TestUtil::readPixelsRGBA(24, 24, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(TestUtil::readPixelsRGBA(8, 8, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(TestUtil::readPixelsRGBA(8, 24, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
    shader.disableVertexAttributeArray("position");
    manager.popDestination(true);
}

TEST_F(GLShaderTest, AttributeBindingsAndArrays) {
    GLShader shader(GLTest::kQuadVertex, GLTest::kTextureFragment);
    shader.addAttributeBinding("texcoord", 0);
    shader.addAttributeBinding("position", 3);
    shader.addAttributeBinding("position", 5);  // the first index holds
    // GL takes attribute bindings into account at link time, so they have to be recorded before
    // this call.
    shader.useProgram();
    GLuint program = shader.program();
    ASSERT_NE(program, 0u);
    auto* gl = Driver::GL();
    // GL is asked directly first and the shader afterwards, so a shader that merely repeats its
    // recorded bindings would not be enough to pass.
    EXPECT_EQ(gl->glGetAttribLocation(program, "position"), 3);
    EXPECT_EQ(gl->glGetAttribLocation(program, "texcoord"), 0);
    EXPECT_EQ(shader.getAttributeLocation("position"), 3);
    // After the link a binding changes nothing.
    shader.addAttributeBinding("position", 1);
    EXPECT_EQ(shader.getAttributeLocation("position"), 3);
    EXPECT_EQ(shader.getAttributeLocation("missing"), -1);

    // Component count and stride in bytes. A stride of 0 means tightly packed and is reported back
    // as 0. The others leave gaps except for size 2: three floats take 12 bytes, for example, but
    // advance by 16.
    struct Case {
        int size;
        int stride;
    } cases[] = {{1, 0}, {2, 8}, {3, 16}, {4, 32}};
    static float data[64] = {0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Sizes 1 and 2 go through the overload that takes an index, 3 and 4 through the one that
        // takes a name. "position" was linked at 3, so both ways end at the same attribute and the
        // checks below can be shared.
        switch (c.size) {
            case 1:
                shader.setAttribute1fv(3, data, c.stride);
                break;
            case 2:
                shader.setAttribute2fv(3, data, c.stride);
                break;
            case 3:
                shader.setAttribute3fv("position", data, c.stride);
                break;
            default:
                shader.setAttribute4fv("position", data, c.stride);
                break;
        }
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_SIZE), c.size);
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_STRIDE), c.stride);
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
        void* pointer = nullptr;
        // With client-side arrays the stored pointer is the address itself, so it can be compared
        // with data.
        gl->glGetVertexAttribPointerv(3, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(pointer, static_cast<void*>(data));
        shader.disableVertexAttributeArray("position");
        EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    }
    static int ints[8] = {0};
    shader.setAttribute1iv(0, ints, 4);
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_INT);
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_SIZE), 1);
    // GL_INT data with the integer flag off means the values are converted to float for the
    // shader, as a float attribute needs. An attribute declared as int would need the integer form
    // of the pointer call.
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_FALSE);
    shader.disableVertexAttributeArray(0);
    EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    // A location of -1 does nothing.
    shader.setAttribute2fv(-1, data, 0);
    shader.disableVertexAttributeArray(-1);
    // Passed on to GL, -1 would turn into a huge unsigned index and raise GL_INVALID_VALUE. A
    // clear error state shows that both calls stopped earlier.
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLShaderTest, SourcesCountOnlyBeforeTheBuild) {
    GLFrameBufferManager manager;
    manager.pushDestination(8, 8);
    GLShader shader(GLTest::kQuadVertex, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    // Replaces red by green while nothing is built yet, so green is what gets compiled at the
    // first draw.
    shader.setSource(GLTest::kQuadVertex, "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    GLTest::drawQuad(shader);
    EXPECT_EQ(TestUtil::readPixelsRGBA(4, 4, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    GLuint program = shader.program();
    // The program exists by now. The blue source must neither cause a rebuild, which the unchanged
    // program name shows, nor appear in the pixel.
    shader.setSource(GLTest::kQuadVertex, "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    GLTest::drawQuad(shader);
    EXPECT_EQ(shader.program(), program);
    EXPECT_EQ(TestUtil::readPixelsRGBA(4, 4, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    manager.popDestination(true);
}

TEST_F(GLShaderTest, DestructorReleasesTheProgram) {
    auto* gl = Driver::GL();
    GLuint first = 0;
    {
        GLShader shader(GLTest::kQuadVertex, kColorFragment);
        shader.useProgram();
        first = shader.program();
        EXPECT_TRUE(gl->glIsProgram(first));
    }
    // GL only marks a program for deletion while it is current and keeps its name valid until
    // then. The destructor therefore has to make program 0 current as well, or glIsProgram would
    // still return true on the next line.
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_FALSE(gl->glIsProgram(first));

    // Another current program is left alone.
    GLShader keeper(GLTest::kQuadVertex, kColorFragment);
    {
        GLShader shader(GLTest::kQuadVertex, kColorFragment);
        shader.useProgram();
        // Makes the other program current just before the inner shader is destroyed. The
        // destructor must compare before it resets the current program, otherwise keeper would
        // lose its place.
        keeper.useProgram();
    }
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(keeper.program()));
    keeper.unuseProgram();
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
}

TEST_F(GLShaderTest, TextureBindsEvenWithoutTheUniform) {
    GLShader shader(GLTest::kQuadVertex, kColorFragment);
    shader.useProgram();
    GLuint texture = CreateTexture(2, 2, true, nullptr);
    // The lookup of the sampler fails, but the texture is still bound and unit 2 is left active.
    // Callers can thus see changed texture state even though no uniform was written.
    shader.setUniformTexture("noSuchSampler", GL_TEXTURE_2D, static_cast<int>(texture), 2);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    Driver::GL()->glBindTexture(GL_TEXTURE_2D, 0);
    Driver::GL()->glActiveTexture(GL_TEXTURE0);
    Driver::GL()->glDeleteTextures(1, &texture);
    EXPECT_EQ(Driver::GL()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLShaderTest, LocationsAreAskedOnceWhenFound) {
    // The wrappers below must convert to plain function pointers, so their lambdas cannot capture.
    // Static variables are reachable without a capture.
    static PFNGLGETUNIFORMLOCATIONPROC realUniform = nullptr;
    static PFNGLGETATTRIBLOCATIONPROC realAttribute = nullptr;
    static int uniformCalls = 0, attributeCalls = 0;
    OpenGLSuite* gl = Driver::GL();
    realUniform = gl->glGetUniformLocation;
    realAttribute = gl->glGetAttribLocation;
    // Counting wrappers in the thread's table, put back at the end.
    struct Restore {
        // The destructor puts the real entries back on any way out of the test. It is declared
        // before the shader and so runs after the shader's own destructor.
        OpenGLSuite* gl;
        ~Restore() {
            gl->glGetUniformLocation = realUniform;
            gl->glGetAttribLocation = realAttribute;
        }
    } restore{gl};
    gl->glGetUniformLocation = [](GLuint program, const GLchar* name) {
        ++uniformCalls;
        return realUniform(program, name);
    };
    gl->glGetAttribLocation = [](GLuint program, const GLchar* name) {
        ++attributeCalls;
        return realAttribute(program, name);
    };
    GLShader shader(GLTest::kQuadVertex, GLTest::kTextureFragment);
    shader.addAttributeBinding("position", 2);
    shader.useProgram();
    // Three rounds separate a remembered result from a repeated question: a location that was
    // found costs one GL call in total, a missing one costs a call in each round.
    for (int i = 0; i < 3; ++i) {
        shader.setUniform1f("scale", 1.0f);
        EXPECT_EQ(shader.getUniformLocation("missing"), -1);
        EXPECT_EQ(shader.getAttributeLocation("position"), 2);
        EXPECT_NE(shader.getAttributeLocation("texcoord"), -1);
        EXPECT_EQ(shader.getAttributeLocation("gone"), -1);
    }
    // "scale" once, "missing" on every call.
    EXPECT_EQ(uniformCalls, 1 + 3);
    // "position" from the bindings, "texcoord" once, "gone" every time.
    EXPECT_EQ(attributeCalls, 1 + 3);
}

// Covers the ways a build can fail: an unknown name in the fragment stage, a missing semicolon in
// the vertex stage, and two stages that compile alone but declare uv with different types.
TEST(GLShaderLog, BrokenShadersLogOnEveryUseAndDrawingGoesOn) {
    struct Case {
        const char* label;
        std::string vertex;
        std::string fragment;
    } cases[] = {
        {"frag", GLTest::kQuadVertex, "void main() { gl_FragColor = undefinedColour; }\n"},
        {"vert", "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0) }\n",
         kColorFragment},
        {"link", "varying vec2 uv;\nvoid main() { uv = vec2(0.0); gl_Position = vec4(0.0); }\n",
         "varying vec3 uv;\nvoid main() { gl_FragColor = vec4(uv, 1.0); }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The body returns 0 when it gets through, and 2, 3 or 4 to tell which check stopped it.
        // The text it prints comes back in out and is examined afterwards.
        std::string out = GLTest::inChildWithContext([&] {
            auto* gl = Driver::GL();
            std::string kind = c.label;
            if (kind != "link") {
                // The wording of compiler messages depends on the driver. The failing stage is
                // therefore compiled here first, and its log printed between markers as the text
                // to expect from GLShader.
                std::string log = compilerLog(kind == "vert" ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                                              kind == "vert" ? c.vertex : c.fragment);
                printf("expected log <<%s>>\n", log.c_str());
            }
            GLFrameBufferManager manager;
            manager.pushDestination(16, 16);
            gl->glClearColor(0, 0, 1, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            GLShader good(GLTest::kQuadVertex, kColorFragment);
            // A working program is made current first, so that the first use of the broken shader
            // has something to replace with program 0.
            good.useProgram();
            GLShader broken(c.vertex, c.fragment);
            // The failed build is not remembered: each of the three uses tries again and logs
            // again, which gives the counts of 3 checked below.
            for (int i = 0; i < 3; ++i) {
                broken.useProgram();
                if (broken.program() != 0)
                    return 2;
                GLint current = -1;
                gl->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
                if (current != 0)
                    return 3;
                // Setters are skipped; the draw runs with program 0.
                broken.setUniform4f("color", 1, 1, 1, 1);
                broken.setAttribute2fv("position", kQuadPositions, 0);
                gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            // Drawing with program 0 may have raised errors. GL can hold more than one, so they
            // are read until none is left.
            while (gl->glGetError() != GL_NO_ERROR) {
            }
            // Other shaders still draw.
            GLTest::drawQuad(good);
            // The draw before this made good current again after the broken shader had left
            // program 0. The uniform now reaches the right program, and the second draw shows it
            // in red.
            good.setUniform4f("color", 1, 0, 0, 1);
            GLTest::drawQuad(good);
            auto pixel = TestUtil::readPixelsRGBA(8, 8, 1, 1);
            if (pixel != std::vector<uint8_t>{255, 0, 0, 255})
                return 4;
            manager.popDestination(true);
            return 0;
        });
        std::string kind = c.label;
        if (kind == "link") {
            // Both stages compile, so the link failure is reported once per use and no stage error
            // may appear.
            EXPECT_EQ(GLTest::countOf(out, " : Program error:\n"), 3) << out;
            EXPECT_EQ(GLTest::countOf(out, "Shader "), 0) << out;
            continue;
        }
        size_t begin = out.find("expected log <<");
        size_t end = out.find(">>\n", begin);
        ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << out;
        // 15 is the length of the opening marker "expected log <<", so the cut starts at the first
        // character of the log and stops before the closing marker.
        std::string log = out.substr(begin + 15, end - begin - 15);
        EXPECT_FALSE(log.empty());
        // The whole block is matched, from the stage name through the driver's text to the closing
        // blank line. A log that was shortened or altered would not be counted.
        EXPECT_EQ(GLTest::countOf(out, " : Shader " + kind + " error:\n" + log + "\n \n"), 3) << out;
        EXPECT_EQ(GLTest::countOf(out, "[WARNING]"), 3) << out;
    }
}

TEST(GLShaderLog, InfoLogIsCutAt512Characters) {
    // Compilers usually quote the unknown name in their message, so a name of 700 characters
    // pushes the log past the limit. The size check further down makes sure that it really did.
    std::string name(700, 'q');
    std::string fragment = "void main() { gl_FragColor = vec4(" + name + "); }\n";
    std::string out = GLTest::inChildWithContext([&] {
        std::string log = compilerLog(GL_FRAGMENT_SHADER, fragment);
        printf("full log <<%s>>\n", log.c_str());
        GLShader broken(GLTest::kQuadVertex, fragment);
        broken.useProgram();
        return broken.program() == 0 ? 0 : 2;
    });
    size_t begin = out.find("full log <<");
    size_t end = out.find(">>\n", begin);
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << out;
    std::string log = out.substr(begin + 11, end - begin - 11);
    ASSERT_GT(log.size(), 512u);
    // The line break follows directly after character 512, so this matches the shortened copy and
    // not the full one. The shader is used once, hence one match.
    EXPECT_EQ(GLTest::countOf(out, " : Shader frag error:\n" + log.substr(0, 512) + "\n \n"), 1) << out;
    EXPECT_EQ(GLTest::countOf(out, log.substr(0, 513)), 1);  // only in the full copy
}

TEST(GLShaderLog, PrintLogsBothSources) {
    std::string out = GLTest::inChildWithContext([] {
        // The texts are not valid GLSL. That does no harm, because print() works on the stored
        // sources and the shader is never used.
        GLShader shader("VERTEX TEXT", "FRAGMENT TEXT");
        shader.print();
        return 0;
    });
    const char* parts[] = {
        " : ********** begin glsl shader ********** \n",
        " : **********Vertex Shader:------->\nVERTEX TEXT \n",
        " : **********Fragment Shader:----->\nFRAGMENT TEXT \n",
        " : ********** end glsl shader ********** \n",
    };
    // Each search starts where the previous part was found, so the parts must appear in this
    // order. If one is missing, the position stays and the remaining parts are still checked.
    size_t at = 0;
    for (const char* part : parts) {
        size_t found = out.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << "\n" << out;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(GLTest::countOf(out, "[INFO]"), 5) << out;  // with the logger's start line
}

// A GLSL ES 3.00 pair keeps its version line first, the precision header
// after it: it builds, and its own output and bit functions draw.
TEST_F(GLShaderTest, SourcesOpeningWithAVersionKeepItFirst) {
    const char* vertex =
        "#version 300 es\n"
        "in vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    // The bit functions exist in GLSL ES 3.00 but not in 1.00, so compiling them shows that the
    // version line took effect. Turning 0.5 to bits and back gives 0.5 again.
    const char* fragment =
        "#version 300 es\n"
        "out vec4 colour;\n"
        "void main() { colour = vec4(intBitsToFloat(floatBitsToInt(0.5)), 1.0, 0.0, 1.0); }\n";
    GLFrameBufferManager manager;
    manager.pushDestination(8, 8);
    auto* gl = Driver::GL();
    // Cleared with alpha 0, so a quad that was not drawn would read {0, 0, 0, 0}.
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    GLShader shader(vertex, fragment);
    shader.useProgram();
    EXPECT_NE(shader.program(), 0u);
    shader.setAttribute2fv("position", kQuadPositions, 0);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The red value 0.5 becomes 0.5 * 255 = 127.5 in an 8-bit channel and is expected as 128.
    EXPECT_EQ(TestUtil::readPixelsRGBA(4, 4, 1, 1), (std::vector<uint8_t>{128, 255, 0, 255}));
    shader.disableVertexAttributeArray("position");
    manager.popDestination(true);
}
