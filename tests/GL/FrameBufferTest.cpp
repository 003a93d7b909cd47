/*
 * Drives GLFrameBufferManager, GLRenderDestination and StencilBuffer in a GL context and reads
 * back bindings, attachments and pixels. The manager keeps a stack of destinations: a push binds
 * the new top, a pop binds the one below or framebuffer 0. A destination attaches its colour
 * texture when it is bound, not when it is built. Much of the checking is about ownership: which
 * textures, framebuffers and renderbuffers are deleted, and by whom. Stencil buffers are lent from
 * a pool and come back by release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "GLTestHelpers.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;

namespace {

class GLFrameBufferTest : public TestUtil::GLTestFixture {};

GLint integer(GLenum name) {
    // A failed query leaves the value alone, so -1 shows up as a mismatch instead of passing for
    // binding 0.
    GLint value = -1;
    Driver::GL()->glGetIntegerv(name, &value);
    return value;
}

std::vector<GLint> viewport() {
    std::vector<GLint> box(4, -1);
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, box.data());
    return box;
}

// What is attached at a point of the bound framebuffer (0 for nothing).
GLint attachedName(GLenum point) {
    // The type is asked first: OpenGL ES 2 raises an error when the name of an empty attachment
    // point is queried, and a pending error would upset a later glGetError check.
    GLint type = GL_NONE;
    auto* gl = Driver::GL();
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &type);
    if (type == GL_NONE) {
        return 0;
    }
    GLint name = 0;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
    return name;
}

// Textures and renderbuffers are numbered separately, so the same name can belong to one of each.
// Tests that swap one kind for the other check the type beside the name.
GLint attachedType(GLenum point) {
    GLint type = GL_NONE;
    Driver::GL()->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point,
                                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    return type;
}

// Clears the bound framebuffer and reads its first pixel.
std::vector<uint8_t> clearAndRead(float r, float g, float b) {
    auto* gl = Driver::GL();
    // Channels of 0 and 1 come back as exactly 0 and 255, so callers can compare for equality. The
    // colour then stays in the attachment as a mark for later reads.
    gl->glClearColor(r, g, b, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return TestUtil::readPixelsRGBA(0, 0, 1, 1);
}

// glGenFramebuffers only reserves a name. glIsFramebuffer answers false until the name has been
// bound once, so a caller must bind it before testing for it.
GLuint newFramebuffer() {
    GLuint name = 0;
    Driver::GL()->glGenFramebuffers(1, &name);
    return name;
}

GLuint newTexture() {
    GLuint name = 0;
    Driver::GL()->glGenTextures(1, &name);
    return name;
}

}  // namespace

// Walks a stack of two destinations, each marked with its own colour, red for a and blue for b, so
// a read after a pop tells which one is bound.
TEST_F(GLFrameBufferTest, PushAndPopRebindTheDestinationBelow) {
    GLFrameBufferManager manager;
    EXPECT_EQ(manager.currentDestination(), nullptr);
    EXPECT_EQ(manager.popDestination(false), nullptr);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);

    GLRenderDestination* a = manager.pushDestination(48, 40);
    EXPECT_TRUE(a->ownsTexture());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(a->framebuffer()));
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 48, 40}));
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(a->texture()));
    EXPECT_EQ(clearAndRead(1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));

    // This destination is made by the test and popped without destroy, so it comes back to the
    // test, which deletes it at the end. Left on the stack, it would be deleted by the manager.
    auto* b = new GLRenderDestination(20, 10);
    manager.pushDestination(b);
    EXPECT_EQ(manager.currentDestination(), b);
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 20, 10}));
    EXPECT_EQ(clearAndRead(0, 0, 1), (std::vector<uint8_t>{0, 0, 255, 255}));

    // Popping B without destroying it: A is bound again with its own size and
    // pixels, and B is still usable.
    EXPECT_EQ(manager.popDestination(false), b);
    EXPECT_EQ(manager.currentDestination(), a);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(a->framebuffer()));
    EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, 48, 40}));
    EXPECT_EQ(TestUtil::readPixelsRGBA(0, 0, 1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    unsigned int bTexture = b->texture();
    EXPECT_TRUE(Driver::GL()->glIsTexture(bTexture));

    // The last pop binds the default framebuffer; destroy deletes A.
    unsigned int aTexture = a->texture();
    // Both names are copied before the pop because a is deleted there. After it, only the pointer
    // value is compared and a must not be dereferenced.
    unsigned int aFramebuffer = a->framebuffer();
    EXPECT_EQ(manager.popDestination(true), a);
    EXPECT_EQ(manager.currentDestination(), nullptr);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_FALSE(Driver::GL()->glIsTexture(aTexture));
    EXPECT_FALSE(Driver::GL()->glIsFramebuffer(aFramebuffer));
    delete b;
    EXPECT_FALSE(Driver::GL()->glIsTexture(bTexture));
}

// The inner block ends the manager's life while two destinations are on its stack and one stencil
// buffer is in its pool. The GL names are kept outside the block so they can be checked
// afterwards.
TEST_F(GLFrameBufferTest, ManagerDeletesWhatIsLeftOnItsStackAndInItsPool) {
    unsigned int framebuffers[2], textures[2];
    GLint renderbuffer = 0;
    {
        GLFrameBufferManager manager;
        for (int i = 0; i < 2; ++i) {
            GLRenderDestination* d = manager.pushDestination(16 + i, 16);
            framebuffers[i] = d->framebuffer();
            textures[i] = d->texture();
        }
        StencilBuffer* stencil = manager.getStencilBuffer(16, 16);
        renderbuffer = stencil->renderbuffer();
        // Release hands the buffer to the pool and makes the manager its owner. The renderbuffer
        // stays alive there, as the next check shows, until the manager goes.
        manager.releaseStencilBuffer(stencil);
        EXPECT_TRUE(Driver::GL()->glIsRenderbuffer(static_cast<GLuint>(renderbuffer)));
    }
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(Driver::GL()->glIsFramebuffer(framebuffers[i]));
        EXPECT_FALSE(Driver::GL()->glIsTexture(textures[i]));
    }
    EXPECT_FALSE(Driver::GL()->glIsRenderbuffer(static_cast<GLuint>(renderbuffer)));
}

// A texture argument of -1 makes the destination create one and own it, whatever the owns flag
// says. The given texture is borrowed, so it outlives the destination and the test deletes it.
TEST_F(GLFrameBufferTest, ConstructorOwnershipCases) {
    auto* gl = Driver::GL();
    GLuint given = CreateTexture(8, 8, true, nullptr);
    struct Case {
        int texture;
        bool owns;
        bool newTexture;
        bool ownsAfter;
    } cases[] = {
        {-1, false, true, true},  // a texture it makes is always its own
        {-1, true, true, true},
        {static_cast<int>(given), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.texture) + (c.owns ? " owned" : " borrowed"));
        unsigned int texture = 0, framebuffer = 0;
        {
            GLRenderDestination d(8, 8, c.texture, c.owns, -1);
            texture = d.texture();
            framebuffer = d.framebuffer();
            EXPECT_NE(framebuffer, 0u);
            EXPECT_EQ(d.width(), 8);
            EXPECT_EQ(d.height(), 8);
            EXPECT_EQ(d.ownsTexture(), c.ownsAfter);
            if (!c.newTexture) {
                EXPECT_EQ(texture, given);
            }
            // Nothing is attached before the first bind.
            gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            // The framebuffer was bound with a plain GL call because bindDestination would attach
            // the texture and hide the empty state.
            EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), 0);
            d.bindDestination();
            EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(texture));
        }
        // A bound framebuffer is unbound before it is deleted.
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
        EXPECT_FALSE(gl->glIsFramebuffer(framebuffer));
        EXPECT_EQ(gl->glIsTexture(texture) == GL_TRUE, !c.ownsAfter);
    }
    gl->glDeleteTextures(1, &given);
}

TEST_F(GLFrameBufferTest, BorrowedFramebufferIsNeverTouched) {
    auto* gl = Driver::GL();
    GLuint framebuffer = newFramebuffer();
    GLuint texture = CreateTexture(8, 8, true, nullptr);
    // A second texture, different from the one the destination is given. If the destination
    // attached its own, the attachment name would change and the checks would see it.
    GLuint colour = CreateTexture(8, 8, true, nullptr);
    // The caller attached its own colour texture.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        GLFrameBufferManager manager;
        // A framebuffer name in the last argument makes the destination borrow it: it binds the
        // framebuffer, but does not attach to it, detach from it or delete it.
        auto* d =
            new GLRenderDestination(8, 8, static_cast<int>(texture), false, static_cast<int>(framebuffer));
        EXPECT_EQ(d->framebuffer(), framebuffer);
        EXPECT_EQ(d->texture(), texture);
        manager.pushDestination(d);
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
        EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(colour));
        // Reading for sampling only gives the name.
        EXPECT_EQ(d->grabTextureForRead(true), texture);
        EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(colour));
        manager.popDestination(true);
    }
    EXPECT_TRUE(gl->glIsFramebuffer(framebuffer));
    EXPECT_TRUE(gl->glIsTexture(texture));
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(colour));
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteTextures(1, &texture);
    gl->glDeleteTextures(1, &colour);
}

// A grab with detach takes the texture off its framebuffer, and the next bindDestination puts it
// back. The green clear marks the contents, which must survive the round trip.
TEST_F(GLFrameBufferTest, GrabTextureForReadDetachesUntilTheNextBind) {
    auto* gl = Driver::GL();
    GLFrameBufferManager manager;
    GLRenderDestination* d = manager.pushDestination(16, 16);
    EXPECT_EQ(clearAndRead(0, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    GLRenderDestination* other = manager.pushDestination(16, 16);

    // Detaching binds d only for the change and then restores other.
    unsigned int texture = d->grabTextureForRead(true);
    EXPECT_EQ(texture, d->texture());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(other->framebuffer()));
    // Bound directly, because bindDestination would attach the texture again before the check.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, d->framebuffer());
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), 0);
    // A second grab of an unattached texture only returns the name.
    EXPECT_EQ(d->grabTextureForRead(true), texture);
    other->bindDestination();

    // The detached texture is sampled while other is drawn.
    gl->glClearColor(0, 0, 0, 0);
    // Cleared to transparent black first, so green at (8, 8) can only come from the sampled
    // texture.
    gl->glClear(GL_COLOR_BUFFER_BIT);
    GLShader shader(GLTest::kQuadVertex, GLTest::kTextureFragment);
    GLTest::drawTexture(shader, texture, false);
    EXPECT_EQ(TestUtil::readPixelsRGBA(8, 8, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));

    // Popping other rebinds d, attaching its texture again.
    manager.popDestination(true);
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(texture));
    EXPECT_EQ(TestUtil::readPixelsRGBA(0, 0, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Without detach nothing changes.
    EXPECT_EQ(d->grabTextureForRead(false), texture);
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(texture));
    manager.popDestination(true);
}

// The arguments of setTexture are the name, whether the destination owns it, and whether to attach
// at once. Replacing an owned texture deletes it; replacing a borrowed one does not.
TEST_F(GLFrameBufferTest, SetTextureAndPeelTexture) {
    auto* gl = Driver::GL();
    GLFrameBufferManager manager;
    GLRenderDestination* d = manager.pushDestination(8, 8);
    unsigned int first = d->texture();

    // Later attach: the old owned texture goes at once, the new one is
    // attached at the next bind.
    GLuint second = CreateTexture(8, 8, true, nullptr);
    d->setTexture(second, true, false);
    EXPECT_FALSE(gl->glIsTexture(first));
    EXPECT_EQ(d->texture(), second);
    d->bindDestination();
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(second));
    EXPECT_EQ(clearAndRead(1, 1, 0), (std::vector<uint8_t>{255, 255, 0, 255}));

    // Attaching now on the bound destination, not owned.
    GLuint third = CreateTexture(8, 8, true, nullptr);
    d->setTexture(third, false, true);
    EXPECT_FALSE(gl->glIsTexture(second));
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), static_cast<GLint>(third));
    EXPECT_FALSE(d->ownsTexture());

    // Handing the same texture back does not delete it.
    d->setTexture(third, true, true);
    EXPECT_TRUE(gl->glIsTexture(third));
    // By now third is owned, so this is the call that would delete the texture still in use if old
    // and new names were not compared.
    d->setTexture(third, true, false);
    EXPECT_TRUE(gl->glIsTexture(third));
    EXPECT_TRUE(d->ownsTexture());

    // Peeling gives the texture to the caller.
    EXPECT_EQ(d->peelTexture(), third);
    // Peeling clears ownership, so the destroying pop leaves the texture and the test has to
    // delete it.
    EXPECT_FALSE(d->ownsTexture());
    manager.popDestination(true);
    EXPECT_TRUE(gl->glIsTexture(third));
    gl->glDeleteTextures(1, &third);
}

// The flag in setAttachment tells a texture (true) from a renderbuffer (false). The destination
// does not own what is attached this way, so the test creates and deletes the depth objects.
// Everything is 32 by 32 like the destinations, because OpenGL ES 2 requires equal sizes for a
// complete framebuffer.
TEST_F(GLFrameBufferTest, AttachmentsAreSetRemovedAndCopied) {
    auto* gl = Driver::GL();
    GLFrameBufferManager manager;
    StencilBuffer* stencil = manager.getStencilBuffer(32, 32);
    GLuint depth = 0;
    gl->glGenRenderbuffers(1, &depth);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 32, 32);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint depthTexture = newTexture();
    gl->glBindTexture(GL_TEXTURE_2D, depthTexture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 32, 32, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                     nullptr);
    gl->glBindTexture(GL_TEXTURE_2D, 0);

    GLRenderDestination* a = manager.pushDestination(32, 32);
    a->setAttachment(GLRenderDestination::kAttachmentStencil, stencil->renderbuffer(), false);
    a->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depthTexture), true);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), stencil->renderbuffer());
    EXPECT_EQ(attachedType(GL_STENCIL_ATTACHMENT), GL_RENDERBUFFER);
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depthTexture));
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_TEXTURE);
    // Replacing the depth attachment by a renderbuffer, then removing it
    // (separate depth and stencil buffers are not supported by every driver).
    a->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depth), false);
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth));
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_RENDERBUFFER);
    a->removeAttachment(GLRenderDestination::kAttachmentDepth);
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), 0);
    EXPECT_EQ(gl->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // The stencil buffer works: only the stencilled half is drawn.
    gl->glClearColor(0, 0, 0, 1);
    gl->glClearStencil(0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // glClear obeys the scissor box, so stencil 1 lands only in columns 0 to 15 and the rest keeps
    // 0. The quad then passes the GL_EQUAL test at x = 4, which turns white, and fails at x = 24,
    // which stays black.
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, 0, 16, 32);
    gl->glClearStencil(1);
    gl->glClear(GL_STENCIL_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glEnable(GL_STENCIL_TEST);
    gl->glStencilFunc(GL_EQUAL, 1, 0xFF);
    GLShader fill(GLTest::kQuadVertex, "uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n");
    fill.useProgram();
    fill.setUniform4f("color", Color(1, 1, 1, 1));
    GLTest::drawQuad(fill);
    gl->glDisable(GL_STENCIL_TEST);
    EXPECT_EQ(TestUtil::readPixelsRGBA(4, 4, 1, 1), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(TestUtil::readPixelsRGBA(24, 4, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));

    // Copying replaces the depth and stencil attachments with the other's:
    // b loses its depth texture and gains a's stencil buffer.
    GLRenderDestination* b = manager.pushDestination(32, 32);
    // Gives b a depth texture first, so the copy has something to take away; a has no depth
    // attachment any more at this point.
    b->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depthTexture), true);
    b->copyAttachment(a);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), stencil->renderbuffer());
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), 0);
    // And from a destination with only a depth renderbuffer.
    GLRenderDestination c(32, 32);
    c.bindDestination();
    c.setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depth), false);
    b->bindDestination();
    b->copyAttachment(&c);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), 0);
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), static_cast<GLint>(depth));
    EXPECT_EQ(attachedType(GL_DEPTH_ATTACHMENT), GL_RENDERBUFFER);
    b->setAttachment(GLRenderDestination::kAttachmentStencil, stencil->renderbuffer(), false);
    b->removeAttachment(GLRenderDestination::kAttachmentDepth);

    // Removing detaches without deleting; a missing point is ignored.
    b->removeAttachment(GLRenderDestination::kAttachmentStencil);
    // The second removal finds nothing attached and must raise no GL error, which glGetError
    // confirms below.
    b->removeAttachment(GLRenderDestination::kAttachmentStencil);
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), 0);
    EXPECT_TRUE(gl->glIsRenderbuffer(static_cast<GLuint>(stencil->renderbuffer())));
    EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    manager.popDestination(true);
    manager.popDestination(true);
    EXPECT_TRUE(gl->glIsRenderbuffer(depth));
    EXPECT_TRUE(gl->glIsTexture(depthTexture));
    manager.releaseStencilBuffer(stencil);
    gl->glDeleteRenderbuffers(1, &depth);
    gl->glDeleteTextures(1, &depthTexture);
}

TEST_F(GLFrameBufferTest, StencilPoolReusesBuffersBySize) {
    auto* gl = Driver::GL();
    GLFrameBufferManager manager;
    // Bound so that making stencil buffers can be seen to restore it; with 0 bound, a reset to 0
    // would go unnoticed.
    GLuint bound = 0;
    gl->glGenRenderbuffers(1, &bound);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, bound);

    StencilBuffer* wide = manager.getStencilBuffer(100, 50);
    StencilBuffer* tall = manager.getStencilBuffer(50, 100);
    // The renderbuffer binding is left as it was.
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(bound));
    EXPECT_NE(wide, tall);
    EXPECT_TRUE(wide->suitable(100, 50));
    EXPECT_FALSE(wide->suitable(50, 100));
    EXPECT_FALSE(wide->suitable(100, 51));
    // Storage of the requested size and format.
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(wide->renderbuffer()));
    GLint value = 0;
    gl->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &value);
    EXPECT_EQ(value, 100);
    gl->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &value);
    EXPECT_EQ(value, 50);
    gl->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &value);
    EXPECT_EQ(value, 8);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // Pool order: tall, wide. A 100x50 request takes wide and leaves tall.
    manager.releaseStencilBuffer(tall);
    manager.releaseStencilBuffer(wide);
    manager.releaseStencilBuffer(nullptr);
    EXPECT_EQ(manager.getStencilBuffer(100, 50), wide);
    // Only tall is left in the pool, and its width of 50 does not fit a request for 100, so a new
    // buffer is made.
    StencilBuffer* fresh = manager.getStencilBuffer(100, 50);
    EXPECT_NE(fresh, wide);
    EXPECT_NE(fresh, tall);
    EXPECT_EQ(manager.getStencilBuffer(50, 100), tall);

    // Releasing twice pools once: the second request makes a new buffer.
    manager.releaseStencilBuffer(tall);
    manager.releaseStencilBuffer(tall);
    // If the pool held tall twice, both requests would return the same pointer and two users would
    // share one buffer.
    EXPECT_EQ(manager.getStencilBuffer(50, 100), tall);
    StencilBuffer* another = manager.getStencilBuffer(50, 100);
    EXPECT_NE(another, tall);

    GLint freshName = fresh->renderbuffer();
    // A buffer that is out of the pool belongs to the caller, who may delete it. Deleting one that
    // is in the pool would leave the manager with a dangling pointer.
    delete fresh;
    EXPECT_FALSE(gl->glIsRenderbuffer(static_cast<GLuint>(freshName)));
    manager.releaseStencilBuffer(wide);
    manager.releaseStencilBuffer(tall);
    manager.releaseStencilBuffer(another);
    gl->glDeleteRenderbuffers(1, &bound);
}

// Runs in a child so that its output can be read as text. The lambda reports by return value: 2
// for a wrong viewport, 3 for a lost framebuffer, 0 for success. The push binds once and
// bindDestination binds again, so two warnings are expected; the pop binds framebuffer 0 and adds
// none.
TEST(GLFrameBufferLog, IncompleteFramebufferWarnsOnEveryBind) {
    std::string out = GLTest::inChildWithContext([] {
        auto* gl = Driver::GL();
        GLuint framebuffer = 0;
        gl->glGenFramebuffers(1, &framebuffer);
        GLFrameBufferManager manager;
        // A borrowed framebuffer with nothing attached is incomplete.
        auto* d = new GLRenderDestination(12, 6, 0, false, static_cast<int>(framebuffer));
        // The name is known only in the child, so it is printed for the expected warning text to
        // be built outside.
        printf("framebuffer %u\n", framebuffer);
        manager.pushDestination(d);
        GLint box[4] = {0};
        gl->glGetIntegerv(GL_VIEWPORT, box);
        if (box[2] != 12 || box[3] != 6)
            return 2;
        d->bindDestination();
        manager.popDestination(true);
        // Drawing went on: the framebuffer is still there for its owner.
        if (!gl->glIsFramebuffer(framebuffer))
            return 3;
        gl->glDeleteFramebuffers(1, &framebuffer);
        return 0;
    });
    unsigned int framebuffer = 0;
    // The warnings contain the same word and space, so this relies on the printed line coming
    // first. Otherwise sscanf finds no number and the assertion stops the test.
    size_t at = out.find("framebuffer ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(sscanf(out.c_str() + at, "framebuffer %u", &framebuffer), 1);
    std::string warning = "[WARNING] [OrvantaCore] ";
    std::string text = " : framebuffer incomplete:" + std::to_string(framebuffer) + " \n";
    EXPECT_EQ(GLTest::countOf(out, text), 2) << out;
    // Counts lines with the warning prefix whatever their text, so an unrelated extra warning
    // fails the test as well.
    int warnings = 0;
    for (const auto& line : TestUtil::splitLines(out)) {
        if (line.find(warning) != std::string::npos)
            ++warnings;
    }
    EXPECT_EQ(warnings, 2) << out;
}
