// Programs of the same texts are built once and shared; a program lives
// while the cache or one of its holders keeps it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GL/Driver.h"
#include "GL/GLProgramCache.h"
#include "GL/GLShader.h"
#include "support/GLObjectCounter.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;

namespace {

class GLProgramCacheTest : public TestUtil::GLTestFixture {};

const char* const kVertex =
    "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* const kRed = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char* const kGreen = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// The bindings take part in telling programs apart, as the texts do: the table in the first test
// expects another program for "position" at 1 and for no binding.
const GLProgramCache::Bindings kBindings = {{"position", 0}};

}  // namespace

TEST_F(GLProgramCacheTest, SameTextsGiveOneProgramBuiltOnce) {
    GLProgramCache cache;
    TestUtil::GLObjectCounter counter;
    std::shared_ptr<GLShader> first = cache.program(kVertex, kRed, kBindings);
    std::shared_ptr<GLShader> second = cache.program(kVertex, kRed, kBindings);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Both pointers hold the same object, so the second use must create no further GL objects. If
    // each call had built its own program, the counter would show 3 + 3 = 6.
    first->useProgram();
    second->useProgram();
    second->unuseProgram();
    EXPECT_NE(first->program(), 0u);
    // One program and its two stages.
    EXPECT_EQ(counter.count(), 3);
    EXPECT_EQ(cache.size(), 1u);

    struct Row {
        const char* name;
        const char* fragment;
        GLProgramCache::Bindings bindings;
    };
    // Each row differs from the first request in a single respect, so a failure names the part of
    // the key that was ignored.
    const Row others[] = {
        {"another fragment text", kGreen, kBindings},
        {"another binding", kRed, {{"position", 1}}},
        {"no binding", kRed, {}},
    };
    for (const Row& row : others) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(cache.program(kVertex, row.fragment, row.bindings), first);
    }
    // The first program and the three rows make 1 + 3 = 4 entries, although the loop kept none of
    // the pointers it got.
    EXPECT_EQ(cache.size(), 4u);
    // Without a cache every call has a program of its own.
    EXPECT_NE(GLProgramCache::program(nullptr, kVertex, kRed, kBindings),
              GLProgramCache::program(nullptr, kVertex, kRed, kBindings));
}

TEST_F(GLProgramCacheTest, AProgramLivesWhileTheCacheOrAHolderKeepsIt) {
    OpenGLSuite* gl = Driver::GL();
    std::shared_ptr<GLShader> held;
    unsigned int name = 0;
    {
        GLProgramCache cache;
        held = cache.program(kVertex, kRed, kBindings);
        // The program is put to use before its name is read, since the checks below need the name
        // of a program that exists in GL.
        held->useProgram();
        held->unuseProgram();
        name = held->program();
        ASSERT_NE(name, 0u);
        std::shared_ptr<GLShader> dropped = cache.program(kVertex, kGreen, kBindings);
        dropped->useProgram();
        dropped->unuseProgram();
        const unsigned int droppedName = dropped->program();
        // After this the cache is the sole holder of the green program, so the next check shows
        // that the cache alone keeps it alive. The GL name was copied before, as the pointer is
        // gone now.
        dropped.reset();
        EXPECT_TRUE(gl->glIsProgram(droppedName));
        cache.clear();
        EXPECT_FALSE(gl->glIsProgram(droppedName));
        EXPECT_EQ(cache.size(), 0u);
    }
    // The red program has outlived both the clear and the cache itself through this one pointer;
    // giving it up deletes the program.
    EXPECT_TRUE(gl->glIsProgram(name));
    held.reset();
    EXPECT_FALSE(gl->glIsProgram(name));
}
