package com.morvane.qkedit.test;

import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Text natives of QKTrack on text tracks of a live edit, read back through the natives and the edit document. */
public class TextTrackTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final String FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    /** The text attributes and text animations of one track of an edit document, as key=value lines. */
    private static final String TRACK_QUERY = String.join("\n",
            "import json, sys",
            "doc = json.load(sys.stdin)",
            "def walk(o):",
            "    if isinstance(o, dict):",
            "        if isinstance(o.get('base'), dict) and o['base'].get('id') == sys.argv[1]:",
            "            yield o",
            "        for v in o.values():",
            "            yield from walk(v)",
            "    elif isinstance(o, list):",
            "        for v in o:",
            "            yield from walk(v)",
            "track = next(walk(doc))",
            "text = track.get('text_o', {})",
            "for k, v in text.get('t_attr', {}).items():",
            "    print('%s=%s' % (k, json.dumps(v)))",
            "for i, a in enumerate(text.get('t_anims', {}).get('t_anims', [])):",
            "    print('anim%d.uuid=%s' % (i, a['base']['uuid']))",
            "    print('anim%d.dur=%r' % (i, a['base']['dur']))",
            "print('bubble=%s' % ('bubble' in text.get('t_anims', {})))",
            "print('style=%s' % ('t_style' in text))");

    private final Fixtures mFixtures;
    private final Path mImage;
    private final long mOptions;
    private final long mEdit;
    private final long mText;
    private final String mTextId;
    private final String mImageId;

    public TextTrackTest() throws Exception {
        mFixtures = new Fixtures();
        mImage = mFixtures.path("picture.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=64x64:rate=1", "-frames:v", "1", mImage.toString());
        mOptions = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, FONT, false, 300);
        mEdit = QKEditManager.nCreateEditManager(mOptions);
        mText = QKEditManager.nCreateTextTrack(mEdit, 10.0);
        Check.isTrue(mText != 0, "text track made");
        mTextId = Documents.trackId(mEdit, mText);
        long image = QKEditManager.nCreateMediaTrack(mEdit, mImage.toString());
        Check.isTrue(image != 0, "image track made");
        mImageId = Documents.trackId(mEdit, image);
    }

    @Override
    public void close() throws IOException {
        QKEditManager.nDestroy(mEdit);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    /** The text animations, bubble and style of the track in the edit's document (by Python's json). */
    private static Map<String, String> document(long edit, String trackId) throws Exception {
        String json = QKEditManager.nToJson(edit);
        Fixtures.Result r = Fixtures.run(Arrays.asList("python3", "-c", TRACK_QUERY, trackId), json);
        Check.equal(0, r.status, "document query: " + r.output);
        Map<String, String> values = new HashMap<>();
        for (String line : r.output.split("\n")) {
            int eq = line.indexOf('=');
            if (eq > 0) values.put(line.substring(0, eq), line.substring(eq + 1).trim());
        }
        return values;
    }

    private static final Pattern MEMBER = Pattern.compile("\\G,?\"(\\w+)\":(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}]*)");

    /** The text attributes ("t_attr") of the track in the edit's document. */
    private static Map<String, String> attributes(long edit, String trackId) {
        String json = QKEditManager.nToJson(edit);
        int track = json.indexOf("\"id\":\"" + trackId + "\"");
        Check.isTrue(track >= 0, "track in the document");
        String key = "\"t_attr\":{";
        int start = json.indexOf(key, track);
        Check.isTrue(start >= 0, "text attributes in the document");
        Matcher m = MEMBER.matcher(json);
        m.region(start + key.length(), json.length());
        Map<String, String> values = new HashMap<>();
        while (m.find()) values.put(m.group(1), m.group(2));
        return values;
    }

    /** The packed 0xAARRGGBB fill colour of the text track's document. */
    private long fillColour() {
        return Long.parseLong(attributes(mEdit, mTextId).get("f_color"));
    }

    private long strokeColour() {
        return Long.parseLong(attributes(mEdit, mTextId).get("s_color"));
    }

    private String newTextTrack() {
        long track = QKEditManager.nCreateTextTrack(mEdit, 10.0);
        Check.isTrue(track != 0, "text track made");
        return Documents.trackId(mEdit, track);
    }

    // ---- packages written as the C++ text tests write them ----

    private Path write(String name, String config) throws IOException {
        Path folder = mFixtures.path(name);
        Files.createDirectories(folder);
        Files.writeString(folder.resolve("config.json"), config);
        return folder;
    }

    /** A text style package: fill, stroke ("#AARRGGBB") and stroke width. */
    private Path stylePackage(String name, String fill, String stroke, double width) throws IOException {
        return write(name, "{\"mod_type\":7,\"uuid\":\"style-" + name + "\",\"fps\":25,\"main\":\"main\","
                + "\"comps\":[{\"name\":\"main\",\"size\":[10,10],\"duration\":25}],\"style\":{\"fill\":\"" + fill
                + "\",\"stroke\":\"" + stroke + "\",\"width\":" + width + ",\"strokeOverFill\":true}}");
    }

    /** A text bubble package: a solid box of 48 x 32 and a text asset over its whole size. */
    private Path bubblePackage(String name) throws IOException {
        String size = "\"size\":[48,32]";
        Path folder = write(name, "{\"mod_type\":6,\"uuid\":\"bubble-" + name + "\",\"type\":1,\"fps\":30,"
                + "\"main\":\"main\",\"bubble\":{\"text_source\":\"txt\"},\"assets\":["
                + "{\"type\":4,\"key\":\"box\",\"name\":\"#FF00FF00\"," + size + "},"
                + "{\"type\":6,\"key\":\"txt\",\"text_anim\":\"txt.json\"," + size + "}],"
                + "\"comps\":[{\"name\":\"main\",\"fps\":30," + size + ",\"duration\":60,\"layers\":["
                + "{\"type\":1,\"uuid\":\"box\",\"source\":\"box\",\"range\":[0,60],"
                + "\"transform\":{\"a\":[24,16,0],\"p\":[24,16,0]}},"
                + "{\"type\":1,\"uuid\":\"txt\",\"source\":\"txt\",\"range\":[0,60],"
                + "\"transform\":{\"a\":[0,0,0],\"p\":[0,0,0]}}]}]}");
        Files.createDirectories(folder.resolve("datas"));
        Files.writeString(folder.resolve("datas/txt.json"), "{\"text_property\":{\"default\":\"Text\",\"size\":20,"
                + "\"font_family\":\"DejaVu Sans\",\"fill\":\"#FFFFFFFF\",\"box_text\":1,\"bound\":[4,4,40,24]}}");
        return folder;
    }

    /** A text animation package fading the opacity in over frames at fps. */
    private Path fadePackage(String name, int frames, int fps) throws IOException {
        StringBuilder values = new StringBuilder();
        for (int i = 0; i <= frames; i++) values.append(i > 0 ? "," : "").append(100.0 * i / frames);
        return write(name, "{\"mod_type\":8,\"uuid\":\"anim-" + name + "\",\"fps\":" + fps + ",\"duration\":" + frames
                + ",\"main\":\"main\",\"comps\":[{\"name\":\"main\",\"size\":[100,100],\"duration\":" + frames + "}],"
                + "\"text_anim\":{\"animator\":[{\"opacity\":{\"index\":0,\"value\":[" + values + "]}}]}}");
    }

    /** A sticker package: one red solid of 32 x 32 for two seconds at 25 fps. */
    private Path stickerPackage(String name) throws IOException {
        return write(name, "{\"mod_type\":66,\"uuid\":\"pkg-" + name + "\",\"type\":1,\"fps\":25,\"main\":\"main\","
                + "\"assets\":[{\"type\":4,\"key\":\"red\",\"name\":\"#FFFF0000\",\"size\":[32,32]}],"
                + "\"comps\":[{\"name\":\"main\",\"fps\":25,\"size\":[32,32],\"duration\":50,"
                + "\"layers\":[{\"type\":1,\"uuid\":\"a\",\"source\":\"red\",\"range\":[0,50]}]}]}");
    }

    // ---- tests ----

    public void testTextAndStickerTracksAreMade() throws Exception {
        Check.isTrue(QKEditManager.nCreateTextTrack(mEdit, 2.0) != 0, "text track");
        long sticker = QKEditManager.nCreateStickerTrack(mEdit, stickerPackage("sticker").toString(), 2.0);
        Check.isTrue(sticker != 0, "sticker track");
        String stickerId = Documents.trackId(mEdit, sticker);
        Check.isTrue(QKEditManager.nCreateStickerTrack(mEdit, mFixtures.path("missing").toString(), 2.0) == 0,
                "missing sticker package");
        // Text natives on a sticker track give their defaults.
        QKTrack.nSetContent(mEdit, EDIT, stickerId, "sticker");
        Check.equal(null, QKTrack.nContent(mEdit, EDIT, stickerId), "sticker: no content");
        Check.equal(0L, QKTrack.nAddTextAnimation(mEdit, EDIT, stickerId, fadePackage("fade-s", 25, 25).toString(), 0),
                "sticker: no text animation");
    }

    public void testTracksOfASubCompositeAreReachedThroughIt() throws Exception {
        long composite = QKEditManager.nCreateComposite(mEdit, 64, 48, 60);
        Check.isTrue(composite != 0, "composite made");
        String compositeId = QKComposite.nCompositeId(composite);
        long text = QKComposite.nCreateTextTrack(mEdit, compositeId, 2.0);
        Check.isTrue(text != 0, "text track in the composite");
        Check.isTrue(QKComposite.nCreateStickerTrack(mEdit, compositeId, stickerPackage("inner").toString(), 2.0) != 0,
                "sticker track in the composite");
        String id = Documents.trackId(mEdit, text);
        QKTrack.nSetContent(composite, 2, id, "inside");
        Check.equal("inside", QKTrack.nContent(composite, 2, id), "through the composite");
        Check.equal(null, QKTrack.nContent(mEdit, EDIT, id), "the edit's root composite does not hold it");
        QKTrack.nSetContent(mEdit, EDIT, id, "outside");
        Check.equal("inside", QKTrack.nContent(composite, 2, id), "unchanged through the edit");
    }

    public void testValueGuards() throws Exception {
        String id = newTextTrack();
        QKTrack.nSetFontSize(mEdit, EDIT, id, 30);
        QKTrack.nSetStrokeWidth(mEdit, EDIT, id, 3);
        QKTrack.nSetTracking(mEdit, EDIT, id, 50);
        Check.equal(30.0f, QKTrack.nFontSize(mEdit, EDIT, id), "font size set");
        Check.equal(3.0f, QKTrack.nStrokeWidth(mEdit, EDIT, id), "stroke width set");
        Check.equal(50, QKTrack.nTracking(mEdit, EDIT, id), "tracking set");

        // Each row: the setter's argument, then the font size, stroke width and tracking read back.
        Object[][] rows = {
            {"size 0", 30.0f, 3.0f, 50},
            {"size -1", 30.0f, 3.0f, 50},
            {"size NaN", 30.0f, 3.0f, 50},
            {"size 12", 12.0f, 3.0f, 50},
            {"width -1", 12.0f, 3.0f, 50},
            {"width NaN", 12.0f, 3.0f, 50},
            {"width 0", 12.0f, 0.0f, 50},
            {"tracking -1", 12.0f, 0.0f, 50},
            {"tracking 0", 12.0f, 0.0f, 0},
        };
        for (Object[] row : rows) {
            String[] what = ((String) row[0]).split(" ");
            float value = what[1].equals("NaN") ? Float.NaN : Float.parseFloat(what[1]);
            switch (what[0]) {
                case "size": QKTrack.nSetFontSize(mEdit, EDIT, id, value); break;
                case "width": QKTrack.nSetStrokeWidth(mEdit, EDIT, id, value); break;
                default: QKTrack.nSetTracking(mEdit, EDIT, id, (int) value); break;
            }
            Check.equal(row[1], QKTrack.nFontSize(mEdit, EDIT, id), row[0] + ": font size");
            Check.equal(row[2], QKTrack.nStrokeWidth(mEdit, EDIT, id), row[0] + ": stroke width");
            Check.equal(row[3], QKTrack.nTracking(mEdit, EDIT, id), row[0] + ": tracking");
        }
        Map<String, String> doc = attributes(mEdit, id);
        Check.equal("12.0", doc.get("f_size"), "document font size");
        Check.equal("0.0", doc.get("s_width"), "document stroke width");
        Check.equal("0", doc.get("tracking"), "document tracking");
    }

    public void testEnumsAndFontFile() {
        String id = newTextTrack();
        Check.equal(FONT, QKTrack.nFontFile(mEdit, EDIT, id), "edit's default font");
        QKTrack.nSetStrokeStyle(mEdit, EDIT, id, 0);
        QKTrack.nSetTextDirection(mEdit, EDIT, id, 1);
        QKTrack.nSetAlignment(mEdit, EDIT, id, 2);
        Check.equal(0, QKTrack.nStrokeStyle(mEdit, EDIT, id), "stroke over fill");
        Check.equal(1, QKTrack.nTextDirection(mEdit, EDIT, id), "vertical");
        Check.equal(2, QKTrack.nAlignment(mEdit, EDIT, id), "centred");
        String other = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
        QKTrack.nSetFontFile(mEdit, EDIT, id, other);
        Check.equal(other, QKTrack.nFontFile(mEdit, EDIT, id), "font file");
        QKTrack.nSetFontFile(mEdit, EDIT, id, null);
        Check.equal(other, QKTrack.nFontFile(mEdit, EDIT, id), "null font file ignored");
    }

    public void testHexAndFloatColours() throws Exception {
        // Each row: the string, then the packed colour the document holds.
        Object[][] rows = {
            {"#80FF0000", 0x80FF0000L},
            {"#00FF00", 0xFF00FF00L},
            {"#F00F", 0xFF0000FFL},
            {"#8F00", 0x88FF0000L},
            {"80FF0000", 0xFFFFFFFFL},
            {"#12345", 0xFFFFFFFFL},
            {"", 0xFFFFFFFFL},
        };
        for (Object[] row : rows) {
            QKTrack.nSetFillColor(mEdit, EDIT, mTextId, 0, 0, 0);
            QKTrack.nSetFillColorByHexString(mEdit, EDIT, mTextId, (String) row[0]);
            long argb = fillColour();
            Check.equal(Long.toHexString((Long) row[1]), Long.toHexString(argb), "fill from \"" + row[0] + "\"");
        }
        QKTrack.nSetFillColorByHexString(mEdit, EDIT, mTextId, "#80FF0000");
        Check.near(128 / 255.0, (fillColour() >>> 24) / 255.0, 1e-9, "alpha 128/255");
        QKTrack.nSetFillColorByHexString(mEdit, EDIT, mTextId, null);
        Check.equal(0x80FF0000L, fillColour(), "null string ignored");

        QKTrack.nSetStrokeColorByHexString(mEdit, EDIT, mTextId, "#4000FF00");
        Check.equal(0x4000FF00L, strokeColour(), "stroke from hex");
        QKTrack.nSetStrokeColorByHexString(mEdit, EDIT, mTextId, "no hash");
        Check.equal(0xFFFFFFFFL, strokeColour(), "stroke white");
        QKTrack.nSetStrokeColor(mEdit, EDIT, mTextId, 0, 0, 1);
        Check.equal(0xFF0000FFL, strokeColour(), "stroke from floats, opaque");
        QKTrack.nSetFillColor(mEdit, EDIT, mTextId, 1, 0.5f, 0);
        long fill = fillColour();
        Check.equal(0xFFL, fill >>> 24, "floats: opaque");
        Check.near(127.5, (fill >>> 8) & 0xFF, 0.5, "floats: green half");
    }

    public void testContentRoundTrips() {
        String[] contents = {"Hello", "emoji \uD83D\uDE00 and \uD83D\uDC4D\uD83C\uDFFD", "中文字幕", ""};
        for (String content : contents) {
            QKTrack.nSetContent(mEdit, EDIT, mTextId, content);
            Check.equal(content, QKTrack.nContent(mEdit, EDIT, mTextId), "content");
        }
        QKTrack.nSetContent(mEdit, EDIT, mTextId, "kept");
        QKTrack.nSetContent(mEdit, EDIT, mTextId, null);
        Check.equal("kept", QKTrack.nContent(mEdit, EDIT, mTextId), "null content ignored");
    }

    public void testTextStyleSetAndReset() throws Exception {
        String id = newTextTrack();
        Path style = stylePackage("style", "#FF00FF00", "#FF0000FF", 4);
        Check.equal(0L, QKTrack.nStyleResource(mEdit, EDIT, id), "no style yet");
        Check.isTrue(!QKTrack.nSetTextStyle(mEdit, EDIT, id, mFixtures.path("missing").toString()), "missing package");
        Check.isTrue(!QKTrack.nSetTextStyle(mEdit, EDIT, id, bubblePackage("not-a-style").toString()),
                "bubble package as a style");
        Check.isTrue(!QKTrack.nSetTextStyle(mEdit, EDIT, id, null), "null path");
        Check.equal(0L, QKTrack.nStyleResource(mEdit, EDIT, id), "still no style");

        Check.isTrue(QKTrack.nSetTextStyle(mEdit, EDIT, id, style.toString()), "style set");
        long resource = QKTrack.nStyleResource(mEdit, EDIT, id);
        Check.isTrue(resource != 0, "style resource");
        Check.equal(6, QKResource.nResourceType(resource), "text style type");
        Map<String, String> doc = attributes(mEdit, id);
        Check.equal(Long.toString(0xFF00FF00L), doc.get("f_color"), "style fill");
        Check.equal(Long.toString(0xFF0000FFL), doc.get("s_color"), "style stroke");
        Check.equal(4.0f, QKTrack.nStrokeWidth(mEdit, EDIT, id), "style stroke width");
        Check.equal(0, QKTrack.nStrokeStyle(mEdit, EDIT, id), "stroke over fill");
        Check.equal("True", document(mEdit, id).get("style"), "style in the document");

        QKTrack.nResetTextStyle(mEdit, EDIT, id);
        Check.equal(0L, QKTrack.nStyleResource(mEdit, EDIT, id), "style reset");
        Check.equal(Long.toString(0xFFFFFFFFL), attributes(mEdit, id).get("f_color"), "fill white again");
        Check.equal(0.0f, QKTrack.nStrokeWidth(mEdit, EDIT, id), "no stroke");
        Check.equal(1, QKTrack.nStrokeStyle(mEdit, EDIT, id), "stroke under fill");
    }

    public void testBubbleSetAndRemoved() throws Exception {
        String id = newTextTrack();
        Check.equal(0L, QKTrack.nBubbleResource(mEdit, EDIT, id), "no bubble yet");
        Check.isTrue(!QKTrack.nSetBubble(mEdit, EDIT, id, stylePackage("not-a-bubble", "#FFFFFFFF", "#FFFFFFFF", 0)
                .toString()), "style package as a bubble");
        Check.isTrue(!QKTrack.nSetBubble(mEdit, EDIT, id, mFixtures.path("missing").toString()), "missing package");
        Check.equal(0L, QKTrack.nBubbleResource(mEdit, EDIT, id), "still no bubble");
        Check.isTrue(QKTrack.nSetBubble(mEdit, EDIT, id, bubblePackage("bubble").toString()), "bubble set");
        long resource = QKTrack.nBubbleResource(mEdit, EDIT, id);
        Check.isTrue(resource != 0, "bubble resource");
        Check.equal(7, QKResource.nResourceType(resource), "text bubble type");
        Check.equal("True", document(mEdit, id).get("bubble"), "bubble in the document");
        QKTrack.nRemoveBubble(mEdit, EDIT, id);
        Check.equal(0L, QKTrack.nBubbleResource(mEdit, EDIT, id), "bubble removed");
        Check.equal("False", document(mEdit, id).get("bubble"), "bubble gone from the document");
    }

    public void testTextAnimationsTakeThePackageDuration() throws Exception {
        String id = newTextTrack();
        Check.isTrue(QKTrack.nGetTextAnimations(mEdit, EDIT, id) == null, "empty list is null");
        Check.equal(0, QKTrack.nNumTextAnimations(mEdit, EDIT, id), "none");
        Check.equal(0L, QKTrack.nAddTextAnimation(mEdit, EDIT, id, mFixtures.path("missing").toString(), 0),
                "missing package");
        Check.equal(0L, QKTrack.nAddTextAnimation(mEdit, EDIT, id, bubblePackage("not-an-animation").toString(), 0),
                "bubble package as an animation");
        Check.equal(0L, QKTrack.nAddTextAnimation(mEdit, EDIT, id, null, 0), "null path");

        // 50 frames at 25 fps: two seconds on a ten-second track.
        long first = QKTrack.nAddTextAnimation(mEdit, EDIT, id, fadePackage("fade", 50, 25).toString(), 0);
        Check.isTrue(first != 0, "animation added");
        Map<String, String> doc = document(mEdit, id);
        Check.near(2.0, Double.parseDouble(doc.get("anim0.dur")), 1e-9, "the package's duration");
        String firstId = doc.get("anim0.uuid");
        Check.equal(first, QKTrack.nGetTextAnimation(mEdit, EDIT, id, firstId), "found by id");
        Check.equal(0L, QKTrack.nGetTextAnimation(mEdit, EDIT, id, "no-such-effect"), "unknown id");

        long copy = QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, id, first, 0);
        Check.isTrue(copy != 0 && copy != first, "copy added");
        Check.equal(2, QKTrack.nNumTextAnimations(mEdit, EDIT, id), "two");
        Check.equal(new long[] {copy, first}, QKTrack.nGetTextAnimations(mEdit, EDIT, id), "copy first");
        doc = document(mEdit, id);
        Check.near(2.0, Double.parseDouble(doc.get("anim0.dur")), 1e-9, "the copy's duration");
        Check.equal(firstId, doc.get("anim1.uuid"), "first one second");

        String other = newTextTrack();
        long elsewhere = QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, other, first, -1);
        Check.isTrue(elsewhere != 0, "copied onto another text track");
        Check.equal(new long[] {elsewhere}, QKTrack.nGetTextAnimations(mEdit, EDIT, other), "the other track's list");
        Check.near(2.0, Double.parseDouble(document(mEdit, other).get("anim0.dur")), 1e-9, "that copy's duration");

        Check.equal(0L, QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, id, 0, 0), "zero handle");
        Check.equal(0L, QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, id, mText, 0), "a track is not an animation");
        long key = QKTrack.nAddGenericEffect(mEdit, EDIT, mImageId, 0, 1.0, -1);
        Check.isTrue(key != 0, "a generic effect on the image");
        Check.equal(0L, QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, id, key, 0), "an effect of another kind");
        Check.equal(0L, QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, mImageId, first, 0), "copy onto an image");
        Check.equal(2, QKTrack.nNumTextAnimations(mEdit, EDIT, id), "nothing more added");

        Check.isTrue(QKTrack.nRemoveTextAnimation(mEdit, EDIT, id, firstId), "removed");
        Check.isTrue(!QKTrack.nRemoveTextAnimation(mEdit, EDIT, id, firstId), "removed once");
        Check.isTrue(!QKTrack.nRemoveTextAnimation(mEdit, EDIT, id, null), "null id");
        Check.equal(new long[] {copy}, QKTrack.nGetTextAnimations(mEdit, EDIT, id), "copy left");
        Check.isTrue(QKTrack.nRemoveTextAnimation(mEdit, EDIT, id, document(mEdit, id).get("anim0.uuid")),
                "copy removed");
        Check.isTrue(QKTrack.nGetTextAnimations(mEdit, EDIT, id) == null, "empty again");
    }

    public void testTextNativesOnAMediaTrackGiveDefaults() throws Exception {
        Path style = stylePackage("media-style", "#FF00FF00", "#FF0000FF", 4);
        Path bubble = bubblePackage("media-bubble");
        Path fade = fadePackage("media-fade", 25, 25);
        long animation = QKTrack.nAddTextAnimation(mEdit, EDIT, mTextId, fade.toString(), 0);
        Check.isTrue(animation != 0, "an animation on the text track");
        String before = QKEditManager.nToJson(mEdit);
        for (String id : new String[] {mImageId, "no-such-track"}) {
            QKTrack.nSetContent(mEdit, EDIT, id, "x");
            QKTrack.nSetFontSize(mEdit, EDIT, id, 20);
            QKTrack.nSetStrokeWidth(mEdit, EDIT, id, 2);
            QKTrack.nSetTracking(mEdit, EDIT, id, 3);
            QKTrack.nSetFontFile(mEdit, EDIT, id, FONT);
            QKTrack.nSetStrokeStyle(mEdit, EDIT, id, 1);
            QKTrack.nSetTextDirection(mEdit, EDIT, id, 1);
            QKTrack.nSetAlignment(mEdit, EDIT, id, 1);
            QKTrack.nSetFillColor(mEdit, EDIT, id, 1, 0, 0);
            QKTrack.nSetFillColorByHexString(mEdit, EDIT, id, "#FFFF0000");
            QKTrack.nSetStrokeColor(mEdit, EDIT, id, 1, 0, 0);
            QKTrack.nSetStrokeColorByHexString(mEdit, EDIT, id, "#FFFF0000");
            QKTrack.nResetTextStyle(mEdit, EDIT, id);
            QKTrack.nRemoveBubble(mEdit, EDIT, id);
            Check.equal(null, QKTrack.nContent(mEdit, EDIT, id), id + ": content");
            Check.equal(0.0f, QKTrack.nFontSize(mEdit, EDIT, id), id + ": font size");
            Check.equal(0.0f, QKTrack.nStrokeWidth(mEdit, EDIT, id), id + ": stroke width");
            Check.equal(0, QKTrack.nTracking(mEdit, EDIT, id), id + ": tracking");
            Check.equal(null, QKTrack.nFontFile(mEdit, EDIT, id), id + ": font file");
            Check.equal(0, QKTrack.nStrokeStyle(mEdit, EDIT, id), id + ": stroke style");
            Check.equal(0, QKTrack.nTextDirection(mEdit, EDIT, id), id + ": direction");
            Check.equal(0, QKTrack.nAlignment(mEdit, EDIT, id), id + ": alignment");
            Check.isTrue(!QKTrack.nSetTextStyle(mEdit, EDIT, id, style.toString()), id + ": style");
            Check.equal(0L, QKTrack.nStyleResource(mEdit, EDIT, id), id + ": style resource");
            Check.isTrue(!QKTrack.nSetBubble(mEdit, EDIT, id, bubble.toString()), id + ": bubble");
            Check.equal(0L, QKTrack.nBubbleResource(mEdit, EDIT, id), id + ": bubble resource");
            Check.equal(0L, QKTrack.nAddTextAnimation(mEdit, EDIT, id, fade.toString(), 0), id + ": animation");
            Check.equal(0L, QKTrack.nAddTextAnimationByCopy(mEdit, EDIT, id, animation, 0), id + ": copy");
            Check.isTrue(QKTrack.nGetTextAnimations(mEdit, EDIT, id) == null, id + ": animations");
            Check.equal(0, QKTrack.nNumTextAnimations(mEdit, EDIT, id), id + ": count");
            Check.equal(0L, QKTrack.nGetTextAnimation(mEdit, EDIT, id, "x"), id + ": get");
            Check.isTrue(!QKTrack.nRemoveTextAnimation(mEdit, EDIT, id, "x"), id + ": remove");
        }
        // Owner kinds other than 1 and 2, and a zero owner, find nothing.
        for (int kind : new int[] {0, 3}) {
            Check.equal(null, QKTrack.nContent(mEdit, kind, mTextId), "kind " + kind);
        }
        Check.equal(null, QKTrack.nContent(0, EDIT, mTextId), "zero owner");
        Check.equal(before, QKEditManager.nToJson(mEdit), "the edit is unchanged");
    }

    public void testExportShowsTheTextInItsColour() throws Exception {
        long context = QKRenderEditTask.nCreateGLContext(64, 64);
        Check.isTrue(context != 0 && QKRenderEditTask.nGLContextMakeCurrent(context), "GL context current");
        long edit = QKEditManager.nCreateEditManager(mOptions);
        Path output = mFixtures.path("text.mp4");
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String id = Documents.trackId(edit, QKEditManager.nCreateTextTrack(edit, 1.0));
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            QKTrack.nSetContent(edit, EDIT, id, "\u2588\u2588");
            QKTrack.nSetFontSize(edit, EDIT, id, 24);
            QKTrack.nSetFillColorByHexString(edit, EDIT, id, "#FFFF0000");
            QKEditManager.nSetDuration(edit, 0.5);
            long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, context);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
            QKRenderEditTask.nGLContextDoneUse(context);
        }
        Path raw = mFixtures.path("text.rgb");
        Fixtures.ffmpeg("-i", output.toString(), "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(64 * 64 * 3, b.length, "frame size");
        int red = 0;
        int other = 0;
        for (int i = 0; i < b.length; i += 3) {
            int r = b[i] & 0xff;
            int g = b[i + 1] & 0xff;
            int bl = b[i + 2] & 0xff;
            if (r > 200 && g < 60 && bl < 60) {
                red++;
            } else if (r > 60 || g > 60 || bl > 60) {
                other++;
            }
        }
        Check.isTrue(red >= 100, "red text pixels: " + red);
        Check.isTrue(other <= red / 2, "pixels neither red nor background: " + other + " of " + red);
    }
}
