// Source and composition factories, copies by dynamic kind, the exchange of
// one source for another, and the sources of a template's assets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "ManagerFixtures.h"
#include "support/GLTestFixture.h"
#include "Manager/DynamicComp.h"
#include "Manager/DynamicEntranceComp.h"
#include "Manager/DynamicSegmentComp.h"
#include "Manager/DynamicSourceComp.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Media/VideoSequenceData.h"
#include "Template/AssetConfig.h"
#include "Template/Config.h"
#include "Template/TemplateLimits.h"

using namespace Orvanta::Core;
using ManagerTest::media;
using ManagerTest::plainConfig;
using ManagerTest::TemplateFolder;

namespace {

// Puts a new layer at the root of the composition's groups and then binds it to a source by key.
// The callers register that source beforehand, so the layer can be bound at once and its
// sourceID() and boundSource() read straight away.
RenderAVLayer* showSource(RenderComp* comp, const std::string& key) {
    auto* layer = new RenderAVLayer(comp);
    comp->addLayer(layer, false, GroupLayers);
    layer->setSourceID(key, true);
    return layer;
}

// The index is checked by at(), which throws when it is out of range. A layer of another class
// gives null, and the callers use the result unchecked, so the index must be that of an AV layer.
RenderAVLayer* avLayer(RenderComp* comp, size_t index) {
    return dynamic_cast<RenderAVLayer*>(comp->layers().at(index));
}

// Dynamic by its answers, without a dynamic class behind it.
class DynamicLookalike : public RenderComp {
public:
    DynamicLookalike(RenderComp* parent, const std::string& name) : RenderComp(parent, name) {}
    // Says yes here while deriving straight from RenderComp, so a cast to any of the dynamic
    // classes gives null. CompCopies uses it to show that a copy is chosen by class and not by
    // this answer alone.
    bool isDynamic() const override { return true; }
    int dynamicElement() const override { return 0; }
};

}  // namespace

namespace {

// Empty subclasses give each group of tests its own suite name, while context() and the GL set-up
// come from the shared fixture.
class SourceFactories : public TestUtil::GLTestFixture {};
class CompFactories : public TestUtil::GLTestFixture {};
class CompCopies : public TestUtil::GLTestFixture {};
class SourceExchange : public TestUtil::GLTestFixture {};
class TemplateAssets : public TestUtil::GLTestFixture {};

}  // namespace

// The factories run while the table is being filled, so all ten sources exist before the first row
// is checked. Each row then compares the returned key and the registered source with what its
// factory was asked for.
TEST_F(SourceFactories, EachKindIsRegisteredUnderItsKeyWithItsJson) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // Given a size of its own so that the "comp" source, which is created without one, can be seen
    // to report the composition's width of 16.
    auto* comp = new RenderComp(&manager, 16, 8, 25ul, "C");
    VideoSequenceData sequence;
    sequence.list.push_back(VideoData{media("mute.mp4"), 2.0});

    struct Row {
        std::string key;
        std::string made;
        int sourceType;
        int fileType;
        std::string json;
    };
    // Compared as text, so a factory must hand it on unchanged. The rows that do not pass it
    // (vseq, tex and custom) expect an empty string.
    const std::string json = "{\"ui\": {}}";
    // Braced initialisers are evaluated in order, so the sources are made from top to bottom. The
    // cast on the null text provider picks the overload, since a bare nullptr could also mean a
    // string. Neither an absent text file nor a null provider stops a source from being
    // registered.
    const Row rows[] = {
        {"file", manager.createAVFileSource(media("dot.png"), "file", 0, json), AVSource::kSourceTypeFile,
         kAVFileTypeImage, json},
        {"video", manager.createAVFileSource(media("tone.mp4"), "video", 0, json), AVSource::kSourceTypeFile,
         kAVFileTypeVideo, json},
        {"seq", manager.createImageSequenceSource({media("dot.png"), media("dot.png")}, "seq", 5, json),
         AVSource::kSourceTypeFile, kAVFileTypeImageSequence, json},
        {"vseq", manager.createVideoSequenceSource(sequence, "vseq", nullptr), AVSource::kSourceTypeFile,
         kAVFileTypeVideoSequence, ""},
        {"tex", manager.createTextureSource(GLTexture{7, false}, kColorFormatRGBA, 8, 6, "tex"),
         AVSource::kSourceTypeTexture, kAVFileTypeNone, ""},
        {"solid", manager.createSolidSource(Color("#FF00FF"), 9, 3, "solid", json),
         AVSource::kSourceTypeSolid, kAVFileTypeNone, json},
        {"text", manager.createTextSource(std::string("/nowhere/text.json"), false, "text", json),
         AVSource::kSourceTypeText, kAVFileTypeNone, json},
        {"textProvider",
         manager.createTextSource(static_cast<TextSourceProvider*>(nullptr), "textProvider", json),
         AVSource::kSourceTypeText, kAVFileTypeNone, json},
        {"custom", manager.createCustomVideoProviderSource(nullptr, "custom", 30),
         AVSource::kSourceTypeCustomProvider, kAVFileTypeNone, ""},
        {"comp", manager.createCompSource(comp, "comp", json), AVSource::kSourceTypeComp, kAVFileTypeNone,
         json},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.made, row.key);
        AVSource* source = manager.source(row.key);
        // Fatal, because the source is dereferenced by the checks that follow.
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->key(), row.key);
        EXPECT_EQ(source->sourceType(), row.sourceType);
        EXPECT_EQ(source->fileType(), row.fileType);
        EXPECT_EQ(source->getConfigJson(), row.json);
    }
    // One source for each row: no factory registers a helper source on the side, and the
    // composition itself is not counted as a source.
    EXPECT_EQ(manager.allSources().size(), 10u);
    // The same picture was given twice and stays two entries: equal paths in a sequence are
    // separate frames and must not be merged.
    EXPECT_EQ(manager.source("seq")->imageSequenceFiles().size(), 2u);
    EXPECT_EQ(manager.source("tex")->width(false), 8);
    EXPECT_EQ(manager.source("solid")->sourceColor(), Color("#FF00FF"));
    EXPECT_EQ(manager.source("comp")->sourceComp(), comp);
    EXPECT_EQ(manager.source("comp")->width(false), 16);
    // A null provider still gives a source that can be found by its key, but one that reports
    // itself as not valid. Being registered therefore says nothing about being usable.
    EXPECT_FALSE(manager.source("custom")->isValid());
}

// Only the texture's owner knows what it holds: a texture source is opaque
// when said so, and keeps a layer's wish for frames in GL order for it. The
// hint means nothing to other kinds of source.
TEST_F(SourceFactories, ATextureSourceIsOpaqueWhenSaidAndKeepsTheWishForGLOrder) {
    auto config = plainConfig(64, 48, 25, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createTextureSource(GLTexture{7, false}, kColorFormatRGBA, 8, 6, "tex");
    // Half transparent on purpose. A solid with full alpha could be opaque by its own colour, and
    // the last check would then prove nothing about the hint.
    manager.createSolidSource(Color(1.0f, 0.0f, 0.0f, 0.5f), 8, 6, "solid", "");
    AVSource* texture = manager.source("tex");
    AVSource* solid = manager.source("solid");
    ASSERT_TRUE(texture && solid);
    // An RGBA texture counts as not opaque until its owner says otherwise.
    EXPECT_FALSE(texture->isOpaque());
    texture->setTextureOpaque(true);
    EXPECT_TRUE(texture->isOpaque());
    // The hint can be withdrawn again, so isOpaque() has to follow the latest call and not
    // remember an earlier true.
    texture->setTextureOpaque(false);
    EXPECT_FALSE(texture->isOpaque());
    // Not wanted by default. The wish is recorded on the source by the call below, and can be read
    // back from it.
    EXPECT_FALSE(texture->videoInGLOrderWanted());
    texture->preferVideoInGLOrder();
    EXPECT_TRUE(texture->videoInGLOrderWanted());
    solid->setTextureOpaque(true);
    EXPECT_FALSE(solid->isOpaque());
}

TEST_F(CompFactories, PreCompsAndSourceSlots) {
    // The root runs at 10 fps, unlike the 30 asked for by the first composition below, so a rate
    // of its own can be told from one taken over from the root.
    auto config = plainConfig(64, 48, 10, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    // The duration is counted in frames of the new composition's own rate: 40 stays 40 at 30 fps
    // and is not converted to the root's 10 fps.
    EXPECT_EQ(manager.createPreComp(32, 16, 40, 30, "Pre"), "Pre");
    RenderComp* pre = manager.comp("Pre");
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(pre->width(false), 32);
    EXPECT_EQ(pre->height(false), 16);
    EXPECT_EQ(pre->durationFrame(), 40);
    EXPECT_DOUBLE_EQ(pre->frameRate(), 30.0);
    EXPECT_FALSE(pre->isDynamic());

    // The unsigned long picks the overload that counts frames. No rate is passed, so the slot
    // takes the root's 10 fps, as checked below.
    EXPECT_EQ(manager.createDynamicSourceComp(20, 10, 15ul, kDynamicSourceFitHeightBlurred, "Slot"), "Slot");
    auto* slot = dynamic_cast<DynamicSourceComp*>(manager.comp("Slot"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fillType(), kDynamicSourceFitHeightBlurred);
    EXPECT_EQ(slot->dynamicElement(), kDynamicElementSource);
    EXPECT_TRUE(slot->isDynamic());
    EXPECT_EQ(slot->durationFrame(), 15);
    EXPECT_DOUBLE_EQ(slot->frameRate(), 10.0);
    EXPECT_EQ(slot->width(false), 20);
    // A new slot has no file of its own until one is set.
    EXPECT_TRUE(slot->sourceFile().empty());

    // 2.5 s at the root's 10 fps.
    EXPECT_EQ(manager.createDynamicSourceComp(8, 8, TimeUnit(2.5, 25.0), kDynamicSourceFill, "Timed"),
              "Timed");
    EXPECT_EQ(manager.comp("Timed")->durationFrame(), 25);
    // A taken name keeps the first composition.
    EXPECT_EQ(manager.createDynamicSourceComp(99, 99, 1ul, kDynamicSourceFit, "Slot"), "Slot");
    // The call above returned the taken name just as it would for a new composition, so the name
    // alone does not tell whether anything was made. The same pointer shows that the first slot
    // was neither replaced nor rebuilt with the size 99 by 99.
    EXPECT_EQ(manager.comp("Slot"), slot);
}

// Builds one composition of each kind, links the slot into the segment through a composition
// source, and copies them by name, by reference or with a map of reused keys. The class, the
// settings and the links of each copy are then compared with the original.
TEST_F(CompCopies, EachDynamicKindIsCopiedByItsClass) {
    auto config = plainConfig(64, 48, 10, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSolidSource(Color("#112233"), 4, 4, "solid", "");

    // Constructing with the manager as parent is enough to register a composition under its name;
    // the copies below find it as "slot".
    auto* slot = new DynamicSourceComp(&manager, 16, 16, 20, "slot");
    slot->setFillType(kDynamicSourceFitWidth);
    showSource(slot, "solid");
    // A layer shows a composition through a source, so the slot needs a key before the segment's
    // layer can be bound to it.
    manager.createCompSource(slot, "slotSrc", "");
    auto* segment = new DynamicSegmentComp(&manager, "segment");
    segment->setCompSize(32, 32);
    segment->setCompDuration(20ul);
    showSource(segment, "slotSrc");
    // Must come after the layer is bound, because that layer is the only link from the segment to
    // the slot. The list of replaceable sources then holds exactly this slot.
    segment->loadSourceComps();
    ASSERT_EQ(segment->replaceableSourceCount(), 1u);
    EXPECT_EQ(segment->getSources().front(), slot);
    auto* background = new DynamicComp(&manager, 8, 8, 20, "background", kDynamicElementBackground);
    // This and the style below are set so that the copy can be checked for carrying them over, and
    // not only for having the right class.
    background->setEntranceDuration(7);
    background->setDynamicStyle(kDynamicStyleBelow);
    auto* entrance = new DynamicEntranceComp(&manager, "entrance");
    auto* plain = new RenderComp(&manager, 8, 8, 20ul, "plain");
    showSource(plain, "solid");
    // The pointer is not kept, since the composition is reached by its name from here on.
    new DynamicLookalike(&manager, "lookalike");

    // The returned name is a new one. Looking it up gives a different object, while "slot" still
    // leads to the original.
    const std::string slotCopy = manager.duplicateComp("slot");
    auto* copiedSlot = dynamic_cast<DynamicSourceComp*>(manager.comp(slotCopy));
    ASSERT_NE(copiedSlot, nullptr);
    EXPECT_NE(copiedSlot, slot);
    EXPECT_EQ(copiedSlot->fillType(), kDynamicSourceFitWidth);
    EXPECT_EQ(copiedSlot->width(false), 16);

    // A segment copy lists its own copies of the slots.
    const std::string segmentCopy = manager.duplicateComp(*segment);
    auto* copiedSegment = dynamic_cast<DynamicSegmentComp*>(manager.comp(segmentCopy));
    ASSERT_NE(copiedSegment, nullptr);
    EXPECT_EQ(copiedSegment->dynamicElement(), kDynamicElementSegment);
    ASSERT_EQ(copiedSegment->replaceableSourceCount(), 1u);
    EXPECT_NE(copiedSegment->getSources().front(), slot);
    // The nested slot copy is registered as well, under a name of its own. If it shared the
    // original's name, this lookup would return the original and the comparison would fail.
    EXPECT_EQ(manager.comp(copiedSegment->getSources().front()->name()), copiedSegment->getSources().front());

    // Starts empty, so there is nothing to reuse yet and the slot is copied here too. The call
    // fills the map as it goes, which is why "slotSrc" is found in it afterwards.
    std::map<std::string, std::string> keyMap;
    const std::string reusedCopy = manager.duplicateCompWithReusedSource("segment", keyMap);
    auto* reusedSegment = dynamic_cast<DynamicSegmentComp*>(manager.comp(reusedCopy));
    ASSERT_NE(reusedSegment, nullptr);
    ASSERT_EQ(reusedSegment->replaceableSourceCount(), 1u);
    EXPECT_NE(reusedSegment->getSources().front(), slot);
    EXPECT_EQ(keyMap.count("slotSrc"), 1u);

    const std::string backgroundCopy = manager.duplicateComp("background");
    auto* copiedBackground = dynamic_cast<DynamicComp*>(manager.comp(backgroundCopy));
    ASSERT_NE(copiedBackground, nullptr);
    EXPECT_EQ(copiedBackground->dynamicElement(), kDynamicElementBackground);
    EXPECT_EQ(copiedBackground->entranceDuration(), 7);
    EXPECT_EQ(copiedBackground->getDynamicStyle(), kDynamicStyleBelow);

    // Other dynamic kinds are copied as plain dynamic compositions.
    RenderComp* copiedEntrance = manager.comp(manager.duplicateComp(*entrance));
    ASSERT_NE(copiedEntrance, nullptr);
    EXPECT_EQ(copiedEntrance->dynamicElement(), kDynamicElementEntrance);
    EXPECT_NE(dynamic_cast<DynamicComp*>(copiedEntrance), nullptr);
    EXPECT_EQ(dynamic_cast<DynamicSegmentComp*>(copiedEntrance), nullptr);

    RenderComp* copiedPlain = manager.comp(manager.duplicateComp("plain"));
    ASSERT_NE(copiedPlain, nullptr);
    EXPECT_FALSE(copiedPlain->isDynamic());
    // Without a map the source is copied along with the composition, so the copied layer refers to
    // a new key. Index 0 is the only layer added to "plain".
    EXPECT_NE(avLayer(copiedPlain, 0)->sourceID(), "solid");
    // An entry for a key means that its source is already settled. With "solid" mapped to itself,
    // the copied layer is bound to the very same source object.
    std::map<std::string, std::string> reuse{{"solid", "solid"}};
    RenderComp* reusedPlain = manager.comp(manager.duplicateCompWithReusedSource("plain", reuse));
    ASSERT_NE(reusedPlain, nullptr);
    EXPECT_EQ(avLayer(reusedPlain, 0)->boundSource(), manager.source("solid"));

    // Nothing to copy.
    EXPECT_EQ(manager.duplicateComp("lookalike"), "");
    // An empty name is the answer for everything that cannot be copied: an unknown composition or
    // source, a null pointer, or a composition that calls itself dynamic without being of a
    // dynamic class.
    EXPECT_EQ(manager.duplicateComp("absent"), "");
    EXPECT_EQ(manager.duplicateSource("absent"), "");
    std::map<std::string, std::string> none;
    // The cast chooses the pointer overload, because a plain null could also be taken for a name.
    EXPECT_EQ(manager.duplicateCompWithReusedSource(static_cast<RenderComp*>(nullptr), none), "");
    // Copying must leave the originals registered under their own names, so all six are still
    // found after all the copies above.
    size_t registered = 0;
    for (const char* name : {"slot", "segment", "background", "entrance", "plain", "lookalike"}) {
        registered += manager.comp(name) ? 1 : 0;
    }
    EXPECT_EQ(registered, 6u);
}

// Exchanges "a" for b while layers in two compositions show "a". Afterwards the key "a" leads to
// b, and both layers are bound to b without having been touched by the test.
TEST_F(SourceExchange, TheNewSourceTakesKeyAndLayersOfTheOld) {
    auto config = plainConfig(64, 48, 10, 50);
    RenderManager manager(config.get(), context(), false, 0, -1);
    manager.createSolidSource(Color("#FF0000"), 4, 4, "a", "");
    manager.createSolidSource(Color("#00FF00"), 4, 4, "b", "");
    // Passed as the third argument of the exchange, and expected to come out with its key and its
    // registration unchanged.
    manager.createSolidSource(Color("#0000FF"), 4, 4, "x", "");
    AVSource* b = manager.source("b");
    AVSource* x = manager.source("x");
    auto* inner = new RenderComp(&manager, 8, 8, 20ul, "Inner");
    // One layer sits in the root, which is itself a composition, and the other in a composition
    // that no layer shows. The exchange has to reach both.
    RenderAVLayer* first = showSource(&manager, "a");
    RenderAVLayer* second = showSource(inner, "a");

    manager.replaceAVSource(manager.source("a"), b, x);
    EXPECT_EQ(manager.source("a"), b);
    EXPECT_EQ(b->key(), "a");
    // b has moved to the key "a" and is not listed under both keys, so its former key is free.
    EXPECT_EQ(manager.source("b"), nullptr);
    EXPECT_EQ(manager.source("x"), x);
    EXPECT_EQ(x->key(), "x");
    EXPECT_EQ(first->boundSource(), b);
    EXPECT_EQ(second->boundSource(), b);
    // The layers keep the id they were given. Because the key moved to the new source, an id and
    // the source bound to it still agree.
    EXPECT_EQ(first->sourceID(), "a");
    // Both users were handed over to b: the root's layer and the one in "Inner". With the old
    // source out of the registry, two of the three sources remain.
    EXPECT_EQ(b->passesUseThisSource().size(), 2u);
    EXPECT_EQ(manager.allSources().size(), 2u);
}

namespace {

// Nineteen assets, one for each way an asset can be read or refused. Those of type 2 and type 5
// give no source, which leaves seventeen. The order of the array matters, since loading returns
// its keys in this order.
const char* const kAssetTemplate = R"({
  "version": "1.5.0", "type": 1, "fps": 25, "main": "Main",
  "assets": [
    {"type": 1, "key": "seq", "name": "a.png", "num": 2, "fps": 10},
    {"type": 1, "key": "noExt", "name": "frame", "num": 2},
    {"type": 2, "key": "two", "name": "dot.png"},
    {"type": 1, "key": "presetSeq", "name": "unused.png", "num": 2, "preset": ["p0.png", "p1.png"]},
    {"type": 1, "key": "presetOne", "name": "unused.png", "num": 1, "preset": ["p1.png", "p0.png"]},
    {"type": 1, "key": "image", "name": "dot.png"},
    {"type": 5, "key": "five", "name": "dot.png"},
    {"type": 1, "key": "missing", "name": "none.png", "size": [30, 20]},
    {"type": 1, "key": "escape", "name": "../outside.png", "size": [5, 6]},
    {"type": 1, "key": "escapeSeq", "name": "../x.png", "num": 3},
    {"type": 1, "key": "escapePreset", "name": "x.png", "preset": ["/etc/hostname"]},
    {"type": 4, "key": "solid", "name": "#FF336699", "size": [50, 40]},
    {"type": 4, "key": "solidZero", "name": "#FFFFFFFF", "size": [0, 0]},
    {"type": 4, "key": "solidFlat", "name": "#FFFFFFFF", "size": [50, 0]},
    {"type": 3, "key": "compSrc", "name": "Inner"},
    {"type": 3, "key": "compMissing", "name": "Nowhere", "size": [7, 9]},
    {"type": 6, "key": "text", "name": "t", "text_anim": "text.json", "size": [70, 30]},
    {"type": 1, "key": "video", "name": "clip.mp4", "ui": {}, "ui_key": "vid"},
    {"type": 1, "key": "plainVideo", "name": "tone.mp4"}
  ],
  "comps": [{"name": "Main", "size": [64, 48], "duration": 50, "layers": []},
            {"name": "Inner", "size": [20, 10], "duration": 50, "layers": []}]
})";

}  // namespace

// A numbered sequence counting more images than the frame limit is missing
// (logged) without a name built for each image; the limit itself and preset
// lists are kept.
TEST_F(TemplateAssets, SequencesAboveTheFrameLimitAreMissing) {
    // The counts are spliced into the JSON from the constant, so the test keeps checking the exact
    // border, the limit and one more, when the limit changes.
    const std::string limit = std::to_string(TemplateLimits::kMaxFrames);
    const std::string above = std::to_string(TemplateLimits::kMaxFrames + 1);
    TemplateFolder folder(R"({"version": "1.5.0", "type": 1, "fps": 25, "main": "Main", "assets": [
      {"type": 1, "key": "huge", "name": "a.png", "num": 2147483647},
      {"type": 1, "key": "above", "name": "a.png", "num": )" +
                          above + R"(},
      {"type": 1, "key": "limit", "name": "a.png", "num": )" +
                          limit + R"(},
      {"type": 1, "key": "preset", "name": "a.png", "num": 2147483647, "preset": ["a_0.png", "a_1.png"]}],
      "comps": [{"name": "Main", "size": [64, 48], "duration": 3, "layers": []}]})");
    // Only these two files exist, yet the sequence at the limit lists kMaxFrames names. A numbered
    // list is built from the count, without leaving out names that have no file.
    folder.addAsset("a_0.png", "dot.png");
    folder.addAsset("a_1.png", "dot.png");
    Config* config = folder.config();
    ASSERT_TRUE(config->mValid);
    RenderManager* manager = folder.makeManager(context());
    const std::vector<std::string> keys = RenderManager::loadTemplateAsset(manager, config);
    // The two sequences above the limit are left out of the returned keys altogether. The keys
    // carry the config's prefix, as do the keys in the manager.
    EXPECT_EQ(keys, (std::vector<std::string>{config->prefix() + "limit", config->prefix() + "preset"}));
    EXPECT_EQ(manager->source(config->prefix() + "limit")->imageSequenceFiles().size(),
              static_cast<size_t>(TemplateLimits::kMaxFrames));
    // With a preset the list itself decides: two names give two files, although "num" is
    // 2147483647.
    EXPECT_EQ(manager->source(config->prefix() + "preset")->imageSequenceFiles().size(), 2u);
}

// Loads the whole asset table once and checks keys, order, files, sizes and volumes against it,
// then loads it again to show that a second pass leaves the sources alone.
TEST_F(TemplateAssets, OneSourcePerUsableAssetInAssetOrder) {
    TemplateFolder folder(kAssetTemplate);
    // All these names hold the same picture, so each readable image measures 16 by 12, whatever it
    // is called.
    for (const char* name : {"a_0.png", "a_1.png", "frame_0", "frame_1", "p0.png", "p1.png", "dot.png"}) {
        folder.addAsset(name, "dot.png");
    }
    folder.addAsset("tone.mp4", "tone.mp4");
    Config* config = folder.config();
    ASSERT_TRUE(config->mValid);
    // The host replaces the video slot with a file of its own.
    ASSERT_TRUE(config->setFileForAsset("vid", media("tone.mp4")));
    // The replacement above is set on the config before loading, because loading is what turns the
    // config's files into sources.
    RenderManager* manager = folder.makeManager(context());
    // Has to exist before loading, so that the asset "compSrc" can be tied to it. The name is
    // taken from the parsed asset and not written out, so both sides use the same one.
    auto* inner = new RenderComp(manager, 20, 10, 50ul, folder.asset("compSrc")->name);
    const std::string assets = folder.path() + "/assets/";

    const std::vector<std::string> keys = RenderManager::loadTemplateAsset(manager, config);
    std::vector<std::string> expected;
    for (const char* key :
         {"seq", "noExt", "presetSeq", "presetOne", "image", "missing", "escape", "escapeSeq", "escapePreset",
          "solid", "solidZero", "solidFlat", "compSrc", "compMissing", "text", "video", "plainVideo"}) {
        expected.push_back(config->prefix() + key);
    }
    EXPECT_EQ(keys, expected);
    // Nothing is registered beyond the keys that were returned.
    EXPECT_EQ(manager->allSources().size(), expected.size());
    // A fatal assertion cannot be used in a lambda that returns a value, so a missing source is
    // only reported here. The loop below has already stopped the test if any expected source is
    // null.
    auto source = [&](const std::string& key) {
        AVSource* found = manager->source(config->prefix() + key);
        EXPECT_NE(found, nullptr) << key;
        return found;
    };
    for (const std::string& key : expected) {
        AVSource* made = manager->source(key);
        ASSERT_NE(made, nullptr);
        // Cutting off the prefix gives the key as written in the template, which is how the folder
        // looks up its assets.
        const AssetConfig* asset = folder.asset(key.substr(config->prefix().size()));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(made->getConfigJson(), asset->json) << key;
    }

    // Numbered names in the assets folder.
    AVSource* seq = source("seq");
    EXPECT_EQ(seq->fileType(), kAVFileTypeImageSequence);
    // The number goes before the extension, counting from 0: "a.png" with "num" 2 gives a_0.png
    // and a_1.png. A name without an extension gets it at the end, as in frame_0.
    EXPECT_EQ(seq->imageSequenceFiles(), (std::vector<std::string>{assets + "a_0.png", assets + "a_1.png"}));
    EXPECT_TRUE(seq->isValid());
    EXPECT_EQ(seq->width(false), 16);
    EXPECT_EQ(seq->height(false), 12);
    // The asset's own "fps" of 10 wins over the template's 25.
    EXPECT_DOUBLE_EQ(seq->frameRate(), 10.0);
    EXPECT_EQ(source("noExt")->imageSequenceFiles(),
              (std::vector<std::string>{assets + "frame_0", assets + "frame_1"}));
    // Preset entries are names in the assets folder too.
    EXPECT_EQ(source("presetSeq")->imageSequenceFiles(),
              (std::vector<std::string>{assets + "p0.png", assets + "p1.png"}));
    // A count of one makes a single image even though the preset lists two names. The first entry
    // is taken as listed, so p1.png is chosen and not p0.png.
    EXPECT_EQ(source("presetOne")->fileType(), kAVFileTypeImage);
    EXPECT_EQ(source("presetOne")->mainFile(), assets + "p1.png");
    EXPECT_EQ(source("image")->mainFile(), assets + "dot.png");
    EXPECT_EQ(source("image")->width(false), 16);

    // Unreadable media take the asset's size; refused names are missing.
    struct SizeRow {
        const char* key;
        int width;
        int height;
    };
    // A zero side is kept as written and not replaced by a default. "compSrc" gives no size in the
    // template and takes the 20 by 10 of its composition, while "compMissing" finds no composition
    // and falls back on its own 7 by 9.
    const SizeRow sizes[] = {{"missing", 30, 20}, {"escape", 5, 6},     {"solid", 50, 40},
                             {"solidZero", 0, 0}, {"solidFlat", 50, 0}, {"compMissing", 7, 9},
                             {"compSrc", 20, 10}};
    for (const SizeRow& row : sizes) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(source(row.key)->width(false), row.width);
        EXPECT_EQ(source(row.key)->height(false), row.height);
    }
    EXPECT_FALSE(source("missing")->isValid());
    EXPECT_FALSE(source("escape")->isValid());
    // A refused name is dropped and not kept as a path, so nothing can open it later. The source
    // still exists under its key, with the size from the template.
    EXPECT_EQ(source("escape")->mainFile(), "");
    // The refusal holds for a numbered sequence as well: the source is made, but without any
    // files.
    EXPECT_TRUE(source("escapeSeq")->imageSequenceFiles().empty());
    EXPECT_FALSE(source("escapePreset")->isValid());
    EXPECT_EQ(source("escapePreset")->mainFile(), "");

    EXPECT_EQ(source("solid")->sourceColor(), Color("#FF336699"));
    EXPECT_EQ(source("compSrc")->sourceComp(), inner);
    EXPECT_EQ(source("compMissing")->sourceComp(), nullptr);
    EXPECT_EQ(source("text")->sourceType(), AVSource::kSourceTypeText);
    // The file comes from "text_anim" and is looked for in the datas folder, not among the assets.
    EXPECT_EQ(source("text")->mainFile(), folder.path() + "/datas/text.json");

    // The replaced video plays its sound; a template video stays silent.
    AVSource* replaced = source("video");
    // The host's file is used by its own path and is not placed under the assets folder.
    EXPECT_EQ(replaced->mainFile(), media("tone.mp4"));
    EXPECT_EQ(replaced->fileType(), kAVFileTypeVideo);
    // Both videos have the content of tone.mp4, so the volume of 1 here and 0 below comes from who
    // supplied the file and not from the media.
    EXPECT_FLOAT_EQ(replaced->sourceExtraAttribute().volume, 1.0f);
    EXPECT_EQ(source("plainVideo")->fileType(), kAVFileTypeVideo);
    EXPECT_FLOAT_EQ(source("plainVideo")->sourceExtraAttribute().volume, 0.0f);

    // Loading again changes nothing: every key is taken.
    EXPECT_EQ(RenderManager::loadTemplateAsset(manager, config), expected);
    // The second load returned all the keys again although it made nothing, so the result lists
    // the usable assets and not the newly made sources. The same pointer proves that the first
    // source was kept.
    EXPECT_EQ(manager->source(expected.front()), seq);
    // A null manager or a null config gives an empty list.
    EXPECT_TRUE(RenderManager::loadTemplateAsset(nullptr, config).empty());
    EXPECT_TRUE(RenderManager::loadTemplateAsset(manager, nullptr).empty());
}

// Needs no GL context, so it is a plain test and the manager is made without one. No asset files
// are added either, because a name is refused for how it is written.
TEST(TemplateAssetNames, RefusedNamesAreLogged) {
    TemplateFolder folder(kAssetTemplate);
    // Loading runs in a child process so that its log output can be captured. The value returned
    // by the lambda becomes the exit code.
    TestUtil::ChildResult child = TestUtil::runInChild([&] {
        RenderManager* manager = folder.makeManager();
        RenderManager::loadTemplateAsset(manager, folder.config());
        return 0;
    });
    // Checked before the exit code, which means something only if the child ended by itself. The
    // child's error output is shown on failure.
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.exitCode, 0);
    const std::vector<std::string> messages = ManagerTest::logMessages(child.out);
    // Counts exact matches, so a message logged twice fails the test just as a missing one does,
    // while other messages are ignored.
    auto count = [&messages](const std::string& message) {
        size_t n = 0;
        for (const std::string& m : messages) {
            n += m == message ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count("ERROR Template asset name leaves the template folder:../outside.png"), 1u) << child.out;
    // The message carries the numbered name, so the check is made on "../x_0.png", after the
    // number was put in, and not on the "../x.png" of the template.
    EXPECT_EQ(count("ERROR Template asset name leaves the template folder:../x_0.png"), 1u) << child.out;
    // Here the refused name comes from the preset entry. The asset's plain name, "x.png", stays
    // inside the folder and would not be refused.
    EXPECT_EQ(count("ERROR Template asset name leaves the template folder:/etc/hostname"), 1u) << child.out;
}
