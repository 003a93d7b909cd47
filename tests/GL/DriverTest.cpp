/*
 * Tests how each thread gets its GL driver, how the EGL and GLES function tables are filled, and
 * how contexts are created, made current and released on top of them. Because a driver belongs to
 * a thread, many bodies run through runOnThread, so that no earlier choice of device affects them.
 * Tests that change the working directory or check printed text run in a child process, where a
 * non-zero return code tells which step failed and the parent then compares the captured output.
 * The fixture tests at the end start with a current context and judge the calls by pixels read
 * back.
 */
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLContext.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using TestUtil::runInChild;
using TestUtil::splitLines;

namespace {

// Runs fn on a new thread (which starts without a driver) and waits for it.
void runOnThread(const std::function<void()>& fn, double seconds = 60) {
    std::promise<void> done;
    auto finished = done.get_future();
    // The references to fn and done stay valid because this function either joins the thread or
    // aborts before they go out of scope. An ASSERT inside fn returns from fn only, so set_value
    // still runs and the calling test carries on.
    std::thread thread([&] {
        fn();
        done.set_value();
    });
    // std::thread has no timed join, so the time limit is put on a future that is set once fn has
    // returned.
    if (finished.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        fprintf(stderr, "GL test thread did not finish within %.0f s\n", seconds);
        // A stuck thread cannot be cancelled, and returning here would destroy a joinable
        // std::thread, which calls std::terminate. Aborting after the message at least leaves the
        // reason on stderr.
        std::abort();
    }
    thread.join();
}

// Replaces every "0x" followed by hex digits with "0x?".
std::string maskPointers(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
        // At the last character compare() sees just one character, which cannot equal "0x", so no
        // bounds check is needed. "Display:0x55d0, Device" becomes "Display:0x?, Device", while
        // "(nil)" passes through and stays distinct from a real pointer.
        if (line.compare(i, 2, "0x") == 0) {
            out += "0x?";
            i += 2;
            while (i < line.size() && isxdigit(static_cast<unsigned char>(line[i])))
                ++i;
        } else {
            out += line[i++];
        }
    }
    return out;
}

// Returns how many entries of the table are null: 0 when every symbol was found, kEGLEntries when
// none was. The checks are generated from the function list itself, so a function added there is
// counted without a change here.
int countEmpty(EGLSuite* egl) {
    int empty = 0;
#define COUNT_EMPTY(name, type) empty += egl->name == nullptr;
    DN_EGL_FUNCTIONS(COUNT_EMPTY)
#undef COUNT_EMPTY
    return empty;
}

int countEmpty(OpenGLSuite* gl) {
    int empty = 0;
// The macro is defined again because its body has to name gl instead of egl. The comparison binds
// tighter than +=, so each entry adds 1 or 0.
#define COUNT_EMPTY(name, type) empty += gl->name == nullptr;
    DN_OPENGL_FUNCTIONS(COUNT_EMPTY)
#undef COUNT_EMPTY
    return empty;
}

// Each list entry expands to "+1" after the leading 0, so a list of three would give 0 +1 +1 +1 =
// 3, worked out at compile time.
constexpr int kEGLEntries = 0
#define COUNT_ENTRY(name, type) +1
    DN_EGL_FUNCTIONS(COUNT_ENTRY);
constexpr int kGLEntries = 0 DN_OPENGL_FUNCTIONS(COUNT_ENTRY);
#undef COUNT_ENTRY

// The file that the dynamic linker found for a library name.
std::string systemLibraryPath(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY);
    if (!handle)
        return "";
    struct link_map* map = nullptr;
    std::string path;
    // The linker owns l_name and may free it once the handle is closed, so the text is copied into
    // a string before dlclose.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = map->l_name;
    dlclose(handle);
    return path;
}

// Makes "drivers/" in dir with links to the system EGL and GLES libraries.
bool makeDriversFolder(const std::string& dir) {
    std::string egl = systemLibraryPath("libEGL.so");
    std::string gles = systemLibraryPath("libGLESv2.so");
    std::string drivers = dir + "/drivers";
    // The chain stops at the first failure, and an unresolved library ends it before the folder is
    // made. mkdir fails if the folder already exists, so this can succeed only once for a given
    // directory.
    return !egl.empty() && !gles.empty() && mkdir(drivers.c_str(), 0755) == 0 &&
           symlink(egl.c_str(), (drivers + "/libEGL.so").c_str()) == 0 &&
           symlink(gles.c_str(), (drivers + "/libGLESv2.so").c_str()) == 0;
}

// Clears the bound framebuffer to an exact byte colour and reads one pixel.
std::vector<uint8_t> clearAndRead(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int x, int y) {
    // Needs a context that is current on the calling thread, since the table and the framebuffer
    // both belong to that thread.
    auto* gl = Driver::GL();
    // An 8-bit channel stores the value times 255, so 51 becomes 51 / 255 = 0.2 and is stored as
    // 51 again.
    gl->glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return TestUtil::readPixelsRGBA(x, y, 1, 1);
}

// Allows a difference of 1 per channel for rounding. The size check comes first because it guards
// the indexing; when it fails it leaves this helper only, not the test that called it.
void expectColor(const std::vector<uint8_t>& pixel, std::vector<int> want) {
    ASSERT_EQ(pixel.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(pixel[i], want[i], 1) << "channel " << i;
}

}  // namespace

// Device 1 uses paths relative to the working directory, which is why the tests of private drivers
// change directory before they ask for it. Numbers outside the known devices, on either side, give
// empty paths.
TEST(GLDriver, LibraryPathsPerDevice) {
    struct Case {
        int device;
        const char* egl;
        const char* gles;
    } cases[] = {
        {0, "libEGL.so", "libGLESv2.so"},
        {1, "./drivers/libEGL.so", "./drivers/libGLESv2.so"},
        {2, "", ""},
        {-1, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Driver::DefaultEGLLibraryPath(GLDevice(c.device)), c.egl) << c.device;
        EXPECT_EQ(Driver::DefaultOpenGLLibraryPath(GLDevice(c.device)), c.gles) << c.device;
    }
}

TEST(GLDriver, FirstCallLoadsDeviceZeroWithFullTables) {
    // The totals are written out because countEmpty walks the same lists: an entry dropped from a
    // list would still give zero empty entries and go unnoticed.
    EXPECT_EQ(kEGLEntries, 18);
    EXPECT_EQ(kGLEntries, 247);
    runOnThread([] {
        // This has to come before any Driver call, because Driver::GL() gives the thread its
        // driver.
        EXPECT_EQ(TestUtil::threadDriver(), nullptr);
        OpenGLSuite* gl = Driver::GL();
        ASSERT_NE(gl, nullptr);
        ASSERT_NE(TestUtil::threadDriver(), nullptr);
        EXPECT_EQ(Driver::Device(), kGLDeviceDefault);
        EXPECT_NE(gl->handle(), nullptr);
        EXPECT_NE(Driver::EGL()->handle(), nullptr);
        EXPECT_EQ(countEmpty(Driver::EGL()), 0);
        EXPECT_EQ(countEmpty(gl), 0);
        // The same driver on every later call of this thread.
        EXPECT_EQ(Driver::CurrentDriver(), TestUtil::threadDriver());
        EXPECT_EQ(Driver::GL(), gl);
    });
}

// Once a thread has a driver, a later SetDriverDevice must change neither the object nor its
// device. Comparing the pointers shows that the driver was not replaced by an equal one.
TEST(GLDriver, ThreadKeepsItsFirstDriver) {
    runOnThread([] {
        Driver::SetDriverDevice(kGLDeviceDefault);
        Driver* first = Driver::CurrentDriver();
        Driver::SetDriverDevice(kGLDeviceDrivers);
        EXPECT_EQ(Driver::CurrentDriver(), first);
        EXPECT_EQ(Driver::Device(), kGLDeviceDefault);
    });
}

TEST(GLDriver, UnknownDeviceFallsBackToDefault) {
    EXPECT_FALSE(Driver::IsDeviceSupported(GLDevice(2)));
    EXPECT_FALSE(Driver::IsDeviceSupported(GLDevice(-1)));
    EXPECT_TRUE(Driver::IsDeviceSupported(kGLDeviceDefault));
    // A fresh thread is needed here: on one that already has a driver, the request for device 7
    // would be ignored and the fallback would not be tested.
    runOnThread([] {
        Driver::SetDriverDevice(GLDevice(7));
        EXPECT_EQ(Driver::Device(), kGLDeviceDefault);
        EXPECT_EQ(countEmpty(Driver::GL()), 0);
    });
}

// Without a usable library, the number of null entries must equal the full table size. This shows
// that entries are set to null and not left with stray values, so callers can test them.
TEST(GLDriver, MissingLibrariesLeaveEmptyTables) {
    OpenGLSuite missingGL("/nonexistent/libGLESv2.so");
    EXPECT_EQ(missingGL.handle(), nullptr);
    EXPECT_EQ(countEmpty(&missingGL), kGLEntries);
    EGLSuite emptyPath("");
    EXPECT_EQ(emptyPath.handle(), nullptr);
    EXPECT_EQ(countEmpty(&emptyPath), kEGLEntries);
    // A library without these symbols: opened, every entry empty.
    EGLSuite wrongLibrary("libGLESv2.so");
    EXPECT_NE(wrongLibrary.handle(), nullptr);
    EXPECT_EQ(countEmpty(&wrongLibrary), kEGLEntries);
}

TEST(GLDriver, PrivateDevicesMissingFallBackAndFailCleanly) {
    TestUtil::TempDir dir("gl-nodrivers");
    // The child keeps the chdir away from the other tests and lets stdout be compared line by
    // line. The value returned by the lambda arrives as exitCode.
    auto result = runInChild([&] {
        if (chdir(dir.path().c_str()) != 0)
            return 2;
        if (Driver::IsDeviceSupported(kGLDeviceDrivers))
            return 3;
        // The threads below write this through a reference without a lock, which works because
        // runOnThread joins each of them before the next one starts or the value is read. If
        // several checks fail, the last one decides the code.
        int code = 0;
        // Asking for the missing private copies gives the system libraries.
        runOnThread([&] {
            Driver::SetDriverDevice(kGLDeviceDrivers);
            if (Driver::Device() != kGLDeviceDefault)
                code = 4;
        });
        // A driver built on the missing copies has empty tables; creating a
        // context on it fails without ending the process.
        runOnThread([&] {
            // Unlike SetDriverDevice above, ScopedDriver does not fall back to the default device,
            // so this thread really works with empty tables.
            TestUtil::ScopedDriver empty(kGLDeviceDrivers);
            if (Driver::EGL()->handle() || Driver::GL()->handle())
                code = 5;
            if (countEmpty(Driver::EGL()) != kEGLEntries || countEmpty(Driver::GL()) != kGLEntries)
                code = 6;
            GLContext* context = GLContextGet(32, 32, nullptr);
            if (context)
                code = 7;
            // context is null here if creation failed as expected, so this and the release below
            // also check that a null record is accepted.
            if (GLContextMakeCurrent(context))
                code = 8;
            GLContextDoneUse(context);
        });
        printf("still running\n");
        return code;
    });
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out;
    auto lines = splitLines(result.out);
    // Creation must stop at the null display, so no surface or context line may appear between the
    // second and third lines.
    ASSERT_EQ(lines.size(), 5u) << result.out;
    // The C library prints a null pointer as "(nil)". The device number in this line is the
    // context's deviceIndex, not the driver device, which is kGLDeviceDrivers here.
    EXPECT_EQ(lines[0], "Create EGL Display:(nil), Device: 0, error:3000");
    EXPECT_EQ(lines[1], "Fail to create EGLDisplay");
    EXPECT_EQ(lines[2], "Begin make context current");
    EXPECT_EQ(lines[3], "Make context current fail");
    EXPECT_EQ(lines[4], "still running");
}

TEST(GLDriver, PrivateDriversFolderIsUsedForDeviceOne) {
    TestUtil::TempDir dir("gl-drivers");
    // The private copies are links to the system libraries, so device 1 should render just as the
    // default does, and the test needs no second driver installed.
    ASSERT_TRUE(makeDriversFolder(dir.path()));
    auto result = runInChild([&] {
        if (chdir(dir.path().c_str()) != 0)
            return 2;
        if (!Driver::IsDeviceSupported(kGLDeviceDrivers))
            return 3;
        int code = 0;
        runOnThread([&] {
            Driver::SetDriverDevice(kGLDeviceDrivers);
            if (Driver::Device() != kGLDeviceDrivers)
                code = 4;
            if (countEmpty(Driver::EGL()) != 0 || countEmpty(Driver::GL()) != 0)
                code = 5;
            GLContext* context = GLContextGet(16, 16, nullptr);
            if (!context || !GLContextMakeCurrent(context)) {
                code = 6;
                // Leaves only the thread's lambda. The checks below need a current context, and
                // the code already set still reaches the parent.
                return;
            }
            auto pixel = clearAndRead(10, 20, 30, 255, 3, 3);
            // Compares exactly, without the tolerance of expectColor.
            if (pixel != std::vector<uint8_t>{10, 20, 30, 255})
                code = 7;
            const char* renderer = reinterpret_cast<const char*>(Driver::GL()->glGetString(GL_RENDERER));
            // glGetString may return null, and passing null to %s is undefined, hence the
            // substitute text.
            printf("renderer %s\n", renderer ? renderer : "(none)");
            GLContextDoneUse(context);
        });
        // The device chosen there does not carry over to another thread.
        runOnThread([&] {
            if (Driver::Device() != kGLDeviceDefault)
                code = 8;
        });
        return code;
    });
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Make context current success"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("renderer "), std::string::npos);
}

TEST(GLDriver, GlErrorNames) {
    auto result = runInChild([] {
        runOnThread([] {
            // A lambda converts to a plain function pointer only if it captures nothing, so the
            // value it returns has to live in a static variable.
            static GLenum pending = 0;
            TestUtil::ScopedDriver fake(kGLDeviceDefault);
            Driver::GL()->glGetError = []() -> GLenum { return pending; };
            // The order matches the names array below, index by index. The three values expected
            // to be unknown come last, which is why 0x503 and 0x504 stand after 0x506.
            const GLenum errors[] = {0, 0x500, 0x501, 0x502, 0x505, 0x506, 0x503, 0x504, 0x1234};
            for (GLenum e : errors) {
                pending = e;
                QKGetGlError("step");
            }
        });
        return 0;
    });
    ASSERT_TRUE(result.exited);
    auto lines = splitLines(result.out);
    const char* names[] = {"GL_NO_ERROR",          "GL_INVALID_ENUM",  "GL_INVALID_VALUE",
                           "GL_INVALID_OPERATION", "GL_OUT_OF_MEMORY", "GL_INVALID_FRAMEBUFFER_OPERATION",
                           "Unknown GL Error",     "Unknown GL Error", "Unknown GL Error"};
    // The first line is the logger's own start line.
    ASSERT_EQ(lines.size(), 10u) << result.out;
    for (int i = 0; i < 9; ++i) {
        // Only the end of each line is fixed, for example " : step-->GL_INVALID_ENUM " with its
        // trailing space. The logger's prefix before it is checked just for its level.
        std::string tail = std::string(" : step-->") + names[i] + " ";
        // The sizes are unsigned, so a line shorter than the tail would make the subtraction below
        // wrap around.
        ASSERT_GE(lines[i + 1].size(), tail.size());
        EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - tail.size()), tail);
        EXPECT_NE(lines[i + 1].find("[INFO]"), std::string::npos);
    }
}

TEST(GLDriver, VersionCodes) {
    runOnThread([] {
        static const char* version = nullptr;
        TestUtil::ScopedDriver fake(kGLDeviceDefault);
        Driver::GL()->glGetString = [](GLenum name) -> const GLubyte* {
            return name == GL_VERSION ? reinterpret_cast<const GLubyte*>(version) : nullptr;
        };
        // Null gives 0, ES texts give 1 to 5 and the others 20 to 34. Desktop codes run on from
        // one major version to the next: 1.5 is 25, 2.0 is 26, 2.1 is 27 and 3.0 is 28, so 3.3 is
        // 31. The ends catch what has no code of its own: ES 4.0 and "ES-CM 1.1" both give 5, and
        // 4.6 gives 34.
        struct Case {
            const char* text;
            int code;
        } cases[] = {
            {nullptr, 0},
            {"OpenGL ES 3.2 Mesa 22.3.6", 5},
            {"OpenGL ES 3.1 NVIDIA 535.54", 4},
            {"OpenGL ES 3.0 V@415.0", 3},
            {"OpenGL ES 2.0 Mesa", 2},
            {"OpenGL ES-CM 1.1", 5},
            {"OpenGL ES 1.1", 1},
            {"OpenGL ES 4.0", 5},
            {"1.0 x", 20},
            {"1.5.0", 25},
            {"2.0 desktop", 26},
            {"2.1 Mesa", 27},
            {"3.0", 28},
            {"3.3 (Core Profile) Mesa", 31},
            {"4.0.0", 32},
            {"4.1 ATI", 33},
            {"4.6.0 NVIDIA", 34},
            {"", 34},
        };
        for (const auto& c : cases) {
            // The text changes between calls on one thread, so getOpenGLVersion has to read it
            // each time; a cached code would fail from the second case on.
            version = c.text;
            EXPECT_EQ(GLBase::getOpenGLVersion(), c.code) << (c.text ? c.text : "(null)");
        }
    });
}

TEST(GLContextTest, ProgressLinesAndDeviceIndex) {
    struct Case {
        int index;
        // Indices 3 and -2 cannot be used as given, so the record and the printed line must both
        // show device 0.
        int printed;
    } cases[] = {{0, 0}, {3, 0}, {-2, 0}};
    for (const auto& c : cases) {
        auto result = runInChild([&] {
            int code = 0;
            runOnThread([&] {
                GLContext* context = GLContextGet(48, 32, nullptr, c.index);
                if (!context) {
                    code = 2;
                    return;
                }
                if (context->deviceIndex != c.printed || context->width != 48 || context->height != 32 ||
                    context->share != nullptr)
                    code = 3;
                GLContextMakeCurrent(context);
                GLContextDoneUse(context);
            });
            return code;
        });
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.out;
        auto lines = splitLines(result.out);
        ASSERT_EQ(lines.size(), 7u) << result.out;
        int devices = 0;
        ASSERT_EQ(sscanf(lines[0].c_str(), "Detected %d display devices", &devices), 1) << lines[0];
        // The number of displays depends on the machine, so it is read from the line first. The
        // line is then rebuilt and compared whole, because sscanf reports success even when the
        // words after the number differ.
        EXPECT_EQ(lines[0], "Detected " + std::to_string(devices) + " display devices");
        EXPECT_GE(devices, 1);
        // Masking hides the address but still proves it is not null, since null would print as
        // "(nil)". The error is in hexadecimal, and 3000 is EGL_SUCCESS.
        EXPECT_EQ(maskPointers(lines[1]),
                  "Create EGL Display:0x?, Device: " + std::to_string(c.printed) + ", error:3000");
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the minor version open.
        EXPECT_EQ(lines[2].rfind("EGL init success:major:1, minor:", 0), 0u) << lines[2];
        EXPECT_EQ(maskPointers(lines[3]), "Create EGL Surface:0x? error:3000");
        EXPECT_EQ(maskPointers(lines[4]), "Create EGL Context:0x? error:3000");
        EXPECT_EQ(lines[5], "Begin make context current");
        EXPECT_EQ(lines[6], "Make context current success");
    }
}

TEST(GLContextTest, FailedSurfaceReturnsNull) {
    // A pbuffer of negative size cannot be created: no record, process goes on.
    auto result = runInChild([] {
        int code = 0;
        runOnThread([&] {
            if (GLContextGet(-4, 16, nullptr) != nullptr)
                code = 2;
            // Later contexts on the same display still work.
            GLContext* context = GLContextGet(8, 8, nullptr);
            if (!context || !GLContextMakeCurrent(context))
                code = 3;
            // Called even if creation failed, which is allowed because releasing a null record
            // does nothing.
            GLContextDoneUse(context);
        });
        return code;
    });
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // 300c is EGL_BAD_PARAMETER, the error EGL defines for a negative pbuffer size.
    EXPECT_NE(result.out.find("Create EGL Surface:(nil) error:300c"), std::string::npos) << result.out;
}

TEST(GLContextTest, NullRecords) {
    runOnThread([] {
        EXPECT_FALSE(GLContextMakeCurrent(nullptr));
        // There is no result to check; the test passes if the call returns.
        GLContextDoneUse(nullptr);
    });
}

class GLContextFixture : public TestUtil::GLTestFixture {};

TEST_F(GLContextFixture, VersionAndRendererThroughTable) {
    auto* gl = Driver::GL();
    const char* version = reinterpret_cast<const char*>(gl->glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(gl->glGetString(GL_VENDOR));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(std::string(version).rfind("OpenGL ES 3.2", 0), 0u) << version;
    // llvmpipe is Mesa's software renderer, so this test expects software rendering and fails on a
    // machine that uses a hardware driver.
    EXPECT_NE(std::string(renderer).find("llvmpipe"), std::string::npos) << renderer;
    // 5 is the code for the "OpenGL ES 3.2" prefix checked above.
    EXPECT_EQ(GLBase::getOpenGLVersion(), 5);
    GLint major = 0;
    gl->glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_EQ(major, 3);
    const char* extensions = reinterpret_cast<const char*>(gl->glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(std::string(extensions).find("GL_EXT_texture_format_BGRA8888"), std::string::npos);
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(Driver::EGL()->eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Links the two sides: the context EGL reports as current is the one stored in the fixture's
    // record.
    EXPECT_EQ(Driver::EGL()->eglGetCurrentContext(), context()->context);
}

TEST_F(GLContextFixture, PbufferClearsAndReadsBack) {
    auto* gl = Driver::GL();
    GLint viewport[4] = {};
    // GL sets the viewport to the surface size when a context is first made current, so this shows
    // the pbuffer's real size without any glViewport call.
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    expectColor(clearAndRead(51, 102, 204, 255, 0, 0), {51, 102, 204, 255});
    // Reads the whole surface, four bytes per pixel, to show that the clear reached more than the
    // one pixel checked above.
    auto all = TestUtil::readPixelsRGBA(0, 0, kWidth, kHeight);
    for (size_t i = 0; i < all.size(); i += 4) {
        ASSERT_EQ(all[i], 51);
        ASSERT_EQ(all[i + 1], 102);
        ASSERT_EQ(all[i + 2], 204);
        ASSERT_EQ(all[i + 3], 255);
    }
}

TEST_F(GLContextFixture, FramebufferClearWithScissor) {
    auto* gl = Driver::GL();
    const int size = 16;
    GLuint texture = 0, framebuffer = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The null data pointer allocates storage with undefined content, so the texture is cleared to
    // zero before the scissored clear is measured against it.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gl->glViewport(0, 0, size, size);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    // The box starts at (4, 8) and is 6 wide and 4 high, so it covers x from 4 to 9 and y from 8
    // to 11. The half-open ranges in the loop below say the same.
    gl->glScissor(4, 8, 6, 4);
    gl->glClearColor(1, 0, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    auto pixels = TestUtil::readPixelsRGBA(0, 0, size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool inside = x >= 4 && x < 10 && y >= 8 && y < 12;
            // Rows are 16 pixels of 4 bytes, so pixel (4, 8) starts at byte (8 * 16 + 4) * 4 =
            // 528.
            const uint8_t* p = &pixels[(y * size + x) * 4];
            std::vector<uint8_t> got(p, p + 4);
            std::vector<uint8_t> want =
                inside ? std::vector<uint8_t>{255, 0, 255, 255} : std::vector<uint8_t>{0, 0, 0, 0};
            ASSERT_EQ(got, want) << x << "," << y;
        }
    }
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Makes the fixture's pbuffer the draw target again before the objects are deleted.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteTextures(1, &texture);
}

TEST_F(GLContextFixture, SecondThreadHasItsOwnDriverAndContext) {
    Driver* mine = Driver::CurrentDriver();
    Driver* theirs = nullptr;
    std::vector<uint8_t> theirPixel;
    runOnThread([&] {
        theirs = Driver::CurrentDriver();
        GLContext* other = GLContextGet(8, 8, nullptr);
        // A failure here ends only the other thread's work. theirPixel then stays empty, and
        // expectColor reports it through its size check.
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(GLContextMakeCurrent(other));
        theirPixel = clearAndRead(0, 255, 0, 255, 1, 1);
        GLContextDoneUse(other);
    });
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    // The other thread has ended by now, so this comparison relies on a driver object outliving
    // its thread.
    EXPECT_NE(theirs->glSuite(), mine->glSuite());
    EXPECT_NE(theirs->eglSuite(), mine->eglSuite());
    expectColor(theirPixel, {0, 255, 0, 255});
    // Releasing the other thread's context leaves this one usable.
    EXPECT_EQ(Driver::EGL()->eglGetCurrentContext(), context()->context);
    expectColor(clearAndRead(255, 0, 0, 255, 2, 2), {255, 0, 0, 255});
    GLContext* again = GLContextGet(8, 8, nullptr);
    ASSERT_NE(again, nullptr);
    GLContextDoneUse(again);
    // The fixture's context is bound again because releasing another record on this same thread
    // may have left it not current.
    ASSERT_TRUE(GLContextMakeCurrent(context()));
    expectColor(clearAndRead(0, 0, 255, 255, 2, 2), {0, 0, 255, 255});
}

TEST_F(GLContextFixture, DoneUseOfRecordWithoutDisplayDestroysNothing) {
    GLContext* empty = new GLContext;
    GLContextDoneUse(empty);
    // The fixture's display, context and surface are untouched.
    ASSERT_TRUE(GLContextMakeCurrent(context()));
    expectColor(clearAndRead(9, 8, 7, 255, 0, 0), {9, 8, 7, 255});
}
