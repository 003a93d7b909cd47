package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKMediaTrack;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKShape;
import com.morvane.qkedit.types.QKProgressInterpolatorType;
import com.morvane.qkedit.util.PointF;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Map;
import java.util.TreeMap;

/** Media-clip and render-track natives on tracks of a live edit. */
public class MediaTrackTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int OPACITY = 0;
    private static final int POSITION = 1;
    private static final int SCALE = 2;
    private static final int LINEAR = 1;
    private static final int QUADRATIC_IN = 2;

    private final Fixtures mFixtures;
    private final Path mImage;
    private final Path mClip;
    private final Path mTone;
    private final long mOptions;
    private final long mEdit;
    private final String mImageId;
    private final String mClipId;

    public MediaTrackTest() throws Exception {
        mFixtures = new Fixtures();
        mImage = mFixtures.path("picture.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x64:rate=1", "-frames:v", "1", mImage.toString());
        mClip = mFixtures.mp4("clip.mp4", 64, 64, 1.0, 30);
        mTone = mFixtures.wav("tone.wav", 44100, 2, 0.5);
        mOptions = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, null, false, 300);
        mEdit = QKEditManager.nCreateEditManager(mOptions);
        long image = QKEditManager.nCreateMediaTrack(mEdit, mImage.toString());
        long clip = QKEditManager.nCreateMediaTrack(mEdit, mClip.toString());
        Check.isTrue(image != 0 && clip != 0, "tracks made");
        mImageId = Documents.trackId(mEdit, image);
        mClipId = Documents.trackId(mEdit, clip);
    }

    @Override
    public void close() throws java.io.IOException {
        QKEditManager.nDestroy(mEdit);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    private static long circle() {
        long shape = QKShape.nCreateShape();
        QKShape.nCircle(shape, 32, 32, 16);
        return shape;
    }

    public void testMaskShapeIsCopiedForJava() {
        Check.equal(0L, QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId), "no mask yet");
        QKMediaTrack.nSetMaskShape(mEdit, EDIT, mImageId, 0);
        Check.equal(0L, QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId), "a zero shape sets nothing");
        long shape = circle();
        QKMediaTrack.nSetMaskShape(mEdit, EDIT, mImageId, shape);
        QKShape.nDelete(shape);
        long first = QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId);
        long second = QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId);
        Check.isTrue(first != 0 && second != 0 && first != second, "two copies: " + first + ", " + second);
        QKShape.nDelete(first);
        QKShape.nDelete(second);
        Check.isTrue(QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId) != 0, "the clip keeps its own mask");

        Check.isTrue(!QKMediaTrack.nIsInverseMaskShape(mEdit, EDIT, mImageId), "not inverse");
        QKMediaTrack.nSetInverseMaskShape(mEdit, EDIT, mImageId, true);
        Check.isTrue(QKMediaTrack.nIsInverseMaskShape(mEdit, EDIT, mImageId), "inverse");
        QKMediaTrack.nRemoveMaskShape(mEdit, EDIT, mImageId);
        Check.equal(0L, QKMediaTrack.nMaskShape(mEdit, EDIT, mImageId), "mask removed");
    }

    public void testMaskTransformRoundTrip() {
        QKMediaTrack.nSetMaskTransform(mEdit, EDIT, mImageId, new float[] {1, 0, 10, 0, 1, 20});
        float[] m = QKMediaTrack.nMaskTransform(mEdit, EDIT, mImageId);
        Check.equal(Arrays.toString(new float[] {1, 0, 10, 0, 1, 20, 0, 0, 1}), Arrays.toString(m), "mask transform");
        QKMediaTrack.nSetMaskTransform(mEdit, EDIT, mImageId, new float[] {2, 0, 0, 0, 2});
        QKMediaTrack.nSetMaskTransform(mEdit, EDIT, mImageId, null);
        Check.equal(Arrays.toString(m), Arrays.toString(QKMediaTrack.nMaskTransform(mEdit, EDIT, mImageId)),
                "short or null matrix ignored");
        QKMediaTrack.nSetCropData(mEdit, EDIT, mImageId, 32, 32, new float[] {1, 0});
        QKMediaTrack.nSetCropData(mEdit, EDIT, mImageId, 32, 32, new float[] {1, 0, 0, 0, 1, 0});
    }

    public void testSpeedFreezePlaybackAndBlend() {
        QKMediaTrack.nSetSpeed(mEdit, EDIT, mClipId, 2.0);
        Check.near(2.0, QKMediaTrack.nSpeed(mEdit, EDIT, mClipId), 1e-9, "speed");
        QKMediaTrack.nSetSpeed(mEdit, EDIT, mClipId, 1.0);

        long empty = QKShape.nCreateShape();
        QKMediaTrack.nSetSpeedByCurve(mEdit, EDIT, mClipId, empty, 1.5);
        Check.isTrue(!QKMediaTrack.nHasSpeedCurve(mEdit, EDIT, mClipId), "a shape without segments sets no curve");
        long curve = QKShape.nCreateShape();
        QKShape.nMoveTo(curve, 0, 1);
        QKShape.nLineTo(curve, 1, 1);
        QKMediaTrack.nSetSpeedByCurve(mEdit, EDIT, mClipId, curve, 1.5);
        Check.isTrue(QKMediaTrack.nHasSpeedCurve(mEdit, EDIT, mClipId), "curve set");
        Check.near(1.5, QKMediaTrack.nGetSpeedCurveRatio(mEdit, EDIT, mClipId), 1e-9, "curve ratio");
        QKShape.nDelete(empty);
        QKShape.nDelete(curve);

        QKMediaTrack.nSetFreezeTime(mEdit, EDIT, mClipId, 0.5);
        Check.near(0.5, QKMediaTrack.nFreezeTime(mEdit, EDIT, mClipId), 1e-9, "freeze time");
        QKMediaTrack.nCancelFreeze(mEdit, EDIT, mClipId);

        Check.isTrue(!QKMediaTrack.nIsPlayBack(mEdit, EDIT, mClipId), "forward");
        // The id comes before the kind here.
        QKMediaTrack.nSetPlayBack(mEdit, mClipId, EDIT, true);
        Check.isTrue(QKMediaTrack.nIsPlayBack(mEdit, EDIT, mClipId), "backward");
        QKMediaTrack.nSetPlayBack(mEdit, mClipId, EDIT, false);

        QKMediaTrack.nSetBlendMode(mEdit, EDIT, mClipId, 3);
        Check.equal(3, QKMediaTrack.nBlendMode(mEdit, EDIT, mClipId), "blend mode");
        QKMediaTrack.nSetBlendMode(mEdit, EDIT, mClipId, 0);
    }

    public void testStaticImageResourceAndAudio() {
        Check.isTrue(QKMediaTrack.nIsStaticImage(mEdit, EDIT, mImageId), "PNG is a still");
        Check.isTrue(!QKMediaTrack.nIsStaticImage(mEdit, EDIT, mClipId), "MP4 is not");
        Check.isTrue(QKMediaTrack.nIsStaticImage(0, EDIT, mClipId), "0 handle: true");
        long resource = QKMediaTrack.nResource(mEdit, EDIT, mClipId);
        Check.isTrue(resource != 0, "clip resource");
        Check.equal(4, QKResource.nResourceType(resource), "media resource");
        Check.equal(mClip.toString(), QKResource.nResourcePath(resource), "resource path");
        Check.isTrue(QKMediaTrack.nMediaAudio(mEdit, EDIT, mImageId) == 0 ||
                QKMediaTrack.nMediaAudio(mEdit, EDIT, mImageId) != resource, "audio handle not the resource");
    }

    public void testReplaceMediaResourceChecksTheResource() {
        long invalid = QKResource.nCreate(mFixtures.path("missing.mp4").toString(), 4);
        long sound = QKResource.nCreate(mTone.toString(), 3);
        long media = QKResource.nCreate(mImage.toString(), 4);
        String clipId = Documents.trackId(mEdit, QKEditManager.nCreateMediaTrack(mEdit, mClip.toString()));
        try {
            Check.isTrue(!QKMediaTrack.nReplaceMediaResource(mEdit, EDIT, clipId, 0), "0 resource");
            Check.isTrue(!QKMediaTrack.nReplaceMediaResource(mEdit, EDIT, clipId, invalid), "invalid resource");
            Check.isTrue(!QKMediaTrack.nReplaceMediaResource(mEdit, EDIT, clipId, sound), "audio resource");
            Check.isTrue(!QKMediaTrack.nReplaceMediaResource(0, EDIT, clipId, media), "no edit");
            Check.isTrue(QKMediaTrack.nReplaceMediaResource(mEdit, EDIT, clipId, media), "replaced");
            Check.equal(mImage.toString(), QKResource.nResourcePath(QKMediaTrack.nResource(mEdit, EDIT, clipId)),
                    "clip shows the new file");
            Check.isTrue(QKMediaTrack.nIsStaticImage(mEdit, EDIT, clipId), "now a still");
        } finally {
            QKResource.nDelete(invalid);
            QKResource.nDelete(sound);
            QKResource.nDelete(media);
        }
    }

    public void testTransitionsOnlyOnMediaClips() {
        long text = QKEditManager.nCreateTextTrack(mEdit, 1.0);
        if (text != 0) {
            String id = Documents.trackId(mEdit, text);
            Check.isTrue(!QKRenderTrack.nSetTransition(mEdit, EDIT, id, mFixtures.dir().toString(), 1.0),
                    "text: no transition");
            Check.isTrue(!QKRenderTrack.nHasTransition(mEdit, EDIT, id), "text: none");
            Check.near(0.0, QKRenderTrack.nTransitionDuration(mEdit, EDIT, id), 0, "text: duration default");
            Check.equal(0L, QKRenderTrack.nTransitionResource(mEdit, EDIT, id), "text: resource default");
        }
        Check.isTrue(!QKRenderTrack.nSetTransition(mEdit, EDIT, mClipId, "/no/such/transition", 1.0),
                "invalid path refused");
        Check.isTrue(!QKRenderTrack.nSetTransition(mEdit, EDIT, mClipId, null, 1.0), "null path");
        Check.isTrue(!QKRenderTrack.nHasTransition(mEdit, EDIT, mClipId), "no transition");
        Check.equal(0L, QKRenderTrack.nTransitionResource(mEdit, EDIT, mClipId), "no transition resource");
    }

    /** A cross-fade transition package: two full-size solids, the first fading out over 20 frames. */
    private Path crossFadePackage() throws java.io.IOException {
        Path folder = mFixtures.path("fade");
        java.nio.file.Files.createDirectories(folder.resolve("datas"));
        StringBuilder fade = new StringBuilder("[");
        for (int i = 0; i < 20; i++) fade.append(i > 0 ? "," : "").append("{\"t\":").append(1.0 - i / 20.0).append("}");
        java.nio.file.Files.writeString(folder.resolve("datas/fade.json"), fade.append("]").toString());
        String solid = "\"name\":\"#FFFFFFFF\",\"size\":[64,64]}";
        String config = "{\"mod_type\":1,\"uuid\":\"pkg-fade\",\"type\":1,\"fps\":20,\"main\":\"main\","
                + "\"assets\":[{\"type\":4,\"key\":\"one\"," + solid + ",{\"type\":4,\"key\":\"two\"," + solid + "],"
                + "\"comps\":[{\"name\":\"main\",\"fps\":20,\"size\":[64,64],\"duration\":20,\"layers\":["
                + "{\"type\":1,\"uuid\":\"second\",\"source\":\"two\",\"range\":[0,20]},"
                + "{\"type\":1,\"uuid\":\"first\",\"source\":\"one\",\"range\":[0,20],\"transform\":\"fade.json\"}]}],"
                + "\"transition\":{\"first\":\"one\",\"second\":\"two\"}}";
        java.nio.file.Files.writeString(folder.resolve("config.json"), config);
        return folder;
    }

    public void testCrossFadeTransitionOnAClip() throws Exception {
        String clipId = Documents.trackId(mEdit, QKEditManager.nCreateMediaTrack(mEdit, mClip.toString()));
        Check.isTrue(QKRenderTrack.nSetTransition(mEdit, EDIT, clipId, crossFadePackage().toString(), 0.5),
                "cross-fade set");
        Check.isTrue(QKRenderTrack.nHasTransition(mEdit, EDIT, clipId), "has transition");
        Check.near(0.5, QKRenderTrack.nTransitionDuration(mEdit, EDIT, clipId), 1e-9, "duration");
        QKRenderTrack.nSetTransitionDuration(mEdit, EDIT, clipId, 0.25);
        Check.near(0.25, QKRenderTrack.nTransitionDuration(mEdit, EDIT, clipId), 1e-9, "new duration");
        long resource = QKRenderTrack.nTransitionResource(mEdit, EDIT, clipId);
        Check.isTrue(resource != 0, "transition resource");
        Check.equal(10, QKResource.nResourceType(resource), "transition type");
        QKRenderTrack.nRemoveTransition(mEdit, EDIT, clipId);
        Check.isTrue(!QKRenderTrack.nHasTransition(mEdit, EDIT, clipId), "removed");
    }

    /** Eases the opacity 0 to 1 over a second; position (0, 0) to (10, 20). */
    private void addKeyframes(int easing) {
        QKRenderTrack.nClearKeyframes(mEdit, EDIT, mImageId, OPACITY);
        QKRenderTrack.nClearKeyframes(mEdit, EDIT, mImageId, POSITION);
        Check.isTrue(QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, new float[] {0}, easing), "opacity 0");
        Check.isTrue(QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 1000, new float[] {1}, easing), "opacity 1");
        Check.isTrue(QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, POSITION, 0, new float[] {0, 0, 9}, easing),
                "position 0");
        Check.isTrue(QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, POSITION, 1000, new float[] {10, 20}, easing),
                "position 1");
    }

    public void testKeyframeRatiosFollowTheEasing() {
        for (int easing : new int[] {LINEAR, QUADRATIC_IN}) {
            addKeyframes(easing);
            Check.equal(2, QKRenderTrack.nGetKeyframeSize(mEdit, EDIT, mImageId, OPACITY), "opacity keyframes");
            double t = 0.5;
            double eased = easing == LINEAR ? t : t * t;
            float[] r = QKRenderTrack.nGetKeyframeInterpolateRatio(mEdit, EDIT, mImageId, OPACITY, 500);
            Check.equal(3, r.length, "float form");
            Check.near(eased, r[0], 1e-3, "opacity ratio, easing " + easing);
            Check.near(0, r[1], 1e-6, "from");
            Check.near(1, r[2], 1e-6, "to");
            float[] p = QKRenderTrack.nGetKeyframeInterpolateRatio(mEdit, EDIT, mImageId, POSITION, 500);
            Check.equal(5, p.length, "vector form");
            Check.near(eased, p[0], 1e-3, "position ratio");
            Check.equal("[0.0, 0.0, 10.0, 20.0]", Arrays.toString(Arrays.copyOfRange(p, 1, 5)), "from and to");
        }
    }

    public void testRefusedKeyframeArguments() {
        QKRenderTrack.nClearKeyframes(mEdit, EDIT, mImageId, OPACITY);
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, new float[0], LINEAR), "empty value");
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, null, LINEAR), "null value");
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, new float[] {1}, 40), "id 40");
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, new float[] {1}, 32),
                "path id without a path");
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 0, new float[] {1, 2}, LINEAR),
                "vector for opacity");
        Check.isTrue(!QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, 4, 0, new float[] {1}, LINEAR), "type 4");
        long empty = QKShape.nCreateShape();
        Check.isTrue(!QKRenderTrack.nAddKeyframePathData(mEdit, EDIT, mImageId, OPACITY, 0, new float[] {1}, empty),
                "shape without segments");
        Check.isTrue(!QKRenderTrack.nSetKeyframePathInterpolator(mEdit, EDIT, mImageId, OPACITY, 0, empty),
                "interpolator: shape without segments");
        QKShape.nDelete(empty);
        Check.equal(0, QKRenderTrack.nGetKeyframeSize(mEdit, EDIT, mImageId, OPACITY), "nothing added");
        Check.isTrue(QKRenderTrack.nGetKeyframeInterpolateRatio(0, EDIT, mImageId, OPACITY, 0) == null, "no edit: null");
    }

    public void testGetKeyframesFillsTheMap() {
        addKeyframes(LINEAR);
        Check.isTrue(QKRenderTrack.nAddKeyframeData(mEdit, EDIT, mImageId, OPACITY, 500, new float[] {0.25f},
                QUADRATIC_IN), "opacity 0.25");
        Check.isTrue(QKRenderTrack.nSetKeyframeData(mEdit, EDIT, mImageId, OPACITY, 500, new float[] {0.75f}), "set value");
        Check.isTrue(QKRenderTrack.nSetKeyframeInterpolator(mEdit, EDIT, mImageId, OPACITY, 1000, QUADRATIC_IN),
                "set easing");
        long curve = QKShape.nCreateShape();
        QKShape.nMoveTo(curve, 0, 0);
        QKShape.nLineTo(curve, 1, 1);
        QKRenderTrack.nClearKeyframes(mEdit, EDIT, mImageId, SCALE);
        Check.isTrue(QKRenderTrack.nAddKeyframePathData(mEdit, EDIT, mImageId, SCALE, 0, new float[] {1, 1}, curve),
                "path keyframe");
        QKShape.nDelete(curve);

        TreeMap<Object, Object> opacity = new TreeMap<>();
        QKRenderTrack.nGetKeyframes(mEdit, EDIT, mImageId, OPACITY, opacity);
        Check.equal("[0, 500, 1000]", opacity.keySet().toString(), "keys");
        int[] ids = {LINEAR, QUADRATIC_IN, QUADRATIC_IN};
        float[] values = {0, 0.75f, 1};
        int i = 0;
        for (Map.Entry<Object, Object> e : opacity.entrySet()) {
            Check.isTrue(e.getKey() instanceof Long, "Long key");
            QKRenderTrack.QKKeyframeData d = (QKRenderTrack.QKKeyframeData) e.getValue();
            Check.equal(ids[i], d.getInterpolatorType().ordinal(), "easing of " + e.getKey());
            Check.equal(values[i], d.getFloatValue(), "value of " + e.getKey());
            Check.isTrue(d.getVec2Value() == null && d.getShape() == null, "float only");
            i++;
        }

        TreeMap<Object, Object> position = new TreeMap<>();
        QKRenderTrack.nGetKeyframes(mEdit, EDIT, mImageId, POSITION, position);
        PointF p = ((QKRenderTrack.QKKeyframeData) position.get(1000L)).getVec2Value();
        Check.isTrue(p != null && p.x == 10 && p.y == 20, "PointF value");

        TreeMap<Object, Object> scale = new TreeMap<>();
        QKRenderTrack.nGetKeyframes(mEdit, EDIT, mImageId, SCALE, scale);
        QKRenderTrack.QKKeyframeData path = (QKRenderTrack.QKKeyframeData) scale.get(0L);
        Check.equal(QKProgressInterpolatorType.values()[32], path.getInterpolatorType(), "path easing");
        Check.isTrue(path.getShape() == null, "no shape for a path key");

        TreeMap<Object, Object> untouched = new TreeMap<>();
        untouched.put("k", "v");
        QKRenderTrack.nGetKeyframes(0, EDIT, mImageId, OPACITY, untouched);
        QKRenderTrack.nGetKeyframes(mEdit, EDIT, "no-such-track", OPACITY, untouched);
        Check.equal("{k=v}", untouched.toString(), "map left as it was");

        QKRenderTrack.nRemoveKeyframeData(mEdit, EDIT, mImageId, OPACITY, 500);
        Check.equal(2, QKRenderTrack.nGetKeyframeSize(mEdit, EDIT, mImageId, OPACITY), "removed");
    }

    /** A map whose put throws once it holds one entry. */
    private static final class RefusingMap extends TreeMap<Object, Object> {
        private static final long serialVersionUID = 1L;

        @Override
        public Object put(Object key, Object value) {
            if (size() >= 1) throw new IllegalStateException("full");
            return super.put(key, value);
        }
    }

    public void testMapExceptionStopsTheFilling() {
        addKeyframes(LINEAR);
        RefusingMap map = new RefusingMap();
        boolean thrown = false;
        try {
            QKRenderTrack.nGetKeyframes(mEdit, EDIT, mImageId, OPACITY, map);
        } catch (IllegalStateException e) {
            thrown = true;
        }
        Check.isTrue(thrown, "the map's own exception reaches Java");
        Check.equal("[0]", map.keySet().toString(), "filling stopped");
    }
}
