// The source kinds without files, keys, users and unloading, and copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "AVSourceScene.h"
#include "Base/Mediaflow.h"
#include "Composition/RenderComp.h"
#include "Media/AVSource.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceDelegate.h"
#include "support/TestUtil.h"

using namespace Orvanta::Core;
using SourceTest::FixedProvider;
using SourceTest::FixedTextProvider;
using SourceTest::fixture;
using SourceTest::kEmptyTexture;
using SourceTest::layer;
using SourceTest::Scene;

namespace {

// A composition with a given rate and length.
class TimedComp : public RenderComp {
public:
    // Writes rate and length straight into the base class's fields, so a composition can differ
    // from the manager's rate. 45 frames at 30 per second, for instance, last 1.5 s.
    TimedComp(RenderComp* parent, const std::string& name, int width, int height, double fps, uint64_t frames)
        : RenderComp(parent, name) {
        setWidth(width);
        setHeight(height);
        mFps = fps;
        mDurationFrames = frames;
    }
};

// Rate, duration and frame count agree with each other, 12 * 2.5 = 30, so a test can blank one of
// them and expect it to be worked out from the other two.
VideoSourceMetadata providerMetadata() {
    VideoSourceMetadata metadata;
    metadata.valid = true;
    metadata.width = 40;
    metadata.height = 20;
    metadata.frameRate = 12;
    metadata.duration = 2.5;
    metadata.frameCount = 30;
    metadata.pixelAspectRatio = 2.0f;
    return metadata;
}

}  // namespace

TEST(AVSourceKinds, SolidColour) {
    Scene scene(25, 50, true);
    const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    AVSource* source = new AVSource("solid", scene.manager(), colour, 64, 32);
    EXPECT_EQ(scene.manager()->source("solid"), source);
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeSolid);
    EXPECT_EQ(source->fileType(), kAVFileTypeNone);
    EXPECT_EQ(source->sourceColor(), colour);
    EXPECT_EQ(source->width(false), 64);
    EXPECT_EQ(source->height(false), 32);
    // Passing true asks for the reduced size, which is half of the full one here.
    EXPECT_EQ(source->width(true), 32);
    EXPECT_EQ(source->height(true), 16);
    // The scene was built with looping switched on in its settings, and a solid takes that flag
    // over into its attributes.
    EXPECT_EQ(source->sourceExtraAttribute().loop, 1);
    EXPECT_FALSE(source->hasAnimatedSource());
    EXPECT_EQ(source->sourceDuration().frame(), 1);
    EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 25.0);
    // A solid lasts one frame at the manager's rate. A new rate changes the rate of that duration,
    // while the original rate keeps the 25 it was created with.
    source->setFrameRate(30.0);
    EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 30.0);
    EXPECT_DOUBLE_EQ(source->originalFrameRate(), 25.0);
    // Not drawn yet: the manager's empty texture. A main texture only
    // belongs to the texture kind.
    source->setMainTexture(GLTexture{99, false});
    EXPECT_EQ(source->glTexture().id, kEmptyTexture);
    EXPECT_EQ(source->getTextProvider(), nullptr);
    EXPECT_EQ(source->getTextAnchorOffset(false), Vec2(0, 0));
}

TEST(AVSourceKinds, CallersTextureIsShownAndKept) {
    Scene scene(25);
    AVSource* source = new AVSource("tex", scene.manager(), GLTexture{77, true}, kColorFormatRGB, 20, 10);
    EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeTexture);
    EXPECT_EQ(source->fileType(), kAVFileTypeNone);
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->width(false), 20);
    EXPECT_EQ(source->height(false), 10);
    EXPECT_FALSE(source->hasAnimatedSource());
    EXPECT_EQ(source->sourceDuration().frame(), 1);
    GLTexture shown = source->glTexture();
    EXPECT_EQ(shown.id, 77u);
    EXPECT_TRUE(shown.flip);
    // For the texture kind the main texture can be exchanged at any time, and the source shows the
    // new one at once, without a load in between.
    source->setMainTexture(GLTexture{78, false});
    EXPECT_EQ(source->glTexture().id, 78u);
    // The caller's texture survives unloading and the comp texture switch
    // (no GL call is made for it).
    source->forceUnload(true);
    source->unload(layer(0));
    source->setCacheCompTextureForOIT(false);
    EXPECT_EQ(source->glTexture().id, 78u);
}

// A missing value is derived from the other two: duration is 30 / 12 = 2.5 s, rate is 30 / 2.5 =
// 12. The comparisons allow a small error because of these divisions.
TEST(AVSourceKinds, CustomProvider) {
    struct Case {
        const char* name;
        double rate, duration;
        int64_t frames;
        double wantRate, wantSeconds;
    } cases[] = {
        {"rate and duration", 12, 2.5, 30, 12, 2.5},
        {"duration from frames", 12, 0, 30, 12, 2.5},
        {"rate from frames", 0, 2.5, 30, 12, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSourceMetadata metadata = providerMetadata();
        metadata.frameRate = c.rate;
        metadata.duration = c.duration;
        metadata.frameCount = c.frames;
        FixedProvider provider(metadata);
        Scene scene(25);
        AVSource* source = new AVSource("custom", scene.manager(), &provider, 0.0);
        EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeCustomProvider);
        EXPECT_TRUE(source->isValid());
        EXPECT_EQ(source->width(false), 40);
        EXPECT_EQ(source->height(false), 20);
        EXPECT_FLOAT_EQ(source->pixelAspectRatio(), 2.0f);
        EXPECT_TRUE(source->hasAnimatedSource());
        EXPECT_NEAR(source->originalFrameRate(), c.wantRate, 1e-9);
        EXPECT_NEAR(source->sourceDuration().seconds(), c.wantSeconds, 1e-9);
        EXPECT_NEAR(source->sourceDuration().fps(), c.wantRate, 1e-9);
        // A new rate keeps the length in seconds and changes the number of frames: 2.5 s are 60
        // frames at 24 per second. The original rate is not what sets the duration's rate any
        // more.
        source->setFrameRate(24.0);
        EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 24.0);
        EXPECT_NEAR(source->sourceDuration().seconds(), c.wantSeconds, 1e-9);
        // The provider is the caller's: the manager deletes only the source.
    }

    Scene scene(25);
    VideoSourceMetadata broken = providerMetadata();
    broken.valid = false;
    FixedProvider invalid(broken);
    // Metadata marked invalid makes the source invalid even though its size and rate are filled
    // in; duration and original rate then read as 0.
    AVSource* refused = new AVSource("invalid", scene.manager(), &invalid, 0.0);
    EXPECT_FALSE(refused->isValid());
    EXPECT_EQ(refused->sourceDuration().seconds(), 0.0);
    EXPECT_EQ(refused->originalFrameRate(), 0.0);
    AVSource* none =
        new AVSource("none", scene.manager(), static_cast<BaseVideoSourceProvider*>(nullptr), 0.0);
    EXPECT_FALSE(none->isValid());
}

TEST(AVSourceKinds, TextSources) {
    Scene scene(25, 50);
    // No file is written for this path, and the source is valid all the same: construction does
    // not need the text to be readable. An empty path, further down, is refused.
    AVSource* fromFile = new AVSource("text", scene.manager(), std::string("/tpl/datas/text.json"), true);
    EXPECT_EQ(fromFile->sourceType(), AVSource::kSourceTypeText);
    EXPECT_EQ(fromFile->fileType(), kAVFileTypeNone);
    EXPECT_EQ(fromFile->mainFile(), "/tpl/datas/text.json");
    EXPECT_TRUE(fromFile->isValid());
    EXPECT_TRUE(fromFile->hasAnimatedSource());
    EXPECT_EQ(fromFile->sourceDuration().frame(), 1);
    EXPECT_DOUBLE_EQ(fromFile->sourceDuration().fps(), 25.0);
    EXPECT_EQ(fromFile->getTextAnchorOffset(true), Vec2(0, 0));

    AVSource* empty = new AVSource("empty", scene.manager(), std::string(), false);
    EXPECT_FALSE(empty->isValid());

    FixedTextProvider provider(Rect(10.4f, -3.2f, 99.1f, 20.0f));
    AVSource* given = new AVSource("given", scene.manager(), &provider);
    EXPECT_TRUE(given->isValid());
    EXPECT_EQ(given->getTextProvider(), &provider);
    // The rectangle's left and top, 10.4 and -3.2, are rounded down and not towards zero, which
    // gives 10 and -4. The reduced size halves that to 5 and -2.
    EXPECT_EQ(given->getTextAnchorOffset(false), Vec2(10, -4));
    EXPECT_EQ(given->getTextAnchorOffset(true), Vec2(5, -2));
    // A copy shares a provider that its original does not own.
    AVSource* copy = new AVSource(*given);
    EXPECT_EQ(copy->getTextProvider(), &provider);
    EXPECT_NE(copy->key(), given->key());
}

TEST(AVSourceKinds, NestedComposition) {
    Scene scene(25, 100, true);
    TimedComp* comp = new TimedComp(scene.manager(), "Inner", 120, 90, 30, 45);
    AVSource* source = new AVSource("comp", scene.manager(), comp);
    EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeComp);
    EXPECT_EQ(source->sourceComp(), comp);
    EXPECT_EQ(source->width(false), 120);
    EXPECT_EQ(source->height(false), 90);
    // The comp constructor does not take the loop flag of the settings.
    EXPECT_EQ(source->sourceExtraAttribute().loop, 0);
    EXPECT_FALSE(source->hasAnimatedSource());
    // The length comes from the composition's own values, 45 / 30 = 1.5 s, and not from the
    // manager's 25 frames per second.
    EXPECT_NEAR(source->sourceDuration().seconds(), 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 30.0);
    EXPECT_DOUBLE_EQ(source->originalFrameRate(), 30.0);
    // As with a provider, the new rate leaves the seconds alone: 1.5 s now count as 90 frames.
    source->setFrameRate(60.0);
    EXPECT_DOUBLE_EQ(source->sourceDuration().fps(), 60.0);
    EXPECT_NEAR(source->sourceDuration().seconds(), 1.5, 1e-9);
    // The composition's own output (nothing drawn), not the empty texture.
    EXPECT_EQ(source->glTexture().id, 0u);
    // Null is ignored and does not detach the composition, and a forced unload does not detach it
    // either.
    source->setSourceComp(nullptr);
    EXPECT_EQ(source->sourceComp(), comp);
    source->forceUnload(true);
    EXPECT_EQ(source->sourceComp(), comp);

    // The cast selects the composition constructor, since a bare nullptr would fit the text
    // provider one just as well. Without a composition the source falls back to one frame at the
    // manager's rate and shows the empty texture.
    AVSource* without = new AVSource("without", scene.manager(), static_cast<RenderComp*>(nullptr));
    EXPECT_EQ(without->sourceComp(), nullptr);
    EXPECT_EQ(without->glTexture().id, kEmptyTexture);
    EXPECT_EQ(without->sourceDuration().frame(), 1);
    EXPECT_DOUBLE_EQ(without->originalFrameRate(), 25.0);
    // A source made without a composition can be given one later, and its size follows from then
    // on.
    without->setSourceComp(comp);
    EXPECT_EQ(without->sourceComp(), comp);
    EXPECT_EQ(without->width(false), 120);

    // A copy does not show the original's composition.
    AVSource* copy = new AVSource(*source);
    EXPECT_NE(copy->sourceComp(), comp);
    EXPECT_EQ(scene.manager()->source(copy->key()), copy);
}

TEST(AVSourceKinds, ImageHeldInMemory) {
    // The bytes are held in a string because it carries its length: image data contains zero
    // bytes, so the comparison below has to use the size and memcmp.
    const std::string bytes = TestUtil::readFile(fixture("still.png"));
    ASSERT_FALSE(bytes.empty());
    auto stream = SourceTest::probeVideo(fixture("still.png"));
    Scene scene(25);
    AVSource* source =
        new AVSource("mem", scene.manager(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->sourceType(), AVSource::kSourceTypeFile);
    EXPECT_EQ(source->fileType(), kAVFileTypeImage);
    EXPECT_TRUE(source->mainFile().empty());
    EXPECT_EQ(source->width(false), std::stoi(stream["width"]));
    EXPECT_EQ(source->height(false), std::stoi(stream["height"]));
    ASSERT_EQ(source->imageSize(), bytes.size());
    // The pointers must differ, because the source keeps its own copy and the caller may release
    // the buffer after construction.
    ASSERT_NE(source->imageData(), reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(memcmp(source->imageData(), bytes.data(), bytes.size()), 0);

    const std::string noise = "definitely not an image";
    // Bytes that do not decode as an image leave an invalid source object; the constructor does
    // not throw.
    AVSource* broken =
        new AVSource("noise", scene.manager(), reinterpret_cast<const unsigned char*>(noise.data()),
                     static_cast<unsigned long>(noise.size()));
    EXPECT_FALSE(broken->isValid());
    AVSource* nothing =
        new AVSource("nothing", scene.manager(), static_cast<const unsigned char*>(nullptr), 0UL);
    EXPECT_FALSE(nothing->isValid());
    EXPECT_EQ(nothing->imageData(), nullptr);
}

TEST(AVSourceKeys, RegistryKeysAndCollisions) {
    Scene scene(25);
    AVSource* first = new AVSource("same", scene.manager(), Color(), 8, 8);
    // A taken key leaves the second source unregistered and with its
    // creator.
    AVSource* second = new AVSource("same", scene.manager(), Color(0, 0, 0, 1), 4, 4);
    EXPECT_EQ(first->key(), "same");
    // The second source still reports the key it asked for, so key() alone does not prove that a
    // source is registered. Looking the key up in the manager does.
    EXPECT_EQ(second->key(), "same");
    EXPECT_EQ(scene.manager()->source("same"), first);
    EXPECT_EQ(scene.manager()->source("other"), nullptr);
    // The manager does not know this source and will not delete it. The first source and the
    // copies are registered, so they must not be deleted here.
    delete second;

    // A copy registers itself under a fresh key. If it kept the original's, it would collide just
    // like the second source above.
    AVSource* copy = new AVSource(*first);
    AVSource* copyOfCopy = new AVSource(*copy);
    EXPECT_FALSE(copy->key().empty());
    EXPECT_NE(copy->key(), first->key());
    EXPECT_NE(copyOfCopy->key(), copy->key());
    EXPECT_EQ(scene.manager()->source(copy->key()), copy);
    EXPECT_EQ(scene.manager()->source(copyOfCopy->key()), copyOfCopy);
    EXPECT_EQ(scene.manager()->source("same"), first);
}

TEST(AVSourceUsers, TwoLayersShareOneSource) {
    Scene scene(25);
    AVSource* source = new AVSource("shared", scene.manager(), fixture("r90.mp4"), 0.0);
    EXPECT_TRUE(source->noneUseThisSource());
    source->useThisSource(layer(1));
    source->useThisSource(layer(2));
    // Users form a set, so using the source twice from one layer counts once, and a single unuse
    // takes the layer out again.
    source->useThisSource(layer(1));
    EXPECT_FALSE(source->noneUseThisSource());
    EXPECT_EQ(source->passesUseThisSource(), (std::set<RenderAVLayer*>{layer(1), layer(2)}));
    source->unuseThisSource(layer(2));
    EXPECT_EQ(source->passesUseThisSource(), (std::set<RenderAVLayer*>{layer(1)}));
    // Letting go of a source that the layer was not using has no effect on the remaining users.
    source->unuseThisSource(layer(3));
    EXPECT_EQ(source->passesUseThisSource().size(), 1u);
    source->unuseThisSource(layer(1));
    EXPECT_TRUE(source->noneUseThisSource());
}

// The rotation pass of a rotated video stands for the loaded content: while
// it exists layers see its output (0 before drawing), once released the
// manager's empty texture.
TEST(AVSourceUsers, ContentIsReleasedWhenTheLastUserUnloads) {
    Scene scene(25);
    AVSource* source = new AVSource("shared", scene.manager(), fixture("r90.mp4"), 0.0);
    ASSERT_EQ(source->glTexture().id, 0u);
    source->useThisSource(layer(1));
    source->useThisSource(layer(2));

    source->unload(layer(3));  // not a user
    EXPECT_EQ(source->glTexture().id, 0u);
    // Content goes only when each user has asked for unloading. Repeating the call for layer 1
    // must not stand in for layer 2; a plain counter would reach 2 here and release content that
    // layer 2 still shows.
    source->unload(layer(1));
    source->unload(layer(1));  // counts once
    EXPECT_EQ(source->glTexture().id, 0u);
    source->unload(layer(2));
    EXPECT_EQ(source->glTexture().id, kEmptyTexture);
    // Probing again brings the content back.
    source->loadSourceInfo();
    EXPECT_EQ(source->glTexture().id, 0u);
}

TEST(AVSourceUsers, WithoutUsersUnloadReleasesAtOnce) {
    Scene scene(25);
    AVSource* source = new AVSource("alone", scene.manager(), fixture("r270.mp4"), 0.0);
    ASSERT_EQ(source->glTexture().id, 0u);
    // Layer 5 never used the source. With no users there is nobody to wait for, so a call from a
    // stranger releases the content, while with users present it would be ignored.
    source->unload(layer(5));
    EXPECT_EQ(source->glTexture().id, kEmptyTexture);
}

TEST(AVSourceUsers, ALayerThatLetGoNoLongerCountsAsUnloaded) {
    Scene scene(25);
    AVSource* source = new AVSource("shared", scene.manager(), fixture("r90.mp4"), 0.0);
    source->useThisSource(layer(1));
    source->useThisSource(layer(2));
    source->unload(layer(1));
    // Letting go must also strike layer 1 from the layers that have unloaded. Afterwards the users
    // are 2 and 3. If layer 1 were still counted, the unload of layer 2 would make two unloaded
    // for two users, and the content would go while layer 3 needs it.
    source->unuseThisSource(layer(1));
    source->useThisSource(layer(3));
    // Layer 3 still shows the source.
    source->unload(layer(2));
    EXPECT_EQ(source->glTexture().id, 0u);
    source->unload(layer(3));
    EXPECT_EQ(source->glTexture().id, kEmptyTexture);
}

TEST(AVSourceCopies, CopiesCarryTheDescriptionNotTheState) {
    Scene scene(25);
    // The rate of 15 is given by the caller, so finding it in the copy shows that the override is
    // carried over and not read from the file again.
    AVSource* video = new AVSource("video", scene.manager(), fixture("ten.mp4"), 15.0);
    video->setConfigJson("{\"key\": \"video\"}");
    DnReplaceableAssetInfo info;
    // The path is a plain attribute here: the source does not open it, and its main file stays the
    // one it was built with.
    info.path = "/host/replacement.mp4";
    info.loop = 1;
    info.volume = 0.25f;
    info.clipStart = 1.0;
    info.clipEnd = 4.0;
    video->setSourceExtraAttribute(info);
    video->useThisSource(layer(1));

    AVSource* copy = new AVSource(*video);
    EXPECT_NE(copy->key(), video->key());
    // Users belong to the single source, so the copy starts with none although layer 1 uses the
    // original.
    EXPECT_TRUE(copy->noneUseThisSource());
    EXPECT_TRUE(copy->isValid());
    EXPECT_EQ(copy->sourceType(), video->sourceType());
    EXPECT_EQ(copy->fileType(), kAVFileTypeVideo);
    EXPECT_EQ(copy->mainFile(), video->mainFile());
    EXPECT_EQ(copy->width(false), video->width(false));
    EXPECT_EQ(copy->height(false), video->height(false));
    EXPECT_DOUBLE_EQ(copy->frameRate(), 15.0);
    EXPECT_EQ(copy->getConfigJson(), "{\"key\": \"video\"}");
    EXPECT_EQ(copy->sourceExtraAttribute().path, info.path);
    EXPECT_EQ(copy->sourceExtraAttribute().loop, 1);
    EXPECT_FLOAT_EQ(copy->sourceExtraAttribute().volume, 0.25f);
    // The clip range sets the length, 4.0 - 1.0 = 3 s, so the copied attributes must also take
    // effect on the copy's duration.
    EXPECT_DOUBLE_EQ(copy->sourceDuration().seconds(), 3.0);
    EXPECT_DOUBLE_EQ(copy->sourceDuration().fps(), 15.0);
    EXPECT_EQ(copy->faceLandmarkGraph(), 0);

    // Sequences are copied deeply, without the delegate.
    VideoSequenceData data;
    data.list = {{fixture("clip.mp4"), 1.5}};
    // A delegate that does nothing is enough, as only the pointer matters: the original is given
    // one and the copy must have none, so the copy does not report to a host object it was not
    // given.
    struct : VideoSequenceDelegate {
        bool fileUsed(const std::string&, double) override { return true; }
        void fileUnused(const std::string&) override {}
        void unusedAll() override {}
    } delegate;
    AVSource* sequence = new AVSource("sequence", scene.manager(), data, &delegate);
    AVSource* sequenceCopy = new AVSource(*sequence);
    ASSERT_NE(sequenceCopy->videoSequenceData(), nullptr);
    EXPECT_NE(sequenceCopy->videoSequenceData(), sequence->videoSequenceData());
    EXPECT_EQ(sequenceCopy->videoSequenceData()->list.size(), 1u);
    EXPECT_EQ(sequenceCopy->videoSequenceDelegate(), nullptr);
    EXPECT_TRUE(sequenceCopy->isValid());
    EXPECT_DOUBLE_EQ(sequenceCopy->sourceDuration().seconds(), 1.5);

    // Image sequences keep their files; solids their colour and size.
    const std::vector<std::string> files = {fixture("seq_0.png"), fixture("seq_1.png")};
    AVSource* images = new AVSource("images", scene.manager(), files, 5.0);
    AVSource* imagesCopy = new AVSource(*images);
    EXPECT_EQ(imagesCopy->imageSequenceFiles(), files);
    EXPECT_EQ(imagesCopy->fileType(), kAVFileTypeImageSequence);
    // Two images at 5 per second last 2 / 5 = 0.4 s.
    EXPECT_NEAR(imagesCopy->sourceDuration().seconds(), 0.4, 1e-9);
    AVSource* solid = new AVSource("solid", scene.manager(), Color(0.5f, 0, 0, 1), 30, 40);
    AVSource* solidCopy = new AVSource(*solid);
    EXPECT_EQ(solidCopy->sourceColor(), solid->sourceColor());
    EXPECT_EQ(solidCopy->width(false), 30);
    EXPECT_EQ(solidCopy->height(false), 40);

    // A provider the original owns is not shared; a caller's provider is.
    FixedProvider provider(providerMetadata());
    AVSource* custom = new AVSource("custom", scene.manager(), &provider, 0.0);
    AVSource* customCopy = new AVSource(*custom);
    EXPECT_TRUE(customCopy->isValid());
    EXPECT_NEAR(customCopy->sourceDuration().seconds(), 2.5, 1e-9);

    // A texture copy does not carry the caller's texture.
    AVSource* texture =
        new AVSource("texture", scene.manager(), GLTexture{55, false}, kColorFormatRGBA, 8, 8);
    AVSource* textureCopy = new AVSource(*texture);
    EXPECT_EQ(textureCopy->sourceType(), AVSource::kSourceTypeTexture);
    // Type and size are copied but the texture is not, so the copy shows the empty texture until
    // it is given a main texture of its own.
    EXPECT_EQ(textureCopy->glTexture().id, kEmptyTexture);
    EXPECT_EQ(textureCopy->width(false), 8);
}

TEST(AVSourceCopies, ACopyOfAnImageInMemoryHasNoBytes) {
    const std::string bytes = TestUtil::readFile(fixture("still.jpg"));
    // Runs in a child process so that the logged errors can be collected and compared as a list;
    // the bytes are read beforehand and captured by reference.
    auto errors = SourceTest::childErrors([&] {
        Scene scene(25);
        AVSource* source =
            new AVSource("mem", scene.manager(), reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned long>(bytes.size()));
        // The copy has neither bytes nor a file path, so it tries to open a file without a name.
        // That one failed attempt is the only error expected, which also means that loading the
        // original logs nothing.
        AVSource* copy = new AVSource(*source);
        if (!source->isValid() || copy->isValid() || copy->imageData() != nullptr || copy->imageSize() != 0) {
            // A failed test assertion would stay inside the child, so the wrong state is signalled
            // by leaving at once with a code of its own.
            _exit(3);
        }
    });
    EXPECT_EQ(errors, std::vector<std::string>{"File not found: "});
}

TEST(AVSourceFaces, NoGraphNoHostCall) {
    // The counter is static so that the lambdas below can use it without capturing anything.
    static int calls = 0;
    // The hooks belong to one shared instance, so whatever is set here stays in force for later
    // tests until it is taken out again.
    MediaFlowFunc* hooks = MediaFlowFunc::instance();
    hooks->stopGraph = [](int64_t) { ++calls; };
    hooks->releaseGraph = [](int64_t) { ++calls; };
    {
        // The inner block destroys the scene, and the source with it, while the counting hooks are
        // still in place. A stop or release made during destruction would therefore be counted
        // too.
        Scene scene(25);
        AVSource* source = new AVSource("faces", scene.manager(), Color(), 4, 4);
        source->addFaceLandmarkDetection(true, 1);
        // Asking for detection starts no graph here, so the handle stays 0, and the removal has
        // nothing to stop or release.
        EXPECT_EQ(source->faceLandmarkGraph(), 0);
        source->removeFaceLandmarkDetection();
    }
    hooks->stopGraph = nullptr;
    hooks->releaseGraph = nullptr;
    EXPECT_EQ(calls, 0);
}
