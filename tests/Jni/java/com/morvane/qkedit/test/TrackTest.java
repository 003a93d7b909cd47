package com.morvane.qkedit.test;

import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.function.LongSupplier;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Track-handle, timing, transform, size and flip natives of QKTrack on tracks of a live edit. */
public class TrackTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int COMPOSITE = 2;
    private static final int MEDIA = 0;
    private static final int STICKER = 1;
    private static final int TEXT = 2;
    private static final int AUDIO = 3;
    private static final int IMAGE_WIDTH = 40;
    private static final int IMAGE_HEIGHT = 24;

    private final Fixtures mFixtures;
    private final long mOptions;
    private final long mEdit;
    private final long mImage;
    private final String mImageId;
    private final String mAudioId;
    private final String mTextId;
    private final String mStickerId;

    public TrackTest() throws Exception {
        mFixtures = new Fixtures();
        Path image = mFixtures.path("picture.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "testsrc=size=" + IMAGE_WIDTH + "x" + IMAGE_HEIGHT + ":rate=1",
                "-frames:v", "1", image.toString());
        Path tone = mFixtures.wav("tone.wav", 44100, 2, 0.5);
        mOptions = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, null, false, 300);
        mEdit = QKEditManager.nCreateEditManager(mOptions);
        mImage = QKEditManager.nCreateMediaTrack(mEdit, image.toString());
        Check.isTrue(mImage != 0, "image track made");
        mImageId = Documents.trackId(mEdit, mImage);
        mAudioId = createdId(() -> QKEditManager.nCreateAudioTrack(mEdit, tone.toString(), 0.5));
        mTextId = createdId(() -> QKEditManager.nCreateTextTrack(mEdit, 1.0));
        String sticker = stickerPackage().toString();
        mStickerId = createdId(() -> QKEditManager.nCreateStickerTrack(mEdit, sticker, 1.0));
    }

    @Override
    public void close() throws java.io.IOException {
        QKEditManager.nDestroy(mEdit);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    private static final Pattern ID = Pattern.compile("\"id\":\"([A-Za-z0-9_-]+)\"");

    private Set<String> ids() {
        Set<String> ids = new LinkedHashSet<>();
        Matcher m = ID.matcher(QKEditManager.nToJson(mEdit));
        while (m.find()) ids.add(m.group(1));
        return ids;
    }

    /** The id of the one track that the call adds to the edit, whether or not it returns a handle. */
    private String createdId(LongSupplier create) {
        Set<String> before = ids();
        long handle = create.getAsLong();
        if (handle != 0) return Documents.trackId(mEdit, handle);
        Set<String> added = ids();
        added.removeAll(before);
        Check.equal(1, added.size(), "one new id: " + added);
        return added.iterator().next();
    }

    /** A one-second sticker template of one solid. */
    private Path stickerPackage() throws java.io.IOException {
        Path folder = mFixtures.path("sticker");
        Files.createDirectories(folder);
        String config = "{\"mod_type\":66,\"uuid\":\"pkg-sticker\",\"type\":1,\"fps\":25,\"main\":\"main\","
                + "\"assets\":[{\"type\":4,\"key\":\"solid\",\"name\":\"#FFFF0000\",\"size\":[32,32]}],"
                + "\"comps\":[{\"name\":\"main\",\"fps\":25,\"size\":[32,32],\"duration\":25,\"layers\":["
                + "{\"type\":1,\"uuid\":\"fill\",\"source\":\"solid\",\"range\":[0,25]}]}]}";
        Files.writeString(folder.resolve("config.json"), config);
        return folder;
    }

    public void testTrackHandleGivesIdAndType() {
        String[] ids = {mImageId, mStickerId, mTextId, mAudioId};
        int[] types = {MEDIA, STICKER, TEXT, AUDIO};
        for (int i = 0; i < ids.length; i++) {
            long handle = QKTrack.nGetNativeTrack(mEdit, EDIT, ids[i]);
            Check.isTrue(handle != 0, "handle of " + ids[i]);
            Check.equal(ids[i], QKTrack.nTrackId(handle), "id from the handle");
            Check.equal(types[i], QKTrack.nType(handle), "type of " + ids[i]);
            Check.equal(handle, QKEditManager.nTrack(mEdit, ids[i]), "the edit's handle of " + ids[i]);
        }
        Check.equal(mImage, QKTrack.nGetNativeTrack(mEdit, EDIT, mImageId), "the handle that made it");
        Check.equal(null, QKTrack.nTrackId(0), "0 handle: no id");
        Check.equal(0, QKTrack.nType(0), "0 handle: type 0");
        Check.equal(null, QKTrack.nTrackId(mOptions), "options handle: no id");
        for (int kind : new int[] {0, 3, -1}) {
            Check.equal(0L, QKTrack.nGetNativeTrack(mEdit, kind, mImageId), "owner kind " + kind);
        }
        Check.equal(0L, QKTrack.nGetNativeTrack(0, EDIT, mImageId), "no owner");
        Check.equal(0L, QKTrack.nGetNativeTrack(mEdit, EDIT, null), "null id");
        Check.equal(0L, QKTrack.nGetNativeTrack(mEdit, EDIT, mImageId + "x"), "unknown id");
    }

    /** The natives of this class that reach a track by owner, kind and id. */
    private static final List<String> LOOKUP_NATIVES = Arrays.asList(
            "nIsValid", "nEnabled", "nSetEnable", "nSetEnabled", "nLoop", "nSetLoop", "nGroupId", "nMoveToTime",
            "nSetStartTime", "nSetOffsetTime", "nSetDuration", "nStartTime", "nDisplayTime", "nOffsetTime",
            "nDuration", "nVisibleAtTime", "nTransform", "nSetTransform", "nPosition", "nSetPosition", "nScale",
            "nSetScale", "nRotation", "nSetRotation", "nOpacity", "nSetOpacity", "nFitToComposite", "nTrackSize",
            "nVerticalFlip", "nSetVerticalFlip", "nHorizontalFlip", "nSetHorizontalFlip");

    public void testOtherOwnerKindsAndIdsGiveDefaults() {
        // An edit without text: its document is written the same way every time.
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            String picture = mFixtures.path("picture.png").toString();
            String image = QKTrack.nTrackId(QKEditManager.nCreateMediaTrack(edit, picture));
            long composite = QKEditManager.nCreateComposite(edit, 32, 32, 30);
            String inComposite = QKTrack.nTrackId(
                    QKComposite.nCreateMediaTrack(edit, QKComposite.nCompositeId(composite), picture));
            Check.isTrue(image != null && inComposite != null, "tracks in the edit and in a sub-composite");
            String before = QKEditManager.nToJson(edit);
            int swept = 0;
            for (Method m : NativeClasses.natives(QKTrack.class)) {
                if (!LOOKUP_NATIVES.contains(m.getName())) continue;
                Class<?>[] types = m.getParameterTypes();
                List<List<Object>> values = new ArrayList<>();
                values.add(Collections.singletonList(edit));
                values.add(Arrays.asList(0, 3, -1, 100));
                values.add(Collections.singletonList(image));
                for (int i = 3; i < types.length; i++) values.add(Sweep.values(types[i], Arrays.asList(0L)));
                Sweep.run(m, values, null);
                // Kind 1 with ids the root composite does not hold.
                values.set(1, Collections.singletonList(EDIT));
                values.set(2, Arrays.asList(null, "no-such-track", inComposite));
                Sweep.run(m, values, null);
                swept++;
            }
            Check.equal(LOOKUP_NATIVES.size(), swept, "natives swept");
            Check.equal(before, QKEditManager.nToJson(edit), "edit unchanged");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testTrackOfASubCompositeIsFoundOnlyThere() {
        long composite = QKEditManager.nCreateComposite(mEdit, 32, 32, 30);
        Check.isTrue(composite != 0, "composite");
        long image = QKComposite.nCreateMediaTrack(mEdit, QKComposite.nCompositeId(composite),
                mFixtures.path("picture.png").toString());
        Check.isTrue(image != 0, "track in the composite");
        String id = QKTrack.nTrackId(image);
        Check.equal(image, QKTrack.nGetNativeTrack(composite, COMPOSITE, id), "found with kind 2");
        Check.equal(0L, QKTrack.nGetNativeTrack(mEdit, EDIT, id), "not in the root composite");
        Check.equal(0L, QKTrack.nGetNativeTrack(composite, EDIT, id), "a composite handle is no edit");
        QKTrack.nSetStartTime(composite, COMPOSITE, id, 0.5);
        Check.near(0.5, QKTrack.nStartTime(composite, COMPOSITE, id), 1e-9, "timing through the composite");
    }

    public void testTimingRoundTrips() {
        for (String id : new String[] {mImageId, mAudioId, mTextId, mStickerId}) {
            QKTrack.nSetStartTime(mEdit, EDIT, id, 1.0);
            QKTrack.nSetOffsetTime(mEdit, EDIT, id, 0.5);
            QKTrack.nSetDuration(mEdit, EDIT, id, 2.0);
            Check.near(1.0, QKTrack.nStartTime(mEdit, EDIT, id), 1e-9, id + " start");
            Check.near(0.5, QKTrack.nOffsetTime(mEdit, EDIT, id), 1e-9, id + " offset");
            Check.near(1.5, QKTrack.nDisplayTime(mEdit, EDIT, id), 1e-9, id + " display = start + offset");
            Check.near(2.0, QKTrack.nDuration(mEdit, EDIT, id), 1e-9, id + " duration");

            QKTrack.nMoveToTime(mEdit, EDIT, id, 3.0);
            Check.near(3.0, QKTrack.nDisplayTime(mEdit, EDIT, id), 1e-9, id + " moved display");
            Check.near(0.5, QKTrack.nOffsetTime(mEdit, EDIT, id), 1e-9, id + " offset kept");
            Check.near(2.5, QKTrack.nStartTime(mEdit, EDIT, id), 1e-9, id + " start follows");
            Check.isTrue(!QKTrack.nVisibleAtTime(mEdit, EDIT, id, 2.9), id + " not yet visible");
            Check.isTrue(QKTrack.nVisibleAtTime(mEdit, EDIT, id, 3.5), id + " visible");
            Check.isTrue(!QKTrack.nVisibleAtTime(mEdit, EDIT, id, 5.1), id + " no longer visible");

            Check.isTrue(QKTrack.nIsValid(mEdit, EDIT, id), id + " valid");
            Check.isTrue(QKTrack.nEnabled(mEdit, EDIT, id), id + " enabled at first");
            QKTrack.nSetEnable(mEdit, EDIT, id, false);
            Check.isTrue(!QKTrack.nEnabled(mEdit, EDIT, id), id + " disabled by nSetEnable");
            QKTrack.nSetEnabled(mEdit, EDIT, id, true);
            Check.isTrue(QKTrack.nEnabled(mEdit, EDIT, id), id + " enabled by nSetEnabled");
            QKTrack.nSetEnabled(mEdit, EDIT, id, false);
            Check.isTrue(!QKTrack.nEnabled(mEdit, EDIT, id), id + " disabled by nSetEnabled");
            QKTrack.nSetEnable(mEdit, EDIT, id, true);
            Check.isTrue(QKTrack.nEnabled(mEdit, EDIT, id), id + " enabled by nSetEnable");

            boolean loop = QKTrack.nLoop(mEdit, EDIT, id);
            QKTrack.nSetLoop(mEdit, EDIT, id, !loop);
            Check.equal(!loop, QKTrack.nLoop(mEdit, EDIT, id), id + " loop toggled");
            QKTrack.nSetLoop(mEdit, EDIT, id, loop);
            Check.equal(loop, QKTrack.nLoop(mEdit, EDIT, id), id + " loop back");
        }
    }

    public void testGroupIdFollowsTheGroup() {
        String id = Documents.trackId(mEdit,
                QKEditManager.nCreateMediaTrack(mEdit, mFixtures.path("picture.png").toString()));
        Check.equal("", QKTrack.nGroupId(mEdit, EDIT, id), "in no group");
        String groupId = QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(mEdit));
        Check.isTrue(QKTrackGroup.nAddTrack(mEdit, EDIT, groupId, id, 0.0), "grouped");
        Check.equal(groupId, QKTrack.nGroupId(mEdit, EDIT, id), "group id");
        Check.equal(null, QKTrack.nGroupId(mEdit, 0, id), "owner kind 0");
        Check.equal(null, QKTrack.nGroupId(mEdit, EDIT, "no-such-track"), "unknown id");
    }

    private static final double TOLERANCE = 1e-4;

    private static void nearAll(float[] expected, float[] actual, double tolerance, String what) {
        Check.isTrue(actual != null && actual.length == expected.length,
                what + ": expected " + Arrays.toString(expected) + ", got " + Arrays.toString(actual));
        for (int i = 0; i < expected.length; i++) {
            Check.near(expected[i], actual[i], tolerance, what + "[" + i + "] of " + Arrays.toString(actual));
        }
    }

    /** Degrees in (-180, 180]. */
    private static double wrap(double degrees) {
        double d = degrees % 360;
        if (d <= -180) d += 360;
        if (d > 180) d -= 360;
        return d;
    }

    /** The rows a, c, tx, b, d, ty of a rotation (degrees) after a scale. */
    private static float[] affine(double degrees, double sx, double sy, double tx, double ty) {
        double r = Math.toRadians(degrees);
        double cos = Math.cos(r);
        double sin = Math.sin(r);
        return new float[] {(float) (cos * sx), (float) (-sin * sy), (float) tx,
                (float) (sin * sx), (float) (cos * sy), (float) ty};
    }

    public void testTransformTableRoundTripsAndDecomposes() {
        List<float[]> table = new ArrayList<>(Arrays.asList(
                affine(0, 1, 1, 0, 0),
                affine(30, 1, 1, 12, -7),
                affine(-120, 1, 1, 32, 32),
                affine(0, 2, 0.5, 5, 6),
                affine(45, 3, 1.5, -10, 20),
                affine(0, -1, 1, 16, 16),
                affine(60, 1, -2, 8, 4),
                affine(135, -0.5, 0.75, 1, 2)));
        for (float[] m : table) {
            String row = Arrays.toString(m);
            QKTrack.nSetTransform(mEdit, EDIT, mImageId, m);
            float[] expected = {m[0], m[1], m[2], m[3], m[4], m[5], 0, 0, 1};
            nearAll(expected, QKTrack.nTransform(mEdit, EDIT, mImageId), TOLERANCE, "transform of " + row);

            double a = m[0], c = m[1], tx = m[2], b = m[3], d = m[4], ty = m[5];
            double det = a * d - b * c;
            double sx = Math.sqrt(a * a + b * b);
            double rotation = Math.toDegrees(Math.atan2(b, a));
            double sy = det / sx;
            if (det < 0) {
                // The same matrix with the mirror carried by the x scale.
                sx = -sx;
                sy = -sy;
                rotation = wrap(rotation + 180);
            }
            nearAll(new float[] {(float) tx, (float) ty}, QKTrack.nPosition(mEdit, EDIT, mImageId), TOLERANCE,
                    "position of " + row);
            nearAll(new float[] {(float) sx, (float) sy}, QKTrack.nScale(mEdit, EDIT, mImageId), TOLERANCE,
                    "scale of " + row);
            Check.near(0, wrap(rotation - QKTrack.nRotation(mEdit, EDIT, mImageId)), 1e-2, "degrees of " + row);
        }
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(0, 1, 1, 0, 0));
    }

    public void testTransformReadBackAndWrittenAgainIsUnchanged() {
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(30, 2, 0.5, 3, 4));
        float[] m = QKTrack.nTransform(mEdit, EDIT, mImageId);
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, m);
        nearAll(m, QKTrack.nTransform(mEdit, EDIT, mImageId), TOLERANCE, "the 3x3 matrix written back");
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(0, 1, 1, 0, 0));
    }

    public void testRotationIsInDegrees() {
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(0, 1, 1, 0, 0));
        QKTrack.nSetRotation(mEdit, EDIT, mImageId, 90);
        Check.near(90, QKTrack.nRotation(mEdit, EDIT, mImageId), 1e-6, "rotation");
        nearAll(new float[] {0, -1, 0, 1, 0, 0, 0, 0, 1}, QKTrack.nTransform(mEdit, EDIT, mImageId), TOLERANCE,
                "90 degrees");
        QKTrack.nSetRotation(mEdit, EDIT, mImageId, 0);
    }

    public void testPlacementSettersAndShortArrays() {
        QKTrack.nSetPosition(mEdit, EDIT, mImageId, new float[] {5, 7});
        Check.equal("[5.0, 7.0]", Arrays.toString(QKTrack.nPosition(mEdit, EDIT, mImageId)), "position");
        QKTrack.nSetPosition(mEdit, EDIT, mImageId, new float[] {8, 9, 99});
        Check.equal("[8.0, 9.0]", Arrays.toString(QKTrack.nPosition(mEdit, EDIT, mImageId)), "third value ignored");
        QKTrack.nSetScale(mEdit, EDIT, mImageId, 2, 3);
        Check.equal("[2.0, 3.0]", Arrays.toString(QKTrack.nScale(mEdit, EDIT, mImageId)), "scale from two floats");
        QKTrack.nSetRotation(mEdit, EDIT, mImageId, 15);
        float[] before = QKTrack.nTransform(mEdit, EDIT, mImageId);

        for (float[] shorter : Arrays.asList(null, new float[0], new float[] {1})) {
            QKTrack.nSetPosition(mEdit, EDIT, mImageId, shorter);
        }
        for (float[] shorter : Arrays.asList(null, new float[0], new float[] {1, 0, 0, 0, 1})) {
            QKTrack.nSetTransform(mEdit, EDIT, mImageId, shorter);
        }
        Check.equal(Arrays.toString(before), Arrays.toString(QKTrack.nTransform(mEdit, EDIT, mImageId)),
                "short or null arrays change nothing");
        Check.equal("[8.0, 9.0]", Arrays.toString(QKTrack.nPosition(mEdit, EDIT, mImageId)), "position kept");

        QKTrack.nSetTransform(mEdit, EDIT, mImageId, new float[] {1, 0, 4, 0, 1, 6, 7, 7, 7});
        nearAll(new float[] {1, 0, 4, 0, 1, 6, 0, 0, 1}, QKTrack.nTransform(mEdit, EDIT, mImageId), TOLERANCE,
                "only the first two rows are read");
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(0, 1, 1, 0, 0));
    }

    public void testOpacitySizeFlipsAndFit() {
        Check.near(1.0, QKTrack.nOpacity(mEdit, EDIT, mTextId), 0, "opacity of a new track");
        QKTrack.nSetOpacity(mEdit, EDIT, mImageId, 0.25f);
        Check.near(0.25, QKTrack.nOpacity(mEdit, EDIT, mImageId), 1e-6, "opacity");
        QKTrack.nSetOpacity(mEdit, EDIT, mImageId, 1);
        Check.near(1.0, QKTrack.nOpacity(0, EDIT, mImageId), 0, "opacity default without an edit");

        Check.equal(new int[] {IMAGE_WIDTH, IMAGE_HEIGHT}, QKTrack.nTrackSize(mEdit, EDIT, mImageId), "image size");
        Check.equal(new int[] {32, 32}, QKTrack.nTrackSize(mEdit, EDIT, mStickerId), "sticker size");

        for (boolean flip : new boolean[] {true, false}) {
            QKTrack.nSetVerticalFlip(mEdit, EDIT, mImageId, flip);
            Check.equal(flip, QKTrack.nVerticalFlip(mEdit, EDIT, mImageId), "vertical flip");
            Check.equal(false, QKTrack.nHorizontalFlip(mEdit, EDIT, mImageId), "horizontal flip untouched");
            QKTrack.nSetHorizontalFlip(mEdit, EDIT, mImageId, flip);
            Check.equal(flip, QKTrack.nHorizontalFlip(mEdit, EDIT, mImageId), "horizontal flip");
            QKTrack.nSetHorizontalFlip(mEdit, EDIT, mImageId, false);
        }

        // 40 x 24 into 64 x 64, less the margin on each side.
        Object[][] fits = {{false, 0, 64.0 / 40}, {true, 0, 64.0 / 24}, {false, 4, 56.0 / 40}, {true, 4, 56.0 / 24}};
        for (Object[] fit : fits) {
            QKTrack.nSetRotation(mEdit, EDIT, mImageId, 30);
            QKTrack.nFitToComposite(mEdit, EDIT, mImageId, (Boolean) fit[0], (Integer) fit[1]);
            float k = (float) (double) (Double) fit[2];
            String what = "fit cover " + fit[0] + " margin " + fit[1];
            nearAll(new float[] {k, k}, QKTrack.nScale(mEdit, EDIT, mImageId), 1e-5, what + " scale");
            nearAll(new float[] {32, 32}, QKTrack.nPosition(mEdit, EDIT, mImageId), 1e-5, what + " centred");
            Check.near(0, QKTrack.nRotation(mEdit, EDIT, mImageId), 0, what + " upright");
        }
        QKTrack.nSetTransform(mEdit, EDIT, mImageId, affine(0, 1, 1, 0, 0));
    }

    public void testVisualNativesOnAnAudioTrackGiveDefaults() {
        // An edit of the sound alone: its document is written the same way every time.
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long audio = QKEditManager.nCreateAudioTrack(edit, mFixtures.path("tone.wav").toString(), 0.5);
            Check.isTrue(audio != 0, "audio track");
            visualNativesOnAudio(edit, QKTrack.nTrackId(audio));
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    private static void visualNativesOnAudio(long edit, String id) {
        String before = QKEditManager.nToJson(edit);
        QKTrack.nSetTransform(edit, EDIT, id, affine(30, 2, 2, 5, 5));
        QKTrack.nSetPosition(edit, EDIT, id, new float[] {3, 4});
        QKTrack.nSetScale(edit, EDIT, id, 2, 2);
        QKTrack.nSetRotation(edit, EDIT, id, 45);
        QKTrack.nSetOpacity(edit, EDIT, id, 0.5f);
        QKTrack.nFitToComposite(edit, EDIT, id, true, 0);
        QKTrack.nSetVerticalFlip(edit, EDIT, id, true);
        QKTrack.nSetHorizontalFlip(edit, EDIT, id, true);
        Check.equal(before, QKEditManager.nToJson(edit), "edit unchanged");
        Check.equal(null, QKTrack.nTransform(edit, EDIT, id), "transform");
        Check.equal(null, QKTrack.nPosition(edit, EDIT, id), "position");
        Check.equal(null, QKTrack.nScale(edit, EDIT, id), "scale");
        Check.near(0, QKTrack.nRotation(edit, EDIT, id), 0, "rotation");
        Check.near(1, QKTrack.nOpacity(edit, EDIT, id), 0, "opacity");
        Check.equal(null, QKTrack.nTrackSize(edit, EDIT, id), "size");
        Check.isTrue(!QKTrack.nVerticalFlip(edit, EDIT, id), "vertical flip");
        Check.isTrue(!QKTrack.nHorizontalFlip(edit, EDIT, id), "horizontal flip");
        Check.isTrue(QKTrack.nIsValid(edit, EDIT, id), "the common natives still reach it");
    }
}
