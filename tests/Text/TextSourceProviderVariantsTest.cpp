// The two alternative text drawing back ends: the corner mesh and its
// vertex layout, one indexed draw against the base's instanced draw, and
// the character-over-character compositing of the precise back end.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Template/Config.h"
#include "Text/TextAnimatorGroup.h"
#include "Text/ProviderManager.h"
#include "Text/TextDrawReference.h"
#include "Text/TextReference.h"
#include "Text/TextSourceProvider.h"
#include "Text/TextSourceProvider2.h"
#include "Text/TextSourceProviderPrecise.h"
#include "support/GLObjectCounter.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using Orvanta::Core::Affine;
using Orvanta::Core::Color;
using Orvanta::Core::Config;
using Orvanta::Core::GLShader;
using Orvanta::Core::GLTexture;
using Orvanta::Core::OpenGLSuite;
using Orvanta::Core::Rect;
using Orvanta::Core::RenderManager;
using Orvanta::Core::TextAnimatorGroup;
using Orvanta::Core::TextBuilder;
using Orvanta::Core::TextSourceProvider;
using Orvanta::Core::TextSourceProvider2;
using Orvanta::Core::TextSourceProviderPrecise;
using Orvanta::Core::Vec2;
using TextDrawReference::Quad;

namespace {

// Fetched from the driver at each call, so queries here and the hooks that DrawCounter installs go
// to the same table.
OpenGLSuite* gl() { return Orvanta::Core::Driver::GL(); }

// Reaches the shader of any provider.
template <typename P>
class Probe : public P {
public:
    using P::P;
    // The base is a dependent type here, so inherited members are found only through this->. These
    // three accessors open up state that the tests cannot reach from outside the provider.
    GLShader* shader() const { return this->mShader; }
    float margin() const { return this->strokeMargin(); }
    std::string cornerText() const { return this->cornerVertexShaderText(); }
};

using Manager = TextTest::ProviderManager;

// A provider of type P on a builder of its own, with one animator group
// of the given animators (none when empty).
template <typename P>
struct Scene {
    // The style is set on the builder before the provider exists, so the first read already sees
    // it. The animators string holds one or more JSON objects separated by commas, without the
    // enclosing brackets.
    Scene(const std::string& content, const std::string& animators, float strokeWidth = 0,
          const TextReference::FontInfo& font = TextReference::sans(), float size = 40)
        : builder(TextReference::builder(font, content, size)) {
        builder->setFontColor(0xFF20C040u);
        builder->setStrokeColor(0xFF2040E0u);
        builder->setStrokeWidth(strokeWidth);
        provider.reset(new Probe<P>(builder.get(), nullptr, false));
        // With an empty string setAnimators is never called, which gives the plain text case.
        if (!animators.empty()) {
            // The objects are pasted into the animator array of a complete text description. Its
            // 25 fps must agree with the division by 25.0 in draw(), or frame and time would name
            // different moments.
            json.Parse((R"({"fps": 25, "duration": 50, "text_property": {"size": 40}, "animator": [)" + animators +
                        "]}")
                           .c_str());
            group.reset(new TextAnimatorGroup(json));
            // The provider is given raw pointers. The vector ends with the constructor, but the
            // group itself lives on in the member.
            std::vector<TextAnimatorGroup*> groups = {group.get()};
            provider->setAnimators(groups);
        }
    }
    // Reads frame f and draws; the texture delivered.
    GLTexture draw(RenderManager* manager, long f = 0) {
        // The read must come first, since it prepares the frame that the update then draws. Frame
        // 1 is read at 1 / 25.0 = 0.04 s. EXPECT is used because the fatal ASSERT macros need a
        // function returning void; after a failure the texture is still returned for the caller to
        // check.
        EXPECT_TRUE(provider->readNextFrame(f, f / 25.0, true));
        GLTexture out;
        EXPECT_TRUE(provider->updateTextureWithCurrentFrameData(manager, &out));
        return out;
    }
    // Declaration order matters: members are destroyed in reverse, so the provider goes first,
    // while the group and builder it was given as raw pointers still exist.
    std::unique_ptr<TextBuilder> builder;
    rapidjson::Document json;
    std::unique_ptr<TextAnimatorGroup> group;
    std::unique_ptr<Probe<P>> provider;
};

// The quads of a corner mesh: each character's first corner and its two
// edges, its atlas cell and its colours.
std::vector<Quad> cornerQuads(const std::vector<float>& v, int stride, bool o, bool f, bool s,
                              const TextBuilder& b) {
    // Reads the mesh back as parallelograms. A vertex is x, y, u, v, then opacity (1 float), fill
    // (4) and stroke (4), each present only if its flag is set. The stride counts floats and must
    // be above zero for the loop to advance.
    std::vector<Quad> quads;
    const size_t vertex = static_cast<size_t>(stride);
    for (size_t i = 0; i + 4 * vertex <= v.size(); i += 4 * vertex) {
        // Corners are stored as top-left, bottom-left, bottom-right, top-right, hence the crossed
        // order of the names: the second vertex is c01 and the fourth c10.
        const float* c00 = &v[i];
        const float* c01 = &v[i + vertex];
        const float* c11 = &v[i + 2 * vertex];
        const float* c10 = &v[i + 3 * vertex];
        Quad q;
        // (a, b) is the top edge and (c, d) the left edge, both starting at (tx, ty). The position
        // of the fourth corner, c11, is not read; it is taken to follow from the two edges.
        q.a = c10[0] - c00[0];
        q.b = c10[1] - c00[1];
        q.c = c01[0] - c00[0];
        q.d = c01[1] - c00[1];
        q.tx = c00[0];
        q.ty = c00[1];
        q.u = c00[2];
        q.v = c00[3];
        // The opposite corner gives cell width and height in one step, as both coordinates differ
        // there.
        q.du = c11[2] - c00[2];
        q.dv = c11[3] - c00[3];
        // k walks over the optional fields and moves only past those present. With all three,
        // opacity is at 4, fill at 5 and stroke at 9, which makes 13 floats; without opacity the
        // fill starts at 4.
        size_t k = 4;
        q.alpha = o ? c00[k++] : 1.0;
        // Without a fill attribute the colour is the builder's, or fully transparent when filling
        // is switched off. Colours are read from the first corner and stand for the whole
        // character.
        q.fill = b.getApplyFill() ? Color(b.getFontColor()) : Color(0, 0, 0, 0);
        if (f) {
            q.fill = Color(c00[k], c00[k + 1], c00[k + 2], c00[k + 3]);
            k += 4;
        }
        q.stroke = Color(b.getStrokeColor());
        if (s) {
            q.stroke = Color(c00[k], c00[k + 1], c00[k + 2], c00[k + 3]);
        }
        quads.push_back(q);
    }
    return quads;
}

// Call this after a draw, when the mesh and the attribute flags describe the same frame. It suits
// the two corner mesh providers; the base keeps one instance record per character in vertexData()
// instead.
template <typename P>
std::vector<Quad> quadsOf(const Scene<P>& scene) {
    const auto& p = *scene.provider;
    return cornerQuads(p.vertexData(), p.vertexStride(), p.hasOpacityAttribute(), p.hasFillAttribute(),
                       p.hasStrokeAttribute(), *scene.builder);
}

// Solves (x, y) = (tx, ty) + u * (a, b) + t * (c, d) by Cramer's rule; the point is inside when
// both factors lie in 0 to 1, edges included. For a 10 by 20 upright quad at the origin, the point
// (5, 5) gives det 200, u = 100 / 200 = 0.5 and t = 50 / 200 = 0.25. The quad must have an area,
// or det is 0.
bool inside(const Quad& q, double x, double y) {
    const double det = q.a * q.d - q.c * q.b;
    const double u = (q.d * (x - q.tx) - q.c * (y - q.ty)) / det;
    const double t = (-q.b * (x - q.tx) + q.a * (y - q.ty)) / det;
    return u >= 0 && u <= 1 && t >= 0 && t <= 1;
}

// Any fraction is dropped. The rect is filled in by a read, so take the size after drawing.
int textureWidth(const TextSourceProvider& p) { return static_cast<int>(p.getTextRect().width); }
int textureHeight(const TextSourceProvider& p) { return static_cast<int>(p.getTextRect().height); }

class TextVariants : public TestUtil::GLTestFixture {};

// Draws the same two letters with both variants and compares the mesh size, the linked program,
// the GL pointer state and the shader texts with one table row. An optional attribute must appear
// in all of them or in none.
TEST_F(TextVariants, VertexLayoutAndShaderSwitches) {
    struct Attribute {
        const char* name;
        // Locations are dealt out without gaps after position (0) and input_uv (1), so fill sits
        // at 3 behind opacity but at 2 when opacity is missing.
        int location;
        int offset;  // bytes
        GLenum type;
    };
    struct Case {
        const char* what;
        std::string animators;
        float strokeWidth;
        // Floats per vertex: 4 for position and atlas coordinates, plus 1 for opacity and 4 for
        // each colour.
        int floats;
        std::vector<Attribute> optional;
        bool strokeColour;  // "stroke_color" in the fragment text
    };
    const std::string all =
        R"({"opacity": {"value": [50]}, "text_fill": {"color": {"value": ["#FFE01020"]}},)"
        R"( "text_stroke": {"color": {"value": ["#FF10E020"]}}})";
    // The first row uses everything: 4 + 1 + 4 + 4 = 13 floats, with stroke at byte (4 + 1 + 4) *
    // 4 = 36. The last row animates a stroke colour at width 0, which must add neither an
    // attribute nor any stroke code.
    const std::vector<Case> cases = {
        {"opacity, fill and stroke, width 3", all, 3, 13,
         {{"opacity", 2, 16, GL_FLOAT}, {"fill", 3, 20, GL_FLOAT_VEC4}, {"stroke", 4, 36, GL_FLOAT_VEC4}}, true},
        {"nothing animated", R"({"rotate": {"value": [10]}})", 0, 4, {}, false},
        {"fill without opacity", R"({"text_fill": {"color": {"value": ["#FFE01020"]}}})", 0, 8,
         {{"fill", 2, 16, GL_FLOAT_VEC4}}, false},
        {"stroke property at width 0", R"({"text_stroke": {"color": {"value": ["#FF10E020"]}}})", 0, 4, {},
         false},
    };
    Manager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene<TextSourceProvider2> a("Hi", c.animators, c.strokeWidth);
        Scene<TextSourceProviderPrecise> b("Hi", c.animators, c.strokeWidth);
        ASSERT_NE(a.draw(manager.get()).id, 0u);
        ASSERT_NE(b.draw(manager.get()).id, 0u);
        // The two scenes have different types, so their results are copied into one plain struct
        // that a single loop can check.
        struct Drawn {
            const char* kind;
            int stride;
            size_t vertices;
            GLShader* shader;
            std::string vertexText;
            std::string fragmentText;
        };
        const std::vector<Drawn> drawn = {
            {"one draw", a.provider->vertexStride(), a.provider->vertexData().size(), a.provider->shader(),
             a.provider->cornerText(), a.provider->fragmentShaderText()},
            {"precise", b.provider->vertexStride(), b.provider->vertexData().size(), b.provider->shader(),
             b.provider->cornerText(), b.provider->preciseFragmentShaderText()},
        };
        for (const Drawn& d : drawn) {
            SCOPED_TRACE(d.kind);
            EXPECT_EQ(d.stride, c.floats);
            // Despite its name this field counts floats: 2 letters * 4 corners * 13 floats = 104
            // in the first row.
            EXPECT_EQ(d.vertices, static_cast<size_t>(2 * 4 * c.floats));
            ASSERT_NE(d.shader, nullptr);
            const GLuint program = d.shader->program();
            ASSERT_NE(program, 0u);
            GLint active = 0;
            gl()->glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &active);
            // GL counts only attributes that the linked program uses, so a declared but unused one
            // would make this number too small.
            EXPECT_EQ(active, 2 + static_cast<GLint>(c.optional.size()));
            EXPECT_EQ(gl()->glGetAttribLocation(program, "position"), 0);
            EXPECT_EQ(gl()->glGetAttribLocation(program, "input_uv"), 1);
            for (const Attribute& at : c.optional) {
                SCOPED_TRACE(at.name);
                EXPECT_EQ(gl()->glGetAttribLocation(program, at.name), at.location);
                // The closing semicolon makes the search match the whole declaration, not a longer
                // name that begins the same way.
                EXPECT_NE(d.vertexText.find(std::string("attribute ") + (at.type == GL_FLOAT ? "float " : "vec4 ") +
                                            at.name + ";"),
                          std::string::npos);
                GLint offset = -1;
                void* pointer = nullptr;
                // GL keeps an attribute's pointer and stride after its array is disabled, so they
                // can still be read after the draw. With a buffer bound, the pointer is a byte
                // offset into that buffer.
                gl()->glGetVertexAttribPointerv(static_cast<GLuint>(at.location), GL_VERTEX_ATTRIB_ARRAY_POINTER,
                                                &pointer);
                offset = static_cast<GLint>(reinterpret_cast<intptr_t>(pointer));
                EXPECT_EQ(offset, at.offset);
                GLint stride = 0;
                gl()->glGetVertexAttribiv(static_cast<GLuint>(at.location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
                // GL reports the stride in bytes, the table holds floats: 13 floats become 52.
                EXPECT_EQ(stride, 4 * c.floats);
            }
            // The active attributes by name and type.
            for (GLint i = 0; i < active; ++i) {
                char name[32] = {0};
                GLint size = 0;
                GLenum type = 0;
                gl()->glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
                const std::string n = name;
                if (n == "position" || n == "input_uv") {
                    EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC2)) << n;
                    continue;
                }
                // The reverse check: whatever the program uses beyond the two fixed attributes
                // must be listed in the row, with the same type.
                auto found = std::find_if(c.optional.begin(), c.optional.end(),
                                          [&](const Attribute& at) { return n == at.name; });
                ASSERT_NE(found, c.optional.end()) << n;
                EXPECT_EQ(type, found->type) << n;
            }
            EXPECT_EQ(d.fragmentText.find("stroke_color") != std::string::npos, c.strokeColour);
            // The bare word is searched for, so without a stroke the vertex text may not mention
            // it under any name.
            EXPECT_EQ(d.vertexText.find("stroke") != std::string::npos, c.strokeColour);
        }
        // No attribute array is left enabled.
        for (GLuint location = 0; location < 8; ++location) {
            // Starts at 1 so that a query which writes nothing fails the check.
            GLint enabled = 1;
            gl()->glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ(enabled, 0) << location;
        }
    }
}

// Unanimated text keeps the corners equal to the layout rectangles, so the mesh can be compared
// number by number.
TEST_F(TextVariants, CornersAndIndices) {
    Manager manager;
    Scene<TextSourceProvider2> s("abc", "");
    s.draw(manager.get());
    const auto& p = *s.provider;
    // Each character takes 4 vertices and 6 indices: triangles 0, 1, 2 and 2, 0, 3, moved on by 4
    // per character. The second character is therefore 4, 5, 6, 6, 4, 7.
    EXPECT_EQ(p.indices(), (std::vector<uint32_t>{0, 1, 2, 2, 0, 3, 4, 5, 6, 6, 4, 7, 8, 9, 10, 10, 8, 11}));
    ASSERT_EQ(p.vertexData().size(), 12u * 4u);
    const auto& layout = s.provider->getLayoutData();
    ASSERT_EQ(layout.size(), 3u);
    const auto* atlas = p.glyphAtlas();
    const float margin = p.margin();
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The placed rectangle is grown by the stroke margin, while the atlas cell is used as
        // stored. Growing only one of them in the provider would stretch or shift the glyph.
        const Rect r = layout[k].placedRect.expand(margin);
        const Rect cell = layout[k].atlasRect;
        // Atlas coordinates are divided by the atlas size to give texture coordinates. The
        // division has to be in float.
        const float aw = static_cast<float>(atlas->width);
        const float ah = static_cast<float>(atlas->height);
        // Top-left, bottom-left, bottom-right, top-right.
        const float expected[4][4] = {
            {r.x, r.y, cell.x / aw, cell.y / ah},
            {r.x, r.y + r.height, cell.x / aw, (cell.y + cell.height) / ah},
            {r.x + r.width, r.y + r.height, (cell.x + cell.width) / aw, (cell.y + cell.height) / ah},
            {r.x + r.width, r.y, (cell.x + cell.width) / aw, cell.y / ah},
        };
        for (int corner = 0; corner < 4; ++corner) {
            for (int i = 0; i < 4; ++i) {
                // Four floats per vertex and four vertices per character: character 1, corner 2,
                // component 3 is at (1 * 4 + 2) * 4 + 3 = 27.
                EXPECT_NEAR(p.vertexData()[(k * 4 + static_cast<size_t>(corner)) * 4 + static_cast<size_t>(i)],
                            expected[corner][i], 1e-4)
                    << corner << " " << i;
            }
        }
    }
}

TEST_F(TextVariants, OneDrawMatchesTheBaseDraw) {
    struct Case {
        const char* what;
        std::string animators;
    };
    const std::vector<Case> cases = {
        {"unanimated", ""},
        {"rotation 30", R"({"rotate": {"value": [30]}})"},
        {"scale 1.5", R"({"scale": {"value": [[150, 150]]}})"},
        {"opacity 0.5", R"({"opacity": {"value": [50]}})"},
        {"animated fill", R"({"text_fill": {"color": {"value": ["#FFE01020"]}}})"},
    };
    Manager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene<TextSourceProvider> base("Ag", c.animators);
        Scene<TextSourceProvider2> one("Ag", c.animators);
        const GLTexture a = base.draw(manager.get());
        const GLTexture b = one.draw(manager.get());
        // Equal rects come first, because the size taken from one provider is then used to read
        // both textures.
        EXPECT_EQ(base.provider->getTextRect(), one.provider->getTextRect());
        const int w = textureWidth(*one.provider);
        const int h = textureHeight(*one.provider);
        const std::vector<uint8_t> pa = TestUtil::readTextureRGBA(a.id, w, h);
        const std::vector<uint8_t> pb = TestUtil::readTextureRGBA(b.id, w, h);
        ASSERT_EQ(pa.size(), pb.size());
        // Colours weighted by alpha: a clear pixel's colour shows nothing.
        int worst = 0;
        for (size_t i = 0; i < pa.size(); i += 4) {
            // This c is the channel and hides the case of the outer loop. Colours are scaled by
            // their own alpha, and alpha is compared as it is: 200 against 204, both at alpha 128,
            // gives 100.4 against 102.4, a difference of 2 that still passes.
            for (size_t c = 0; c < 4; ++c) {
                const double wa = c < 3 ? pa[i + 3] / 255.0 : 1.0;
                const double wb = c < 3 ? pb[i + 3] / 255.0 : 1.0;
                worst = std::max(worst,
                                 static_cast<int>(std::lround(std::fabs(pa[i + c] * wa - pb[i + c] * wb))));
            }
        }
        EXPECT_LE(worst, 2);
        // Blending switched on for the draw must be off again, or it would leak into whatever
        // draws next.
        EXPECT_FALSE(gl()->glIsEnabled(GL_BLEND));
    }
}

// Vertical text of multi-byte characters, scaled about the centre of each
// grown cell, turned into the column: the base limits that centre, the
// variants do not.
TEST_F(TextVariants, VerticalTextTurnsAboutTheCellCentre) {
    Manager manager;
    const std::string content = "\xE6\x96\x87\xE5\xAD\x97";  // two CJK ideographs
    const std::string scale = R"({"scale": {"value": [[200, 200]]}})";
    Scene<TextSourceProvider2> one(content, scale, 0, TextReference::noto(), 40);
    // The direction must be set before the first draw, since the read lays out the text.
    one.builder->setTextDirection(TextBuilder::Vertical);
    Scene<TextSourceProvider> base(content, scale, 0, TextReference::noto(), 40);
    base.builder->setTextDirection(TextBuilder::Vertical);
    const GLTexture out = one.draw(manager.get());
    base.draw(manager.get());

    const auto& layout = one.provider->getLayoutData();
    ASSERT_EQ(layout.size(), 2u);
    const float margin = one.provider->margin();
    Affine turn(true);
    turn.setRotate(90);
    // The images of the two unit axes under the turn. Subtracting the image of the origin leaves
    // pure directions, whatever translation the matrix holds.
    const Vec2 ex = turn.getTransform(Vec2(1, 0)) - turn.getTransform(Vec2(0, 0));
    const Vec2 ey = turn.getTransform(Vec2(0, 1)) - turn.getTransform(Vec2(0, 0));
    std::vector<Quad> expected;
    bool baseDiffers = false;
    const std::vector<float>& instances = base.provider->vertexData();
    for (size_t k = 0; k < layout.size(); ++k) {
        const auto& l = layout[k];
        // Makes sure the layout entries really are multi-byte characters, the case this test is
        // about.
        ASSERT_GT(l.byteCount, 1u);
        const Rect r = l.placedRect.expand(margin);
        // Both points are taken from the grown cell and then turned, so the scaling below happens
        // in column space.
        const Vec2 pivot = turn.getTransform(r.getCenter());
        const Vec2 origin = turn.getTransform(r.getPoint());
        Quad q;
        // 200 percent is a factor of 2 on both turned edges.
        q.a = 2.0 * r.width * ex.x;
        q.b = 2.0 * r.width * ex.y;
        q.c = 2.0 * r.height * ey.x;
        q.d = 2.0 * r.height * ey.y;
        // Scaling by 2 about the pivot: pivot + 2 * (origin - pivot) = 2 * origin - pivot. With
        // the pivot at 30 and the corner at 10, the corner moves to -10, so its distance grows
        // from 20 to 40.
        q.tx = 2.0 * origin.x - pivot.x;
        q.ty = 2.0 * origin.y - pivot.y;
        const auto* atlas = one.provider->glyphAtlas();
        q.u = l.atlasRect.x / atlas->width;
        q.v = l.atlasRect.y / atlas->height;
        q.du = l.atlasRect.width / atlas->width;
        q.dv = l.atlasRect.height / atlas->height;
        q.fill = Color(one.builder->getFontColor());
        expected.push_back(q);
        // The base's translation of the same character.
        const float* record = &instances[k * static_cast<size_t>(base.provider->instanceStride())];
        // Half a unit in x or y is enough to tell the two centres apart and is well above rounding
        // noise.
        if (std::fabs(record[6] - q.tx) > 0.5 || std::fabs(record[9] - q.ty) > 0.5) {
            baseDiffers = true;
        }
    }
    // If the base agreed for both characters, the text would not separate the two ways of choosing
    // the centre and the comparison below would prove less.
    EXPECT_TRUE(baseDiffers) << "the limited centre of the base is not exercised";
    const int w = textureWidth(*one.provider);
    const int h = textureHeight(*one.provider);
    // The reference is drawn from the quads computed above, not from the provider's mesh, so wrong
    // corners in the mesh show up as wrong pixels.
    const std::vector<float> reference = TextDrawReference::draw(
        expected, *one.provider->glyphAtlas(), *one.builder, one.provider->getTextRect(), w, h);
    EXPECT_LE(TextDrawReference::worstPremultipliedDifference(TestUtil::readTextureRGBA(out.id, w, h),
                                                              reference, w, h),
              3);
}

// Counts indexed draws and texture copies (whole or part) through the
// thread's GL table.
class DrawCounter {
public:
    // Swaps three entries of the table for counting versions. Only one counter may exist at a
    // time: the saved pointers are static, so a second one would save the first one's hooks as the
    // originals, and those would then call themselves without end.
    DrawCounter() {
        sDraws = 0;
        sCopies = 0;
        sDraw = gl()->glDrawElements;
        sCopy = gl()->glCopyTexImage2D;
        sCopyPart = gl()->glCopyTexSubImage2D;
        // A lambda converts to a plain function pointer only if it captures nothing, which is why
        // counts and originals are static. The real function is still called, so the pixels stay
        // correct while counting.
        gl()->glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
            ++sDraws;
            sDraw(mode, count, type, indices);
        };
        gl()->glCopyTexImage2D = [](GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei w,
                                    GLsizei h, GLint border) {
            ++sCopies;
            sCopy(target, level, format, x, y, w, h, border);
        };
        gl()->glCopyTexSubImage2D = [](GLenum target, GLint level, GLint xOffset, GLint yOffset, GLint x, GLint y,
                                       GLsizei w, GLsizei h) {
            ++sCopies;
            sCopyPart(target, level, xOffset, yOffset, x, y, w, h);
        };
    }
    // Puts the originals back, also when a failed ASSERT leaves the test early.
    ~DrawCounter() {
        gl()->glDrawElements = sDraw;
        gl()->glCopyTexImage2D = sCopy;
        gl()->glCopyTexSubImage2D = sCopyPart;
    }
    int draws() const { return sDraws; }
    int copies() const { return sCopies; }

private:
    static inline int sDraws = 0;
    static inline int sCopies = 0;
    // decltype takes the pointer type from the table itself, so the saved pointer matches its
    // signature.
    static inline decltype(OpenGLSuite::glDrawElements) sDraw = nullptr;
    static inline decltype(OpenGLSuite::glCopyTexImage2D) sCopy = nullptr;
    static inline decltype(OpenGLSuite::glCopyTexSubImage2D) sCopyPart = nullptr;
};

TEST_F(TextVariants, PreciseCompositesEachCharacterOverTheOnesBefore) {
    // Two large turned letters that overlap; the second in its own fill.
    const std::string animators =
        R"({"scale": {"value": [[260, 260]]}, "rotate": {"value": [20]}},)"
        R"({"text_fill": {"color": {"value": ["#C0E01020"]}},)"
        R"( "selector": [{"type": 1, "start": {"value": [50]}, "end": {"value": [100]}}]})";
    // Both animator objects above go into one group: the first scales and turns both letters, the
    // second recolours the half picked by its selector.
    Manager manager;
    Scene<TextSourceProviderPrecise> precise("oo", animators);
    Scene<TextSourceProvider> base("oo", animators);
    GLTexture out;
    {
        // The block ends the counter before the base draws, so only the precise back end is
        // counted and the original functions are back in place.
        DrawCounter counter;
        out = precise.draw(manager.get());
        // One draw per character, with a copy between the two so that the second can read what
        // lies beneath it. The single character at the end needs no such copy.
        EXPECT_EQ(counter.draws(), 2);
        EXPECT_EQ(counter.copies(), 1);
    }
    const GLTexture under = base.draw(manager.get());
    const auto& p = *precise.provider;
    // Of the two textures, the one at preTextureIndex() is the input of the last step, so the
    // result is in the other: index 0 there means texture 1 is delivered.
    ASSERT_EQ(out.id, p.pingPongTexture(1 - p.preTextureIndex()));
    const int w = textureWidth(p);
    const int h = textureHeight(p);
    // The quads come from the provider's own mesh, so this test judges how the characters are
    // composed and not where they are placed.
    const std::vector<Quad> quads = quadsOf(precise);
    ASSERT_EQ(quads.size(), 2u);
    // With equal fills, a letter drawn in the other's colour would go unnoticed.
    EXPECT_FALSE(quads[0].fill == quads[1].fill);
    const std::vector<float> reference =
        TextDrawReference::draw(quads, *p.glyphAtlas(), *precise.builder, p.getTextRect(), w, h);
    const std::vector<uint8_t> pixels = TestUtil::readTextureRGBA(out.id, w, h);
    EXPECT_LE(TextDrawReference::worstPremultipliedDifference(pixels, reference, w, h), 3);

    // The base's one blended draw composes the same.
    const std::vector<uint8_t> basePixels = TestUtil::readTextureRGBA(under.id, w, h);
    EXPECT_LE(TextDrawReference::worstPremultipliedDifference(basePixels, reference, w, h), 3);

    // Where the quads overlap the reference composes both; outside every
    // quad both results are clear.
    const Rect rect = p.getTextRect();
    int overlapping = 0;
    int outsideAll = 0;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            // Samples at the pixel centre, moved by the rect's origin into the coordinates of the
            // quads.
            const double x = rect.x + px + 0.5;
            const double y = rect.y + py + 0.5;
            // Two bools added up: 0 is outside both quads, 2 is the overlap. Pixels in exactly one
            // quad are covered by the image comparison above.
            const int in = inside(quads[0], x, y) + inside(quads[1], x, y);
            // py counts from the top while the pixels are read back from the bottom row up, so row
            // 0 of 100 is found at row 99. The factor 4 is bytes per pixel.
            const size_t at = (static_cast<size_t>(h - 1 - py) * w + px) * 4;
            if (in == 2) {
                ++overlapping;
            } else if (in == 0) {
                ++outsideAll;
                ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4),
                          (std::vector<uint8_t>{0, 0, 0, 0}));
                // For the base only alpha is checked, as the colour of a clear pixel does not
                // show.
                ASSERT_EQ(basePixels[at + 3], 0);
            }
        }
    }
    // Without these two counts the test could pass with letters that never overlap, or with no
    // outside pixel ever checked.
    EXPECT_GT(overlapping, 50);
    EXPECT_GT(outsideAll, 50);

    // One character: one draw, no copy.
    Scene<TextSourceProviderPrecise> single("o", "");
    // A new counter starts from zero. It is made after the scene, so it covers just this draw.
    DrawCounter counter;
    EXPECT_NE(single.draw(manager.get()).id, 0u);
    EXPECT_EQ(counter.draws(), 1);
    EXPECT_EQ(counter.copies(), 0);
}

TEST_F(TextVariants, PreciseFollowsASizeChangeWithoutAtlasRebuild) {
    Manager manager;
    // The letters grow between frames 0 and 1; the glyph map stays.
    Scene<TextSourceProviderPrecise> s("Hi", R"({"scale": {"index": 0, "value": [[100, 100], [220, 220]]}})");
    s.draw(manager.get(), 0);
    // Kept now because the next read changes the rect.
    const int w0 = textureWidth(*s.provider);
    // The two steps of Scene::draw are done by hand so that the dirty flags can be looked at
    // between them.
    ASSERT_TRUE(s.provider->readNextFrame(1, 0.04, true));
    // The glyph map is not marked, so the textures must follow the new rect without an atlas
    // rebuild to prompt them.
    EXPECT_EQ(s.provider->dirtyFlags() & TextSourceProvider::kDirtyGlyphMap, 0u);
    GLTexture out;
    ASSERT_TRUE(s.provider->updateTextureWithCurrentFrameData(manager.get(), &out));
    const int w = textureWidth(*s.provider);
    const int h = textureHeight(*s.provider);
    // More than one and a half times as wide, in whole numbers: a first width of 81 requires more
    // than 121. This proves that the size did change before the pixels are compared.
    EXPECT_GT(w, w0 * 3 / 2);
    const std::vector<float> reference = TextDrawReference::draw(quadsOf(s), *s.provider->glyphAtlas(),
                                                                 *s.builder, s.provider->getTextRect(), w, h);
    EXPECT_LE(TextDrawReference::worstPremultipliedDifference(TestUtil::readTextureRGBA(out.id, w, h), reference, w, h),
              3);
}

TEST_F(TextVariants, PreciseWithoutAtlasMakesNoTexture) {
    Manager manager;
    Scene<TextSourceProviderPrecise> s("Hi", "");
    // Never read: no atlas and an empty rect.
    GLint before = -1;
    // A refused update must leave the caller's framebuffer bound, so the binding is noted before
    // and compared after.
    gl()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    TestUtil::GLObjectCounter made;
    GLTexture out;
    // A made-up id, so that the 0 expected below can only come from the update clearing it.
    out.id = 7;
    EXPECT_FALSE(s.provider->updateTextureWithCurrentFrameData(manager.get(), &out));
    EXPECT_EQ(out.id, 0u);
    EXPECT_EQ(made.count(), 0);
    // The textures are not created ahead of time either: the slot still holds 0, GL's name for no
    // texture.
    EXPECT_EQ(s.provider->pingPongTexture(0), 0u);
    GLint after = -1;
    gl()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
    // A later read draws as usual.
    EXPECT_NE(s.draw(manager.get()).id, 0u);
}

}  // namespace
