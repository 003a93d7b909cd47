// The text source provider: construction and loading, dirty bits and state
// operations, the per-frame animation, the instance data and shaders, and
// the instanced draw against a CPU reference of the same chain.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Affine.h"
#include "GL/Driver.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"
#include "Template/Config.h"
#include "Text/TextAnimatorGroup.h"
#include "Text/ProviderManager.h"
#include "Text/TextDrawReference.h"
#include "Text/TextProviderFactory.h"
#include "Text/TextReference.h"
#include "Text/TextSourceProvider.h"
#include "support/FontFixtures.h"
#include "support/GLTestFixture.h"
#include "support/TestUtil.h"

using Orvanta::Core::BaseAnimation;
using Orvanta::Core::Color;
using Orvanta::Core::Config;
using Orvanta::Core::GLTexture;
using Orvanta::Core::Rect;
using Orvanta::Core::RenderManager;
using Orvanta::Core::RenderSettings;
using Orvanta::Core::TextAnimatorGroup;
using Orvanta::Core::TextBuilder;
using Orvanta::Core::TextProviderFactory;
using Orvanta::Core::TextSourceProvider;
using Orvanta::Core::UserTextData;

namespace {

// A syntax error is reported together with the text but does not stop the caller: the function
// returns a value, and gtest's ASSERT macros need a void function. The test then goes on with
// whatever document came out.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

// A text description: the text document, then further top-level members.
std::string description(const std::string& textProperty, const std::string& rest = "") {
    // The comma goes in only when there is something after it, since JSON allows no trailing
    // comma. For example, `"size": 3` with the rest `"fps": 25` becomes `{"text_property":
    // {"size": 3}, "fps": 25}`.
    return R"({"text_property": {)" + textProperty + "}" + (rest.empty() ? "" : ", " + rest) + "}";
}

// The content is pasted into the JSON as it is, so it must hold no quote, backslash or control
// character. The members passed in more join the same text_property object, unlike the rest
// argument of description(), which lands beside it.
std::string sansText(const std::string& content, int size, const std::string& more = "") {
    return R"("default": ")" + content + R"(", "size": )" + std::to_string(size) +
           R"(, "font_family": "DejaVu Sans", "fill": "#FF20C040")" + (more.empty() ? "" : ", " + more);
}

// The descriptions name the font by its family, so the file has to be loaded before a provider is
// made from one of them. ConstructionAndLoading checks that the builder ends up with this very
// path.
void registerSans() {
    RenderSettings::loadFontFile(FontFixtures::dejavu("DejaVuSans.ttf"));
}

// Reaches the protected state.
class Probe : public TextSourceProvider {
public:
    using TextSourceProvider::TextSourceProvider;
    // Plants a rect with fractions directly, so the rounding in getTextRect() can be tested
    // without reading a frame.
    void setTextRect(const Rect& r) { mTextRect = r; }
    // Stands in for the layout a frame read would produce, which lets TextRects work with round
    // widths instead of font metrics.
    void setLayout(std::vector<TextBuilder::LayoutData> layout) { mLayoutData = std::move(layout); }
    bool ownsBuilder() const { return mOwnsBuilder; }
    bool ownsAnimators() const { return mOwnsAnimators; }
    int64_t lastFrame() const { return mLastFrame; }
    // A new provider starts with all four bits set (15), so a test that looks for the bits of one
    // call has to clear them first.
    void clearDirty() { mDirtyFlags = 0; }
    // The rect as stored, before getTextRect() turns its members into whole numbers.
    const Rect& rawTextRect() const { return mTextRect; }
};

using Manager = TextTest::ProviderManager;

// Each case loads one description and checks the state right after construction, before a frame is
// read. A load that fails still has to give a valid provider, with empty content and no animator
// group.
TEST(TextSourceProvider, ConstructionAndLoading) {
    registerSans();
    TestUtil::TempDir dir("orvanta-text-provider");
    const std::string plain = description(sansText("Hi", 20));
    const std::string withDocument =
        description(sansText("Hi", 20), R"("document": {"value": [{"index": 0, "value": "A"}]})");
    const std::string withAnimator =
        description(sansText("Hi", 20), R"("fps": 25, "duration": 10, "animator": [{"rotate": {"value": [5]}}])");
    struct Case {
        const char* what;
        std::string json;  // empty: a missing file
        bool flag;
        size_t groups;
        bool document;
        uint32_t types;
        std::string content;
    };
    // The flag decides whether a group is made from the description. With it on, a root object
    // yields one group even when it holds no animation, hence 1 group with types 0 for the plain
    // text; with it off there are 0 groups even if a document is given. Input that cannot be read
    // as an object yields none in either case.
    const std::vector<Case> cases = {
        {"missing file", "", true, 0, false, 0, ""},
        {"not JSON", "{oops", true, 0, false, 0, ""},
        {"root not an object", "[1, 2]", true, 0, false, 0, ""},
        {"text_property only, flag off", plain, false, 0, false, 0, "Hi"},
        {"text_property only, flag on", plain, true, 1, false, 0, "Hi"},
        {"document, flag off", withDocument, false, 0, false, 0, "Hi"},
        {"document, flag on", withDocument, true, 1, true, BaseAnimation::Document, "Hi"},
        {"animator, flag on", withAnimator, true, 1, false, BaseAnimation::Rotation, "Hi"},
        {"text_property not an object", R"({"text_property": 3, "document": []})", true, 1, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("t.json");
        // All cases share one path, so the file of the case before has to go; a case with empty
        // json would otherwise load it instead of finding nothing.
        std::remove(path.c_str());
        if (!c.json.empty()) {
            // The stream is a temporary that closes at the end of this statement, so the text is
            // on disk before the factory opens the file.
            std::ofstream(path) << c.json;
        }
        std::unique_ptr<TextSourceProvider> p(TextProviderFactory::createTextProvider(path, nullptr, c.flag));
        EXPECT_TRUE(p->isValid());
        EXPECT_TRUE(p->changed());
        // 15 is 1 + 2 + 4 + 8: animation, text map, layout and shader all wait for their first
        // build. UserTextDataMarksOnlyDifferences ties each bit to its mark.
        EXPECT_EQ(p->dirtyFlags(), 15u);
        EXPECT_EQ(p->getFilePath(), path);
        EXPECT_EQ(p->getTextRect(), Rect(0, 0, 0, 0));
        EXPECT_EQ(p->animators().size(), c.groups);
        EXPECT_EQ(p->hasDocument(), c.document);
        EXPECT_EQ(p->animationTypes(), c.types);
        EXPECT_EQ(p->getTextBuilder()->getContent(), c.content);
        EXPECT_EQ(p->outputColorFormat(), Orvanta::Core::kColorFormatRGBA);
        EXPECT_TRUE(p->ownTexture());
        // Cases without content named no font family either, so there is no font file to compare.
        if (!c.content.empty()) {
            EXPECT_EQ(p->getTextBuilder()->getFontFile(), FontFixtures::dejavu("DejaVuSans.ttf"));
        }
        // The JSON form loads the same.
        if (!c.json.empty() && c.json[0] == '{' && c.json[1] != 'o') {
            // The test on the first two characters picks the cases whose root is an object:
            // "{oops" is stopped by its 'o' and "[1, 2]" by its bracket. Without it, parse() would
            // report an error for the input that is broken on purpose.
            rapidjson::Document d = parse(c.json);
            std::unique_ptr<TextSourceProvider> q(TextProviderFactory::createTextProvider(d, nullptr, c.flag));
            EXPECT_EQ(q->animators().size(), c.groups);
            EXPECT_EQ(q->animationTypes(), c.types);
            EXPECT_TRUE(q->getFilePath().empty());
        }
    }
}

TEST(TextSourceProvider, StateOperations) {
    // Declared before the provider, so it is destroyed after it. The provider merely borrows this
    // stack object and must not delete it.
    TextBuilder builder(TextBuilder::NoCache);
    Probe p(&builder, nullptr, false);
    UserTextData stored;
    p.setUserTextData(&stored);
    EXPECT_TRUE(p.userTextData() == stored);
    UserTextData other;
    other.setFontSize(30);
    p.setUserTextData(&other);
    EXPECT_TRUE(p.userTextData() == other);
    // Passing null leaves the stored data as it was; it does not reset it to defaults.
    p.setUserTextData(nullptr);
    EXPECT_TRUE(p.userTextData() == other);

    // Ownership: an owned builder is deleted by setBuilder, the new one never.
    {
        // The missing file still leaves the provider with a builder of its own, which gives
        // setBuilder() something to delete.
        Probe owner(std::string("/nonexistent/x.json"), nullptr, true);
        EXPECT_TRUE(owner.ownsBuilder());
        EXPECT_EQ(owner.animators().size(), 0u);
        // From here on the provider points at a stack object. Unless ownership is dropped along
        // with the old builder, the destructor of owner would delete memory that did not come from
        // new.
        owner.setBuilder(&builder);
        EXPECT_FALSE(owner.ownsBuilder());
        EXPECT_EQ(owner.getTextBuilder(), &builder);
    }
    // setAnimators deletes the loaded group once; the new groups stay.
    {
        rapidjson::Document d = parse(description(sansText("Hi", 20)));
        Probe owner(d, nullptr, true);
        ASSERT_EQ(owner.animators().size(), 1u);
        rapidjson::Document g = parse(R"({"animator": [{"opacity": {"value": [50]}}]})");
        TextAnimatorGroup mine(g);
        std::vector<TextAnimatorGroup*> groups = {&mine};
        // Replaces the group loaded from the description, so the types now come from the new group
        // alone: opacity, without anything of the old one.
        owner.setAnimators(groups);
        EXPECT_FALSE(owner.ownsAnimators());
        EXPECT_EQ(owner.animationTypes(), static_cast<uint32_t>(BaseAnimation::Opacity));
        // The second call with the same groups would delete the stack object mine if the ownership
        // flag were still set after the first. The size of 1 below also shows that the list is
        // replaced and not appended to.
        owner.setAnimators(groups);
        EXPECT_EQ(owner.animators().size(), 1u);
    }
}

// Bits are checked for exact equality, so a call that marks too much fails just as one that marks
// too little. Extra bits would cost needless rebuilds, missing ones would leave old text on
// screen.
TEST(TextSourceProvider, UserTextDataMarksOnlyDifferences) {
    struct Case {
        const char* what;
        UserTextData data;
        uint32_t bits;
    };
    UserTextData equal;
    UserTextData content;
    content.setContent("Ho");
    UserTextData bitOnly;
    bitOnly.setFillColor(Color(0u));  // the stored value, with its change bit
    // 3 is the animation bit (1) plus the text map bit (2). The last case holds the same colour
    // value as the stored data and differs in its change bit alone, which still counts as a
    // difference.
    const std::vector<Case> cases = {{"equal", equal, 0}, {"content", content, 3}, {"change bit only", bitOnly, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBuilder builder(TextBuilder::NoCache);
        Probe p(&builder, nullptr, false);
        p.clearDirty();
        p.setUserTextData(&c.data);
        EXPECT_EQ(p.dirtyFlags(), c.bits);
        EXPECT_TRUE(p.userTextData() == c.data);
    }
    // The other setters and marks.
    TextBuilder builder(TextBuilder::NoCache);
    Probe p(&builder, nullptr, false);
    // Pairs of a call and the exact bits it raises. setBuilder() marks the text map even when
    // given the builder already in use, and setAnimators() raises 9, animation (1) plus shader
    // (8), even for an empty list.
    const std::vector<std::pair<std::function<void()>, uint32_t>> marks = {
        {[&] { p.markTextAnimChanged(); }, 1},
        {[&] { p.markRebuildTextMap(); }, 2},
        {[&] { p.markRebuildTextLayout(); }, 4},
        {[&] { p.markRebuildShader(); }, 8},
        {[&] { p.setBuilder(&builder); }, 2},
        {[&] {
             std::vector<TextAnimatorGroup*> none;
             p.setAnimators(none);
         },
         9},
    };
    for (const auto& m : marks) {
        // Bits add up until they are cleared, so each call has to start from zero for its own bits
        // to show.
        p.clearDirty();
        EXPECT_FALSE(p.changed());
        m.first();
        EXPECT_EQ(p.dirtyFlags(), m.second);
        EXPECT_TRUE(p.changed());
    }
}

TEST(TextSourceProvider, TextRects) {
    TextBuilder builder(TextBuilder::NoCache);
    Probe p(&builder, nullptr, false);
    p.setTextRect(Rect(10.4f, -3.2f, 99.1f, 20.0f));
    // Position and size are rounded separately: x 10.4 goes down to 10 and y -3.2 down to -4,
    // while width 99.1 goes up to 100 and height 20 stays as it is.
    EXPECT_EQ(p.getTextRect(), Rect(10, -4, 100, 20));

    // Two right-aligned point-text lines of widths 100 and 60 from x = 0.
    EXPECT_EQ(p.getPureTextRectWithoutAnim(), Rect());
    auto record = [](float x, float width, int line) {
        TextBuilder::LayoutData l;
        l.layoutRect = Rect(x, 20.0f * line, width, 20);
        l.lineIndex = static_cast<int16_t>(line);
        return l;
    };
    p.setLayout({record(0, 50, 0), record(50, 50, 0), record(0, 60, 1)});
    struct Case {
        TextBuilder::TextType type;
        TextBuilder::TextAlignmentType align;
        TextBuilder::TextDirectionType direction;
        Rect expected;
    };
    builder.setTextBox(0, 0, 200, 300);
    // Point text is aligned about x = 0: right gives 0 - 100 = -100, centre -50. Box text is
    // aligned within the width of 200: right gives 200 - 100 = 100, centre (200 - 100) / 2 = 50.
    // In the vertical case the 300 high box gives 300 - 100 = 200 for y, and the 100 by 40 block
    // becomes 40 by 100, reaching left from 0 to -40.
    const std::vector<Case> cases = {
        {TextBuilder::PointText, TextBuilder::AlignRight, TextBuilder::Horizontal, Rect(-100, 0, 100, 40)},
        {TextBuilder::PointText, TextBuilder::AlignCenter, TextBuilder::Horizontal, Rect(-50, 0, 100, 40)},
        {TextBuilder::PointText, TextBuilder::AlignLeft, TextBuilder::Horizontal, Rect(0, 0, 100, 40)},
        {TextBuilder::BoxText, TextBuilder::AlignRight, TextBuilder::Horizontal, Rect(100, 0, 100, 40)},
        {TextBuilder::BoxText, TextBuilder::AlignCenter, TextBuilder::Horizontal, Rect(50, 0, 100, 40)},
        // Vertical: the box height is the extent; corners turned by 90.
        {TextBuilder::BoxText, TextBuilder::AlignRight, TextBuilder::Vertical, Rect(-40, 200, 40, 100)},
    };
    // The layout stays the same throughout; only the builder's settings change, so the rect has to
    // be worked out from them at the time of the call.
    for (const Case& c : cases) {
        builder.setTextType(c.type);
        builder.setAlignment(c.align);
        builder.setTextDirection(c.direction);
        const Rect r = p.getPureTextRectWithoutAnim();
        EXPECT_NEAR(r.x, c.expected.x, 1e-3);
        EXPECT_NEAR(r.y, c.expected.y, 1e-3);
        EXPECT_NEAR(r.width, c.expected.width, 1e-3);
        EXPECT_NEAR(r.height, c.expected.height, 1e-3);
    }
    // The layout records are still there, but without a builder there is no alignment or direction
    // to apply, and the result is an empty rect.
    p.setBuilder(nullptr);
    EXPECT_EQ(p.getPureTextRectWithoutAnim(), Rect());
}

// A provider over a DejaVu builder at size 40 with the given animators.
struct Animated {
    // textSize is the size the preset claims to be made for, not the size of the text, which is 40
    // here. A value of 0 leaves text_property out of the preset, and an empty animatorList gives a
    // provider with no group at all.
    Animated(const std::string& content, const std::string& animatorList, int textSize, float strokeWidth = 0,
             bool strokeOver = false)
        : builder(TextReference::builder(TextReference::sans(), content, 40)) {
        builder->setFontColor(0xFF20C040u);
        builder->setStrokeColor(0xFF2040E0u);
        builder->setStrokeWidth(strokeWidth);
        builder->setStrokeStyle(strokeOver ? TextBuilder::StrokeOverFill : TextBuilder::StrokeUnderFill);
        provider.reset(new Probe(builder.get(), nullptr, false));
        if (!animatorList.empty()) {
            std::string head = R"({"fps": 25, "duration": 50, )";
            if (textSize > 0) {
                head += R"("text_property": {"size": )" + std::to_string(textSize) + "}, ";
            }
            json = parse(head + R"("animator": [)" + animatorList + "]}");
            group.reset(new TextAnimatorGroup(json));
            std::vector<TextAnimatorGroup*> groups = {group.get()};
            provider->setAnimators(groups);
        }
    }
    // The order of these members matters. They are destroyed from last to first, so the provider
    // goes before the group and the builder, to which it holds plain pointers.
    std::unique_ptr<TextBuilder> builder;
    rapidjson::Document json;
    std::unique_ptr<TextAnimatorGroup> group;
    std::unique_ptr<Probe> provider;
};

// The stride tells which colours vary per instance. An attribute has to appear in the instance
// data and in the shaders together, or the draw would read floats from the wrong places.
TEST(TextSourceProvider, InstanceStrides) {
    struct Case {
        const char* what;
        std::string animators;
        float strokeWidth;
        int stride;
        std::vector<const char*> inVertex;
        std::vector<const char*> inFragment;
        std::vector<const char*> notInFragment;
    };
    const std::string o = R"({"opacity": {"value": [50]}})";
    const std::string f = R"({"text_fill": {"color": {"value": ["#FF0000"]}}})";
    const std::string s = R"({"text_stroke": {"color": {"value": ["#0000FF"]}}})";
    // The base of 10 is 4 floats for the atlas cell and 6 for the affine. Opacity adds 1, fill 4
    // and stroke 4, so all three make 19. An animated stroke at width 0 adds nothing, and a stroke
    // width without animation takes its colour from a uniform, so the stride stays 10 in both
    // cases.
    const std::vector<Case> cases = {
        {"none", "", 0, 10, {}, {"uniform float alpha;", "uniform vec4 fill_color;"}, {"stroke"}},
        {"O", o, 0, 11, {"attribute float opacity;"}, {"varying float alpha;"}, {"stroke"}},
        {"F", f, 0, 14, {"attribute vec4 fill;"}, {"varying vec4 fill_color;"}, {"stroke"}},
        {"S at width 0", s, 0, 10, {}, {"uniform float alpha;"}, {"stroke"}},
        {"S", s, 2, 14, {"attribute vec4 stroke;"}, {"varying vec4 stroke_color;", "max(frag_alpha, 1e-6)"}, {}},
        {"stroke without property", "", 2, 10, {}, {"uniform vec4 stroke_color;"}, {"varying vec4 stroke"}},
        {"O F S", o + "," + f + "," + s, 2, 19, {"attribute float opacity;", "attribute vec4 fill;"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animated a("Hi!", c.animators, 40, c.strokeWidth);
        ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
        EXPECT_EQ(a.provider->instanceStride(), c.stride);
        // "Hi!" has three characters, each with one instance.
        EXPECT_EQ(a.provider->vertexData().size(), 3u * static_cast<size_t>(c.stride));
        const std::string vertex = a.provider->vertexShaderText();
        const std::string fragment = a.provider->fragmentShaderText();
        for (const char* text : c.inVertex) {
            EXPECT_NE(vertex.find(text), std::string::npos) << text;
        }
        for (const char* text : c.inFragment) {
            EXPECT_NE(fragment.find(text), std::string::npos) << text;
        }
        for (const char* text : c.notInFragment) {
            EXPECT_EQ(fragment.find(text), std::string::npos) << text;
        }
    }
}

// Instance i's affine: a, c, tx, b, d, ty.
std::vector<float> instanceAffine(const TextSourceProvider& p, size_t i) {
    const size_t stride = static_cast<size_t>(p.instanceStride());
    const std::vector<float>& v = p.vertexData();
    // Skips the 4 atlas floats at the head of the instance and takes the next 6. With a stride of
    // 11, instance 1 covers floats 15 to 20.
    return std::vector<float>(v.begin() + static_cast<long>(i * stride + 4),
                              v.begin() + static_cast<long>(i * stride + 10));
}

TEST(TextSourceProvider, AnimationValues) {
    // The same text without animation gives the affine the cases are measured against; instance 1
    // is the "B".
    Animated plain("AB", "", 0);
    ASSERT_TRUE(plain.provider->readNextFrame(0, 0, true));
    const std::vector<float> base = instanceAffine(*plain.provider, 1);

    struct Case {
        const char* what;
        std::string animators;
        int textSize;
        float scale;  // of the linear part
        float dx;     // of the translation
    };
    // Positions scale with text size over preset size: 10 * 40 / 80 = 5. Two animators in one
    // group multiply their scales, 2 * 2 = 4, where adding them up would not reach that.
    const std::vector<Case> cases = {
        {"position 10 at size 40 / 40", R"({"position": {"value": [[10, 0]]}})", 40, 1, 10},
        {"position 10 at size 40 / 80", R"({"position": {"value": [[10, 0]]}})", 80, 1, 5},
        // A preset without a reference size leaves the values unscaled.
        {"position 10 without text size", R"({"position": {"value": [[10, 0]]}})", 0, 1, 10},
        {"two scales of 2", R"({"scale": {"value": [[200, 200]]}}, {"scale": {"value": [[200, 200]]}})", 40, 4,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animated a("AB", c.animators, c.textSize);
        ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
        const std::vector<float> t = instanceAffine(*a.provider, 1);
        EXPECT_NEAR(t[0], base[0] * c.scale, 1e-3);
        EXPECT_NEAR(t[4], base[4] * c.scale, 1e-3);
        // The translation is compared only where the linear part is unchanged, so the dx of the
        // scale case is not used.
        if (c.scale == 1) {
            EXPECT_NEAR(t[2] - base[2], c.dx, 1e-3);
            EXPECT_NEAR(t[5], base[5], 1e-3);
        }
    }

    // Opacity 50 at weight 1 gives 0.5; an untouched fill is the builder's.
    Animated o("AB", R"({"opacity": {"value": [50]}}, {"rotate": {"value": [0]}})", 40);
    ASSERT_TRUE(o.provider->readNextFrame(0, 0, true));
    // Float 10 of the first instance is the first one after the atlas cell and the affine, which
    // is where opacity sits when it is present.
    EXPECT_FLOAT_EQ(o.provider->vertexData()[10], 0.5f);
}

TEST(TextSourceProvider, FrameReadsAndMendings) {
    // Document texts per frame; readNextFrame(manager) asks for the frame
    // after the successful reads.
    registerSans();
    rapidjson::Document d = parse(description(
        sansText("x", 20), R"("document": {"value": [{"index": 0, "value": "a"}, {"index": 1, "value": "b"},)"
                           R"( {"index": 2, "value": "c"}, {"index": 3, "value": "d"}]})"));
    Probe p(d, nullptr, true);
    ASSERT_TRUE(p.readNextFrame(nullptr));
    EXPECT_EQ(p.getTextBuilder()->getContent(), "a");
    // An explicit frame counts as one more successful read but does not move the position. After
    // this one there are two, so the next read through the manager asks for frame 2 ("c") and not
    // for frame 4.
    ASSERT_TRUE(p.readNextFrame(3, 0, true));
    EXPECT_EQ(p.getTextBuilder()->getContent(), "d");
    ASSERT_TRUE(p.readNextFrame(nullptr));
    EXPECT_EQ(p.getTextBuilder()->getContent(), "c");
    EXPECT_EQ(p.lastFrame(), 2);

    // A user content override reaches the builder and the document.
    UserTextData user;
    user.setContent("zz");
    p.setUserTextData(&user);
    ASSERT_TRUE(p.readNextFrame(0, 0, true));
    EXPECT_EQ(p.getTextBuilder()->getContent(), "zz");
    // The document has "d" at this frame; the user's content has to win over it at a later frame
    // as well.
    ASSERT_TRUE(p.readNextFrame(3, 0, true));
    EXPECT_EQ(p.getTextBuilder()->getContent(), "zz");

    // A null builder reads and draws nothing.
    Probe empty(static_cast<TextBuilder*>(nullptr), nullptr, false);
    EXPECT_FALSE(empty.readNextFrame(0, 0, true));
    GLTexture out;
    // Any id other than 0 will do: it shows that a failed update resets the caller's texture
    // instead of leaving an old id in place.
    out.id = 7;
    EXPECT_FALSE(empty.updateTextureWithCurrentFrameData(nullptr, &out));
    EXPECT_EQ(out.id, 0u);
    EXPECT_EQ(empty.getCurrentFrameData(), nullptr);

    // Empty content: the read fails and keeps the old rect.
    TextBuilder blank(TextBuilder::NoCache);
    Probe none(&blank, nullptr, false);
    EXPECT_FALSE(none.readNextFrame(0, 0, true));
    // Having nothing to draw is no failure, unlike the null builder above: the update returns true
    // but hands out id 0. All four bits stay set, so the work is still due once there is content.
    EXPECT_TRUE(none.updateTextureWithCurrentFrameData(nullptr, &out));
    EXPECT_EQ(out.id, 0u);
    EXPECT_EQ(none.dirtyFlags(), 15u);

    // Stroke width from 0 to 2 marks the shader; 2 to 3 does not.
    Animated a("AB", "", 0, 0);
    UserTextData width;
    width.setStrokeWidth(2);
    a.provider->setUserTextData(&width);
    // Drops the bits raised by setUserTextData(), so a shader bit found after the read must come
    // from the read itself, when it applies the new width to the builder.
    a.provider->clearDirty();
    ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
    EXPECT_FLOAT_EQ(a.builder->getStrokeWidth(), 2);
    EXPECT_NE(a.provider->dirtyFlags() & 8u, 0u);
    width.setStrokeWidth(3);
    a.provider->setUserTextData(&width);
    a.provider->clearDirty();
    ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
    // Both widths are above 0, so the shader has its stroke part already and only the values
    // change.
    EXPECT_EQ(a.provider->dirtyFlags() & 8u, 0u);

    // The atlas copy belongs to the caller.
    unsigned char* copy = a.provider->getCurrentFrameData();
    ASSERT_NE(copy, nullptr);
    const auto* atlas = a.provider->glyphAtlas();
    // The size counts whole rows by stride, so any padding at the end of a row is copied and
    // compared too.
    EXPECT_EQ(memcmp(copy, atlas->pixels, static_cast<size_t>(atlas->stride) * atlas->height), 0);
    EXPECT_NE(copy, atlas->pixels);
    // The copy has to be released with free(), not with delete[].
    free(copy);
}

// The read-back of a draw against the same chain on the CPU, from the
// instance data: each instance's affine, atlas cell and colours.
std::vector<float> cpuReference(const TextSourceProvider& p, const TextBuilder& b, int w, int h) {
    const int stride = p.instanceStride();
    const bool o = p.hasOpacityAttribute();
    const bool f = p.hasFillAttribute();
    const bool s = p.hasStrokeAttribute();
    // A builder that does not apply its fill passes a fully transparent colour; an animated fill
    // replaces this value per instance below.
    const Color fillUniform = b.getApplyFill() ? Color(b.getFontColor()) : Color(0, 0, 0, 0);
    const Color strokeUniform(b.getStrokeColor());
    const std::vector<float>& v = p.vertexData();
    std::vector<TextDrawReference::Quad> quads;
    // The bound lets only whole instances through, so an empty vector gives no quads and no read
    // goes past the end.
    for (size_t i = 0; i + static_cast<size_t>(stride) <= v.size(); i += static_cast<size_t>(stride)) {
        const float* r = &v[i];
        TextDrawReference::Quad q;
        q.u = r[0];
        q.v = r[1];
        q.du = r[2];
        q.dv = r[3];
        q.a = r[4];
        q.c = r[5];
        q.tx = r[6];
        q.b = r[7];
        q.d = r[8];
        q.ty = r[9];
        // The optional values follow the affine in the order opacity, fill, stroke, and k moves
        // past those that are present. With opacity and stroke but no fill, opacity is float 10
        // and the stroke colour floats 11 to 14.
        size_t k = 10;
        q.alpha = o ? r[k++] : 1.0;
        q.fill = fillUniform;
        if (f) {
            q.fill = Color(r[k], r[k + 1], r[k + 2], r[k + 3]);
            k += 4;
        }
        q.stroke = strokeUniform;
        if (s) {
            q.stroke = Color(r[k], r[k + 1], r[k + 2], r[k + 3]);
        }
        quads.push_back(q);
    }
    return TextDrawReference::draw(quads, *p.glyphAtlas(), b, p.getTextRect(), w, h);
}

class TextSourceDraw : public TestUtil::GLTestFixture {};

// Pixels of a read-back draw (GL rows) with alpha outside the provider's
// ink bounds (picture rows, top first); -1 when it has none.
int inkedOutsideInk(const TextSourceProvider& p, const std::vector<uint8_t>& pixels) {
    Rect ink;
    // The -1 is no possible count, so a check against 0 also fails for a provider without ink
    // bounds.
    if (!p.inkRect(ink)) {
        return -1;
    }
    const Rect rect = p.getTextRect();
    const int w = static_cast<int>(rect.width);
    const int h = static_cast<int>(rect.height);
    int outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The pixels start at the bottom row while the ink bounds count from the top, so
            // picture row y is GL row h - 1 - y: with h = 50, row 0 is read from row 49. The + 3
            // selects alpha.
            const bool inked = pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + 3] != 0;
            // The right and bottom edges do not belong to the bounds: a pixel at ink.x + ink.width
            // counts as outside.
            outside += inked && (x < ink.x || x >= ink.x + ink.width || y < ink.y || y >= ink.y + ink.height);
        }
    }
    return outside;
}

// Counts the calls through the calling thread's GL table while it lives.
int gGlCalls = 0;
// Tag is there to keep functions apart. Many GL functions share one signature, and without a type
// of their own they would share a single real pointer, so that a call would end up in the wrong
// function.
template <typename Tag, typename F>
struct GlWrap;
// Splits the function pointer type into result and arguments, so that call() has exactly the
// signature of the table entry it replaces.
template <typename Tag, typename R, typename... A>
struct GlWrap<Tag, R (*)(A...)> {
    // Static, because an entry of the GL table is a plain function pointer that cannot carry an
    // object along.
    static R (*real)(A...);
    static R call(A... args) {
        ++gGlCalls;
        return real(args...);
    }
};
// Null means that the function is not wrapped at the moment, which is what the destructor of
// GLCallCounter goes by.
template <typename Tag, typename R, typename... A>
R (*GlWrap<Tag, R (*)(A...)>::real)(A...) = nullptr;

// The list macro applies its argument to every name and type pair, so one empty tag struct is made
// per GL function.
#define TEXT_TEST_GL_TAG(name, type) struct Tag_##name {};
DN_OPENGL_FUNCTIONS(TEXT_TEST_GL_TAG)
#undef TEXT_TEST_GL_TAG

class GLCallCounter {
public:
    // Only one counter may live at a time. A second one would store call() as the real function,
    // and call() would then call itself without end. The count starts from zero with each counter.
    GLCallCounter() {
        gGlCalls = 0;
        Orvanta::Core::OpenGLSuite* gl = Orvanta::Core::Driver::GL();
// Entries that are null stay null, so code that tests a function pointer before using it still
// sees that the function is absent.
#define TEXT_TEST_GL_WRAP(name, type)                          \
    if (gl->name) {                                            \
        GlWrap<Tag_##name, type>::real = gl->name;             \
        gl->name = &GlWrap<Tag_##name, type>::call;            \
    }
        DN_OPENGL_FUNCTIONS(TEXT_TEST_GL_WRAP)
#undef TEXT_TEST_GL_WRAP
    }
    // Puts back what the constructor replaced. This must run on the same thread, with the same GL
    // table, or the wrappers would stay in the first one. Clearing real leaves the next counter a
    // clean start.
    ~GLCallCounter() {
        Orvanta::Core::OpenGLSuite* gl = Orvanta::Core::Driver::GL();
#define TEXT_TEST_GL_UNWRAP(name, type)                        \
    if (GlWrap<Tag_##name, type>::real) {                      \
        gl->name = GlWrap<Tag_##name, type>::real;             \
        GlWrap<Tag_##name, type>::real = nullptr;              \
    }
        DN_OPENGL_FUNCTIONS(TEXT_TEST_GL_UNWRAP)
#undef TEXT_TEST_GL_UNWRAP
    }
    int calls() const { return gGlCalls; }
};

TEST_F(TextSourceDraw, PixelsMatchTheCpuReference) {
    struct Case {
        const char* what;
        std::string animators;
        float strokeWidth;
        bool strokeOver;
    };
    // Each case changes one thing the shaders or the instance data have to handle. "Ag" has a
    // letter with a descender, and the two stroke styles differ in which colour ends up on top.
    const std::vector<Case> cases = {
        {"unanimated", "", 0, false},
        {"rotation 90", R"({"rotate": {"value": [90]}})", 0, false},
        {"scale 2", R"({"scale": {"value": [[200, 200]]}})", 0, false},
        {"skew 30 on axis 45", R"({"skew": {"value": [30]}, "skew_axis": {"value": [45]}})", 0, false},
        {"opacity 0.5", R"({"opacity": {"value": [50]}})", 0, false},
        {"animated fill", R"({"text_fill": {"color": {"value": ["#FFE01020"]}}})", 0, false},
        {"stroke under fill", "", 3, false},
        {"stroke over fill", "", 3, true},
        {"animated stroke over fill", R"({"text_stroke": {"color": {"value": ["#FF10E020"]}}})", 3, true},
    };
    Manager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animated a("Ag", c.animators, 40, c.strokeWidth, c.strokeOver);
        ASSERT_TRUE(a.provider->readFrame(manager.get(), Orvanta::Core::TimeUnit(0L, 25.0)));
        GLTexture out;
        ASSERT_TRUE(a.provider->updateTextureWithCurrentFrameData(manager.get(), &out));
        ASSERT_NE(out.id, 0u);
        // A completed draw clears all the bits, which CleanDrawMakesNoGlCall relies on to skip the
        // work the next time.
        EXPECT_FALSE(a.provider->changed());
        const Rect rect = a.provider->getTextRect();
        const int w = static_cast<int>(rect.width);
        const int h = static_cast<int>(rect.height);
        const std::vector<uint8_t> pixels = TestUtil::readTextureRGBA(out.id, w, h);
        const std::vector<float> expected = cpuReference(*a.provider, *a.builder, w, h);
        // Comparing premultiplied values keeps the colour of nearly transparent pixels from
        // counting more than can be seen. The margin of 3 allows for the GPU's rounding, which is
        // not bit for bit that of the CPU.
        EXPECT_LE(TextDrawReference::worstPremultipliedDifference(pixels, expected, w, h), 3);
        // The draw must leave blending off, as this state is shared with whatever draws next in
        // the context.
        EXPECT_FALSE(Orvanta::Core::Driver::GL()->glIsEnabled(GL_BLEND));
        // Every pixel with alpha lies within the ink bounds, which leave out
        // the empty rows of the cells.
        EXPECT_EQ(inkedOutsideInk(*a.provider, pixels), 0);
        Rect ink;
        ASSERT_TRUE(a.provider->inkRect(ink));
        // Bounds as large as the whole rect would pass the check above without proving anything,
        // so they also have to cover less than 90% of its area.
        EXPECT_LT(ink.width * ink.height, 0.9f * static_cast<float>(w * h));
    }
}

TEST(TextSourceProvider, TextRectMatchesShapedCells) {
    const auto& font = TextReference::sans();
    const std::string text = "Hello";
    const double size = 40;
    Animated a(text, "", 0);
    ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
    const auto& layout = a.provider->getLayoutData();
    ASSERT_EQ(layout.size(), text.size());
    // Cells from the first one's corner: hb-shape advances along the line,
    // the cell height from hhea/head metrics; no stroke margin.
    const double x0 = layout.front().placedRect.x;
    const double y0 = layout.front().placedRect.y;
    double pen = x0;
    double cellHeight = 0;
    for (char ch : text) {
        // Each character is shaped alone, so the sum of the advances holds no kerning between
        // neighbours.
        const TextReference::CharRecord r = TextReference::characterRecord(font, std::string(1, ch), size, false);
        pen += r.advance;
        cellHeight = std::max(cellHeight, r.cellHeight);
    }
    // The stored rect is used because the whole numbers of getTextRect() would hide differences
    // near the margin of 0.01.
    const Rect rect = a.provider->rawTextRect();
    EXPECT_NEAR(rect.x, x0, 0.01);
    EXPECT_NEAR(rect.y, y0, 0.01);
    EXPECT_NEAR(rect.width, pen - x0, 0.01);
    EXPECT_NEAR(rect.height, cellHeight, 0.01);
}

TEST_F(TextSourceDraw, CleanDrawMakesNoGlCall) {
    Manager manager;
    Animated a("Hi", R"({"rotate": {"value": [10]}})", 40);
    ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
    GLTexture first;
    ASSERT_TRUE(a.provider->updateTextureWithCurrentFrameData(manager.get(), &first));
    ASSERT_FALSE(a.provider->changed());
    // A read with nothing moved rebuilds nothing and raises no bit.
    ASSERT_TRUE(a.provider->readNextFrame(0, 0, true));
    EXPECT_FALSE(a.provider->changed());
    // Created after the first draw, so it counts the second one alone. The count is read before
    // any further GL work, such as reading back a texture, could add to it.
    GLCallCounter counter;
    GLTexture second;
    EXPECT_TRUE(a.provider->updateTextureWithCurrentFrameData(manager.get(), &second));
    EXPECT_EQ(counter.calls(), 0);
    // The skipped draw still has to hand out the texture made by the first one.
    EXPECT_EQ(second.id, first.id);
}

// Reads frame, draws it and reads the texture back.
std::vector<uint8_t> drawnPixels(TextSourceProvider& p, RenderManager* manager, long frame) {
    EXPECT_TRUE(p.readNextFrame(frame, frame / 25.0, true));
    GLTexture out;
    EXPECT_TRUE(p.updateTextureWithCurrentFrameData(manager, &out));
    const Rect r = p.getTextRect();
    return TestUtil::readTextureRGBA(out.id, static_cast<int>(r.width), static_cast<int>(r.height));
}

TEST_F(TextSourceDraw, KeptAtlasFollowsTextAndStyle) {
    Manager manager;
    const std::string turn = R"({"rotate": {"value": [10]}})";
    Animated a("Ab", turn, 40, 2);
    std::vector<uint8_t> before = drawnPixels(*a.provider, manager.get(), 0);
    ASSERT_FALSE(before.empty());
    // A rebuild asked for with nothing changed keeps the atlas and the
    // pixels; so does the same frame again.
    const TextBuilder::ImageDataS* atlas = a.provider->glyphAtlas();
    a.provider->markRebuildTextMap();
    EXPECT_EQ(drawnPixels(*a.provider, manager.get(), 0), before);
    // The same pointer shows that the atlas was kept; equal pixels alone could also come from an
    // atlas built again with the same content.
    EXPECT_EQ(a.provider->glyphAtlas(), atlas);
    EXPECT_EQ(drawnPixels(*a.provider, manager.get(), 0), before);

    // Each change between frames draws what a provider made with all the
    // changes so far draws.
    struct Step {
        const char* what;
        std::function<void(UserTextData&)> change;
    };
    // These hold the sum of the changes so far. Each step sets one of them and the user data
    // together, so by the third step the fresh provider is made with "Ag!", size 30 and stroke
    // width 4.
    std::string content = "Ab";
    int size = 40;
    float strokeWidth = 2;
    uint32_t fill = 0xFF20C040u;
    const std::vector<Step> steps = {
        {"content", [&](UserTextData& u) { u.setContent(content = "Ag!"); }},
        {"font size", [&](UserTextData& u) { u.setFontSize(size = 30); }},
        {"stroke width", [&](UserTextData& u) { u.setStrokeWidth(strokeWidth = 4); }},
        {"fill colour",
         [&](UserTextData& u) {
             // The float colour and 0xFFFF0000 are the same opaque red, the integer having alpha
             // in its top byte.
             u.setFillColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
             fill = 0xFFFF0000u;
         }},
        {"content back", [&](UserTextData& u) { u.setContent(content = "Ab"); }},
    };
    // Shared by all steps, so each one adds to the overrides before it instead of replacing them.
    UserTextData user;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(user);
        a.provider->setUserTextData(&user);
        const std::vector<uint8_t> after = drawnPixels(*a.provider, manager.get(), 0);
        // Guards the comparison below: a step that changed nothing visible would not show whether
        // the kept atlas was renewed.
        EXPECT_NE(after, before);
        EXPECT_EQ(inkedOutsideInk(*a.provider, after), 0);

        Animated fresh(content, turn, 40, strokeWidth);
        fresh.builder->setFontSize(static_cast<float>(size));
        fresh.builder->setFontColor(fill);
        EXPECT_EQ(after, drawnPixels(*fresh.provider, manager.get(), 0));
        EXPECT_EQ(a.provider->getTextRect().width, fresh.provider->getTextRect().width);

        a.provider->markRebuildTextMap();
        EXPECT_EQ(drawnPixels(*a.provider, manager.get(), 0), after);
        before = after;
    }
}

TEST_F(TextSourceDraw, InkBoundsFollowEachNewAtlas) {
    Manager manager;
    // As many characters each time, whose ink lies elsewhere in the cell.
    Animated a("..", "", 40);
    std::vector<uint8_t> before = drawnPixels(*a.provider, manager.get(), 0);
    EXPECT_EQ(inkedOutsideInk(*a.provider, before), 0);
    UserTextData user;
    for (const char* content : {"||", "^^", "__"}) {
        SCOPED_TRACE(content);
        user.setContent(content);
        a.provider->setUserTextData(&user);
        const std::vector<uint8_t> after = drawnPixels(*a.provider, manager.get(), 0);
        EXPECT_NE(after, before);
        EXPECT_EQ(inkedOutsideInk(*a.provider, after), 0);
        before = after;
    }
}

TEST_F(TextSourceDraw, FramesOfChangingSizeDrawAsAFreshProvider) {
    Manager manager;
    // Sizes that grow and shrink by more than twice between frames.
    const std::string turnAndScale =
        R"({"rotate": {"index": 0, "value": [10, -5, 20, 0, 7, -12]},)"
        R"( "scale": {"index": 0, "value": [[300, 300], [160, 120], [100, 100], [260, 90], [40, 40], [130, 250]]}})";
    Animated a("Ag", turnAndScale, 40, 2);
    std::vector<float> widths;
    // One frame for each of the six rotation and scale values above.
    for (long frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint8_t> pixels = drawnPixels(*a.provider, manager.get(), frame);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(inkedOutsideInk(*a.provider, pixels), 0);
        // Made anew for each frame, so it has no texture or buffer from an earlier size. Equal
        // pixels then mean that nothing left over from a larger or smaller frame shows in the
        // reused provider.
        Animated fresh("Ag", turnAndScale, 40, 2);
        EXPECT_EQ(pixels, drawnPixels(*fresh.provider, manager.get(), frame));
        widths.push_back(a.provider->getTextRect().width);
    }
    // Makes sure the frames really differ in size: the widest has to be more than three times the
    // narrowest, or the test would not cover growing and shrinking.
    EXPECT_GT(*std::max_element(widths.begin(), widths.end()),
              3 * *std::min_element(widths.begin(), widths.end()));
}

}  // namespace
