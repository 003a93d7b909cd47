// Resources and the packages of single inputs: media, audio and font files
// examined once and compared with ffprobe, the rotation rule, video-sequence
// descriptions, the invalid forms and the package factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Edit/Packages/QKAudioFilePackage.h"
#include "Edit/Packages/QKFontFilePackage.h"
#include "Edit/Packages/QKMediaFilePackage.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Packages/QKTexturePackage.h"
#include "Edit/EditMediaFixtures.h"
#include "Media/VideoSequenceData.h"
#include "QKDNResource.h"
#include "QKDNVideoSequenceDelegate.h"
#include "support/FontFixtures.h"
#include "support/TestUtil.h"

using namespace QKEdit;
using EditFixtures::ffprobe;

namespace {

// Reads one number out of ffprobe's text with atoi, so output that does not start with a number
// becomes 0. The values compared with it here are positive, so a probe that yields nothing shows
// up as a mismatch.
int ffprobeInt(const std::string& path, const std::string& stream, const std::string& entries) {
    return std::atoi(ffprobe(path, stream, entries).c_str());
}

// A delegate without state: it accepts any file name and ignores the other two calls. The sequence
// test needs it for its address and for the constructor that takes a delegate.
class CountingDelegate : public QKDNVideoSequenceDelegate {
public:
    bool fileUsed(const std::string&, double) override { return true; }
    void fileUnused(const std::string&) override {}
    void unusedAll() override {}
};

// A sequence description of segments of the clip.
std::string sequenceText(const std::string& head, const std::vector<std::string>& segments) {
    // The head holds bare members without braces. Its comma is written when there is a head,
    // because JSON allows no leading comma: an empty head with segments a and b gives
    // {"list":[a,b]}.
    std::string text = "{" + head + (head.empty() ? "" : ",") + "\"list\":[";
    for (size_t i = 0; i < segments.size(); ++i) {
        text += (i ? "," : "") + segments[i];
    }
    return text + "]}";
}

// The path is pasted in unescaped, so it must hold no quotes or backslashes. std::to_string writes
// six decimals, so 1.5 becomes 1.500000, which is still a JSON number.
std::string segment(const std::string& path, double duration) {
    return "{\"path\":\"" + path + "\",\"duration\":" + std::to_string(duration) + "}";
}

}  // namespace

TEST(QKResource, DefaultTextureAndCompositeForms) {
    QKDNResource none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.resourceType(), QKDNResourceTypeNone);
    EXPECT_EQ(none.fileType(), QKDNResourceFileNone);
    // Both switches start as true even on a resource that holds nothing, so code that wants them
    // off has to say so.
    EXPECT_TRUE(none.flip());
    EXPECT_TRUE(none.applyResourceSettings());
    EXPECT_TRUE(none.fields().empty());
    EXPECT_EQ(none.width(), 0);
    EXPECT_DOUBLE_EQ(none.duration(), 0.0);
    EXPECT_EQ(none.videoSequenceDelegate(), nullptr);

    // Name 0 is tried next to 7 because the validity of a texture resource does not depend on the
    // texture name.
    for (unsigned int texture : {0u, 7u}) {
        QKDNResource tex(texture, 20, 10, false);
        EXPECT_TRUE(tex.isValid());
        EXPECT_EQ(tex.resourceType(), QKDNResourceTypeTexture);
        EXPECT_EQ(tex.textureId(), texture);
        EXPECT_EQ(tex.width(), 20);
        EXPECT_EQ(tex.height(), 10);
        EXPECT_FALSE(tex.flip());
        // A texture has no length of its own and reports 3 seconds, the same value the still
        // picture gets in the image test.
        EXPECT_DOUBLE_EQ(tex.duration(), 3.0);
        EXPECT_EQ(tex.fileType(), QKDNResourceFileNone);
        EXPECT_EQ(tex.resourcePath(), "");
    }

    // The cast gives the null pointer a type, which selects the composite constructor. The
    // resource then keeps the composite type although it is invalid, and its size and id read as
    // empty values instead of following the null.
    QKDNResource noComposite(static_cast<QKDNComposite*>(nullptr));
    EXPECT_FALSE(noComposite.isValid());
    EXPECT_EQ(noComposite.resourceType(), QKDNResourceTypeComposite);
    EXPECT_EQ(noComposite.width(), 0);
    EXPECT_EQ(noComposite.compositeId(), "");
}

TEST(QKResource, FieldsAndIndependentCopies) {
    QKDNResource source(3u, 4, 5, true);
    EXPECT_EQ(source.getField("absent"), "");
    source.setField("k", "1");
    // Setting an existing name replaces its value, which is why the source still has one field at
    // the end.
    source.setField("k", "2");
    EXPECT_EQ(source.getField("k"), "2");
    // The changes below are made on the copy and read back on the source, so a field map or flag
    // shared between the two would fail here.
    QKDNResource copy(source);
    copy.setField("k", "3");
    copy.setField("other", "x");
    copy.setApplyResourceSettings(false);
    EXPECT_EQ(source.getField("k"), "2");
    EXPECT_EQ(source.fields().size(), 1u);
    EXPECT_TRUE(source.applyResourceSettings());
    QKDNResource assigned;
    // Assignment has to separate the objects just as copying does. Removing and clearing fields on
    // the assigned one must leave the copy with its two fields, k and other.
    assigned = copy;
    EXPECT_TRUE(assigned.isValid());
    EXPECT_EQ(assigned.textureId(), 3u);
    EXPECT_EQ(assigned.getField("other"), "x");
    assigned.removeField("other");
    EXPECT_EQ(copy.getField("other"), "x");
    assigned.clearFields();
    EXPECT_TRUE(assigned.fields().empty());
    EXPECT_EQ(copy.fields().size(), 2u);
}

TEST(QKResourceProbe, VideoFilesAgainstFfprobe) {
    struct Row {
        std::string path;
        // True for quarter turns, where the reported width and height trade places. The clip is
        // not square, so a missing swap cannot go unnoticed.
        bool swapped;
    };
    const Row rows[] = {
        {EditFixtures::clip(), false},
        {EditFixtures::rotatedClip(90), true},
        {EditFixtures::rotatedClip(270), true},
        {EditFixtures::rotatedClip(180), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::vector<std::string> probed =
            EditFixtures::ffprobeAll(row.path, "v:0", "stream=width,height:format=duration");
        // The three values are the stream's width and height and then the container's duration.
        // The indexes below rely on that count, so a short answer ends the test here.
        ASSERT_EQ(probed.size(), 3u);
        const int width = std::atoi(probed[0].c_str());
        const int height = std::atoi(probed[1].c_str());
        // The rotated copies must still be stored as 64x48, with the turn kept apart from the
        // picture. If a fixture were re-encoded as 48x64, the swapped expectation below would ask
        // for the wrong size.
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 48);
        QKDNResource media(QKDNResourceTypeMediaFile, row.path);
        EXPECT_TRUE(media.isValid());
        EXPECT_EQ(media.resourceType(), QKDNResourceTypeMediaFile);
        EXPECT_EQ(media.fileType(), QKDNResourceFileVideo);
        // For 90 and 270 degrees the stored 64x48 is reported as 48x64. The 180 degree copy keeps
        // 64x48, since a half turn leaves the sides where they are.
        EXPECT_EQ(media.width(), row.swapped ? height : width);
        EXPECT_EQ(media.height(), row.swapped ? width : height);
        EXPECT_NEAR(media.duration(), std::atof(probed[2].c_str()), 0.02);
        EXPECT_EQ(media.resourcePath(), row.path);
        EXPECT_EQ(media.description(), row.path.substr(row.path.rfind('/') + 1));
    }
    // The rotated copies carry the turn ffprobe reports.
    EXPECT_EQ(std::abs(ffprobeInt(EditFixtures::rotatedClip(90), "v:0", "stream_side_data=rotation")), 90);
}

TEST(QKResourceProbe, ImagesAndGifsAgainstFfprobe) {
    const std::string gif = EditFixtures::gifNamedPng();
    // Confirms that the content is a GIF whatever the file is called, so the file type expected
    // below has to come from the data and not from the name.
    ASSERT_EQ(ffprobe(gif, "v:0", "stream=codec_name"), "gif");
    QKDNResource animated(QKDNResourceTypeMediaFile, gif);
    EXPECT_TRUE(animated.isValid());
    EXPECT_EQ(animated.fileType(), QKDNResourceFileGif);
    const std::vector<std::string> gifProbe =
        EditFixtures::ffprobeAll(gif, "v:0", "stream=width,height:format=duration");
    ASSERT_EQ(gifProbe.size(), 3u);
    EXPECT_EQ(animated.width(), std::atoi(gifProbe[0].c_str()));
    EXPECT_EQ(animated.height(), std::atoi(gifProbe[1].c_str()));
    EXPECT_NEAR(animated.duration(), std::atof(gifProbe[2].c_str()), 0.02);

    const std::string png = EditFixtures::stillPng();
    QKDNResource still(QKDNResourceTypeMediaFile, png);
    EXPECT_TRUE(still.isValid());
    EXPECT_EQ(still.fileType(), QKDNResourceFileImage);
    const std::vector<std::string> pngProbe = EditFixtures::ffprobeAll(png, "v:0", "stream=width,height");
    ASSERT_EQ(pngProbe.size(), 2u);
    EXPECT_EQ(still.width(), std::atoi(pngProbe[0].c_str()));
    EXPECT_EQ(still.height(), std::atoi(pngProbe[1].c_str()));
    // A still picture has no duration to probe, so the resource supplies 3 seconds.
    EXPECT_DOUBLE_EQ(still.duration(), 3.0);

    // Orientation 6 turns the picture a quarter: the size is swapped.
    const std::string jpeg = EditFixtures::turnedJpeg();
    // The stored width is 40 and comes back as the height below. Checking it first proves that the
    // pixels themselves were not turned when the fixture was made.
    ASSERT_EQ(ffprobeInt(jpeg, "v:0", "stream=width"), 40);
    // The orientation is asked for as a frame tag, because it belongs to the decoded picture and
    // is not among the stream values the other probes read.
    TestUtil::ChildResult tag = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-show_entries", "frame_tags=Orientation", "-of", "csv=p=0", jpeg}, 60);
    ASSERT_EQ(std::atoi(tag.out.c_str()), 6) << tag.out;
    QKDNResource turned(QKDNResourceTypeMediaFile, jpeg);
    EXPECT_TRUE(turned.isValid());
    EXPECT_EQ(turned.fileType(), QKDNResourceFileImage);
    EXPECT_EQ(turned.width(), 30);
    EXPECT_EQ(turned.height(), 40);
}

TEST(QKResourceProbe, AudioAndFontFiles) {
    const std::string wav = EditFixtures::toneWav();
    QKDNResource audio(QKDNResourceTypeAudioFile, wav);
    EXPECT_TRUE(audio.isValid());
    EXPECT_EQ(audio.resourceType(), QKDNResourceTypeAudioFile);
    EXPECT_EQ(audio.fileType(), QKDNResourceFileAudio);
    const std::vector<std::string> probed =
        EditFixtures::ffprobeAll(wav, "a:0", "stream=sample_rate,channels,duration");
    ASSERT_EQ(probed.size(), 3u);
    // The rate is checked twice, against ffprobe and against a fixed 44100. The first catches a
    // wrong reader, the second a fixture that has changed. Channels and duration are handled the
    // same way.
    EXPECT_DOUBLE_EQ(audio.sampleRate(), std::atof(probed[0].c_str()));
    EXPECT_DOUBLE_EQ(audio.sampleRate(), 44100.0);
    EXPECT_EQ(audio.channels(), std::atoi(probed[1].c_str()));
    EXPECT_EQ(audio.channels(), 2);
    EXPECT_NEAR(audio.duration(), std::atof(probed[2].c_str()), 1e-6);
    EXPECT_NEAR(audio.duration(), 1.0, 1e-6);
    EXPECT_EQ(audio.description(), "tone.wav");
    EXPECT_EQ(audio.resourcePath(), wav);

    const std::string font = FontFixtures::dejavu("DejaVuSans.ttf");
    QKDNResource fontFile(QKDNResourceTypeFontFile, font);
    EXPECT_TRUE(fontFile.isValid());
    EXPECT_EQ(fontFile.fileType(), QKDNResourceFileFont);
    EXPECT_EQ(fontFile.description(), "DejaVuSans.ttf");
    // A font that cannot be found loses its path as well as its validity. A missing media file
    // behaves differently and keeps its path, as the invalid rows show.
    QKDNResource missingFont(QKDNResourceTypeFontFile, font + ".missing");
    EXPECT_FALSE(missingFont.isValid());
    EXPECT_EQ(missingFont.resourcePath(), "");

    // A video without sound is no audio file: it keeps its name only.
    QKDNResource silent(QKDNResourceTypeAudioFile, EditFixtures::clip());
    EXPECT_FALSE(silent.isValid());
    EXPECT_EQ(silent.resourcePath(), "");
    EXPECT_EQ(silent.description(), "clip.mp4");
}

// The rows fit one rule: bring the angle into 0 to 360, cut the fraction, and swap from 46 to 135
// and from 226 to 315. So 450 becomes 90 and swaps, 45.9 becomes 45 and does not, -45.5 lands at
// 314 and swaps, and -44 lands at 316 and does not. The value 1e300 fits no integer type and must
// still give false.
TEST(QKResourceProbe, RotationRule) {
    struct Row {
        double degrees;
        bool swaps;
    } rows[] = {
        {90, true},   {270, true},  {-90, true},  {450, true},  {46, true},    {135, true},  {226, true},
        {315, true},  {45, false},  {136, false}, {180, false}, {225, false},  {316, false}, {0, false},
        {-270, true}, {89.9, true}, {45.9, false}, {-45.5, true}, {-44, false}, {1e300, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QKMediaFilePackage::swapsSize(row.degrees), row.swaps) << row.degrees;
    }
}

TEST(QKResourceProbe, InvalidRows) {
    const std::string clip = EditFixtures::clip();
    // Numbers that do not select a file type leave an invalid resource, but the number and the
    // path are both kept as given.
    for (int type : {0, 1, 15, -3}) {
        SCOPED_TRACE(type);
        QKDNResource resource(static_cast<QKDNResourceType>(type), clip);
        EXPECT_FALSE(resource.isValid());
        EXPECT_EQ(resource.resourceType(), type);
        EXPECT_EQ(resource.resourcePath(), clip);
    }
    // A composite cannot be made from a path. Unlike the numbers above, this type is replaced by
    // None and the path is dropped.
    QKDNResource composite(QKDNResourceTypeComposite, clip);
    EXPECT_FALSE(composite.isValid());
    EXPECT_EQ(composite.resourceType(), QKDNResourceTypeNone);
    EXPECT_EQ(composite.resourcePath(), "");

    // A missing audio file keeps its type but neither path nor description. The silent clip in the
    // audio test exists on disk and therefore still has a description.
    QKDNResource missingAudio(QKDNResourceTypeAudioFile, EditFixtures::dir().file("missing.wav"));
    EXPECT_FALSE(missingAudio.isValid());
    EXPECT_EQ(missingAudio.resourceType(), QKDNResourceTypeAudioFile);
    EXPECT_EQ(missingAudio.resourcePath(), "");
    EXPECT_EQ(missingAudio.description(), "");

    QKDNResource missingMedia(QKDNResourceTypeMediaFile, EditFixtures::dir().file("missing.mp4"));
    EXPECT_FALSE(missingMedia.isValid());
    EXPECT_EQ(missingMedia.fileType(), QKDNResourceFileNone);
    // Missing media still reports the path it was given, although no file type could be found for
    // it.
    EXPECT_EQ(missingMedia.resourcePath(), EditFixtures::dir().file("missing.mp4"));

    QKDNResource empty(QKDNResourceTypeMediaFile, "");
    EXPECT_FALSE(empty.isValid());

    // A text file is neither image nor video.
    const std::string text = EditFixtures::dir().file("notes.txt");
    ASSERT_TRUE(TestUtil::writeFile(text, "not a picture"));
    EXPECT_FALSE(QKDNResource(QKDNResourceTypeMediaFile, text).isValid());

    struct Row {
        std::string text;
    } descriptions[] = {{"x}"}, {"{"}, {"[1]}"}, {"{\"list\":[]}"}, {"{\"width\":64,\"height\":48,\"fps\":25}"}};
    // A brace at one end is enough for the text to be taken as a description: "x}" and "[1]}"
    // merely end with one, and "{" merely starts with one. The last two rows parse but bring no
    // segments, which is invalid as well.
    for (const Row& row : descriptions) {
        SCOPED_TRACE(row.text);
        QKDNResource sequence(QKDNResourceTypeMediaFile, row.text);
        EXPECT_FALSE(sequence.isValid());
        EXPECT_EQ(sequence.fileType(), QKDNResourceFileVideoSequence);
        EXPECT_EQ(sequence.resourcePath(), row.text);
    }
    // Text that cannot be parsed gives a null description rather than an empty one, so callers
    // must check the pointer before reading it.
    QKMediaFilePackage unparsed("x}");
    EXPECT_EQ(unparsed.videoSequenceData(), nullptr);
    EXPECT_FALSE(unparsed.isValid());
}

TEST(QKResourceProbe, SequenceDescriptions) {
    const std::string clip = EditFixtures::clip();
    const std::string given = sequenceText("\"width\":320,\"height\":180,\"fps\":29.97,\"rotate\":90,"
                                           "\"sample_rate\":48000,\"channels\":1",
                                           {segment(clip, 2.0), segment(clip, 1.5)});
    QKDNResource sized(QKDNResourceTypeMediaFile, given);
    EXPECT_TRUE(sized.isValid());
    EXPECT_EQ(sized.fileType(), QKDNResourceFileVideoSequence);
    // The given size is reported as it stands. The rotate value of 90 in the description does not
    // swap it, unlike a turn found in a media file.
    EXPECT_EQ(sized.width(), 320);
    EXPECT_EQ(sized.height(), 180);
    // The length is the sum of the segment durations in the text, 2.0 + 1.5 = 3.5.
    EXPECT_DOUBLE_EQ(sized.duration(), 3.5);
    EXPECT_DOUBLE_EQ(sized.sampleRate(), 48000.0);
    EXPECT_EQ(sized.channels(), 1);

    QKMediaFilePackage package(given);
    Orvanta::Core::VideoSequenceData* data = package.videoSequenceData();
    ASSERT_NE(data, nullptr);
    // Asking again returns the same object, so the pointer taken above still refers to the
    // package's current description.
    EXPECT_EQ(data, package.videoSequenceData());
    // The rate passes through a float on its way in, and 29.97f widened to double differs from the
    // double 29.97. Comparing with the plain literal would fail.
    EXPECT_DOUBLE_EQ(data->fps, static_cast<double>(29.97f));
    EXPECT_EQ(data->rotate, 90);
    ASSERT_EQ(data->list.size(), 2u);
    EXPECT_EQ(data->list[1].path, clip);
    EXPECT_DOUBLE_EQ(data->list[1].duration, 1.5);

    // Without a size the first segment is probed.
    QKDNResource probed(QKDNResourceTypeMediaFile, sequenceText("", {segment(clip, 2.0)}));
    EXPECT_TRUE(probed.isValid());
    EXPECT_EQ(probed.width(), ffprobeInt(clip, "v:0", "stream=width"));
    EXPECT_EQ(probed.height(), ffprobeInt(clip, "v:0", "stream=height"));
    // With no size in the text and a first segment that does not exist, there is nothing to take a
    // size from, so the sequence is invalid.
    EXPECT_FALSE(QKDNResource(QKDNResourceTypeMediaFile,
                              sequenceText("", {segment(EditFixtures::dir().file("gone.mp4"), 2.0)}))
                     .isValid());

    // Elements that are not objects add empty segments; members of other
    // types are skipped.
    QKMediaFilePackage odd(sequenceText("\"width\":\"64\",\"fps\":25", {"7", segment(clip, 1.0)}));
    // The width is a string here and is skipped, which leaves 0. The element 7 still takes a place
    // in the list, so the real segment stays at index 1.
    ASSERT_NE(odd.videoSequenceData(), nullptr);
    EXPECT_EQ(odd.videoSequenceData()->width, 0);
    ASSERT_EQ(odd.videoSequenceData()->list.size(), 2u);
    EXPECT_EQ(odd.videoSequenceData()->list[0].path, "");

    // Segment names that FFmpeg would open as protocols make it invalid.
    for (const std::string& name : {std::string("http://example.com/a.mp4"), std::string("pipe:0"),
                                    std::string("file:") + clip, std::string("subfile,,start,0,end,0,,:") + clip}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QKMediaFilePackage::hasProtocolPrefix(name));
        // The size is given and the first segment is good, so the result depends on the second
        // segment's name alone. One such name refuses the whole description, not just its own
        // segment.
        const std::string text =
            sequenceText("\"width\":64,\"height\":48,\"fps\":25", {segment(clip, 1.0), segment(name, 1.0)});
        QKMediaFilePackage refused(text);
        EXPECT_FALSE(refused.isValid());
        EXPECT_EQ(refused.videoSequenceData(), nullptr);
    }
    // A colon alone does not make a protocol: in "./a:b.mp4" a slash comes before it. Plain names,
    // absolute paths and the empty string pass too.
    for (const std::string& name : {clip, std::string("./a:b.mp4"), std::string("clip.mp4"), std::string()}) {
        EXPECT_FALSE(QKMediaFilePackage::hasProtocolPrefix(name)) << name;
    }

    // With a delegate every path is a description, and the delegate is kept.
    CountingDelegate delegate;
    // The resource hands back the very pointer it was given, so the delegate must live as long as
    // the resource is used. Here it is declared first and therefore destroyed last.
    QKDNResource withDelegate(given, &delegate);
    EXPECT_TRUE(withDelegate.isValid());
    EXPECT_EQ(withDelegate.resourceType(), QKDNResourceTypeMediaFile);
    EXPECT_EQ(withDelegate.videoSequenceDelegate(), &delegate);
    // The path of a playable clip is invalid in this form, because it is read as description text
    // and not opened as a file.
    QKDNResource plainWithDelegate(clip, &delegate);
    EXPECT_FALSE(plainWithDelegate.isValid());
    EXPECT_EQ(plainWithDelegate.fileType(), QKDNResourceFileVideoSequence);
}

TEST(QKPackageFactory, PackagesOfSingleInputs) {
    // The factory answers with null both for a resource without a type and for one whose file
    // could not be examined, so its result must be checked before use.
    EXPECT_EQ(QKPackage::createPackageFromResource(QKDNResource(), nullptr), nullptr);
    EXPECT_EQ(QKPackage::createPackageFromResource(
                  QKDNResource(QKDNResourceTypeAudioFile, EditFixtures::dir().file("missing.wav")), nullptr),
              nullptr);

    QKDNResource texture(9u, 16, 8, false);
    // These settings differ from the defaults on purpose. If the factory built a fresh resource
    // from the texture name and size alone, the checks below would see true and an empty field.
    texture.setApplyResourceSettings(false);
    texture.setField("who", "host");
    // The factory returns a bare pointer and the caller takes ownership. The dynamic_cast that
    // follows only looks at the object, and gives null if another package class was made.
    std::unique_ptr<QKPackage> texturePackage(QKPackage::createPackageFromResource(texture, nullptr));
    auto* tex = dynamic_cast<QKTexturePackage*>(texturePackage.get());
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->textureId(), 9u);
    EXPECT_FALSE(tex->shouldFlip());
    EXPECT_DOUBLE_EQ(tex->resourceData()->duration(), 3.0);
    EXPECT_FALSE(tex->resourceData()->applyResourceSettings());
    EXPECT_EQ(tex->resource()->getField("who"), "host");
    EXPECT_TRUE(tex->resource()->isValid());

    QKDNResource audio(QKDNResourceTypeAudioFile, EditFixtures::toneWav());
    std::unique_ptr<QKPackage> audioPackage(QKPackage::createPackageFromResource(audio, nullptr));
    auto* sound = dynamic_cast<QKAudioFilePackage*>(audioPackage.get());
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->isValid());
    EXPECT_EQ(sound->audioFile(), EditFixtures::toneWav());
    EXPECT_DOUBLE_EQ(sound->sampleRate(), 44100.0);
    EXPECT_EQ(sound->channels(), 2);

    QKDNResource media(QKDNResourceTypeMediaFile, EditFixtures::clip());
    std::unique_ptr<QKPackage> mediaPackage(QKPackage::createPackageFromResource(media, nullptr));
    auto* file = dynamic_cast<QKMediaFilePackage*>(mediaPackage.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mediaFile(), EditFixtures::clip());
    // A plain file carries no sequence description, so null here means ordinary media and not a
    // failure: the package itself was created.
    EXPECT_EQ(file->videoSequenceData(), nullptr);

    QKDNResource font(QKDNResourceTypeFontFile, FontFixtures::dejavu("DejaVuSans.ttf"));
    std::unique_ptr<QKPackage> fontPackage(QKPackage::createPackageFromResource(font, nullptr));
    auto* fontFile = dynamic_cast<QKFontFilePackage*>(fontPackage.get());
    ASSERT_NE(fontFile, nullptr);
    EXPECT_EQ(fontFile->fontFile(), FontFixtures::dejavu("DejaVuSans.ttf"));

    // The embedded resource reports the package's own validity.
    QKMediaFilePackage gone(EditFixtures::dir().file("gone.mp4"));
    EXPECT_FALSE(gone.resource()->isValid());
    EXPECT_EQ(gone.resource()->resourceType(), QKDNResourceTypeMediaFile);
    // The base class has nothing to examine, so it stays invalid while its embedded resource still
    // carries the type passed in.
    QKPackage base(QKDNResourceTypeSticker);
    EXPECT_FALSE(base.isValid());
    EXPECT_EQ(base.resource()->resourceType(), QKDNResourceTypeSticker);
}
