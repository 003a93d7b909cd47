package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKMediaTrack;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKShape;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.function.BiConsumer;

/** Keyframes and masks set from Java, seen in exported frames decoded by ffmpeg. */
public class MediaExportTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;

    private final Fixtures mFixtures;
    private final Path mWhite;
    private final long mOptions;
    private final long mContext;

    public MediaExportTest() throws Exception {
        mFixtures = new Fixtures();
        mWhite = mFixtures.path("white.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "color=c=white:size=" + SIZE + "x" + SIZE + ":rate=1", "-frames:v", "1",
                mWhite.toString());
        mOptions = QKEditOptions.nCreateEditOptions(SIZE, SIZE, FPS, 100, null, false, 300);
        mContext = QKRenderEditTask.nCreateGLContext(SIZE, SIZE);
        Check.isTrue(mContext != 0 && QKRenderEditTask.nGLContextMakeCurrent(mContext), "GL context current");
    }

    @Override
    public void close() throws java.io.IOException {
        QKRenderEditTask.nGLContextDoneUse(mContext);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    /** The RGB bytes of one decoded frame. */
    private byte[] frame(Path video, int frame) throws Exception {
        Path raw = mFixtures.path("frame" + frame + ".rgb");
        Fixtures.ffmpeg("-i", video.toString(), "-vf", "select=eq(n\\," + frame + ")", "-frames:v", "1",
                "-pix_fmt", "rgb24", "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(SIZE * SIZE * 3, b.length, "frame size");
        return b;
    }

    /** Mean of the RGB bytes of one decoded frame. */
    private double frameMean(Path video, int frame) throws Exception {
        byte[] b = frame(video, frame);
        long sum = 0;
        for (byte v : b) sum += v & 0xff;
        return (double) sum / b.length;
    }

    /** The white picture over the whole edit for one second, set up by the caller. */
    private Path export(String name, BiConsumer<Long, String> setup) throws Exception {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            long image = QKEditManager.nCreateMediaTrack(edit, mWhite.toString());
            String id = Documents.trackId(edit, image);
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            setup.accept(edit, id);
            QKEditManager.nSetDuration(edit, 1.0);
            Path output = mFixtures.path(name + ".mp4");
            long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
            return output;
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testOpacityKeyframesEaseTheFrames() throws Exception {
        // Frame 15 is at 0.5 s: Linear gives half, QuadraticEaseIn a quarter.
        int[] easings = {1, 2};
        double[] expected = {255 * 0.5, 255 * 0.25};
        for (int i = 0; i < easings.length; i++) {
            final int easing = easings[i];
            Path video = export("keyframes" + easing, (edit, id) -> {
                Check.isTrue(QKRenderTrack.nAddKeyframeData(edit, EDIT, id, 0, 0, new float[] {0}, easing), "0 ms");
                Check.isTrue(QKRenderTrack.nAddKeyframeData(edit, EDIT, id, 0, 1000, new float[] {1}, easing),
                        "1000 ms");
            });
            Check.near(0, frameMean(video, 0), 4, "frame 0 black, easing " + easings[i]);
            Check.near(expected[i], frameMean(video, 15), 4, "frame 15, easing " + easings[i]);
        }
    }

    private static final float RADIUS = 20;

    /** Intersection over union of the lit pixels of frame 15 and the circle at (cx, cy). */
    private double circleIoU(Path video, float cx, float cy, boolean inverse) throws Exception {
        byte[] b = frame(video, 15);
        int both = 0;
        int either = 0;
        for (int y = 0; y < SIZE; y++) {
            for (int x = 0; x < SIZE; x++) {
                int i = (y * SIZE + x) * 3;
                boolean lit = ((b[i] & 0xff) + (b[i + 1] & 0xff) + (b[i + 2] & 0xff)) / 3 > 127;
                float dx = x + 0.5f - cx;
                float dy = y + 0.5f - cy;
                boolean inside = (dx * dx + dy * dy <= RADIUS * RADIUS) != inverse;
                if (lit && inside) both++;
                if (lit || inside) either++;
            }
        }
        return either == 0 ? 0 : (double) both / either;
    }

    private Path maskedExport(String name, float[] shapeTransform, boolean inverse) throws Exception {
        return export(name, (edit, id) -> {
            long shape = QKShape.nCreateShape();
            QKShape.nCircle(shape, SIZE / 2f, SIZE / 2f, RADIUS);
            if (shapeTransform != null) QKShape.nApplyTransform(shape, shapeTransform);
            QKMediaTrack.nSetMaskShape(edit, EDIT, id, shape);
            QKShape.nDelete(shape);
            QKMediaTrack.nSetInverseMaskShape(edit, EDIT, id, inverse);
        });
    }

    public void testCircleMaskShowsTheCircle() throws Exception {
        double plain = circleIoU(maskedExport("mask", null, false), SIZE / 2f, SIZE / 2f, false);
        Check.isTrue(plain >= 0.98, "circle IoU " + plain);
        double moved = circleIoU(maskedExport("moved", new float[] {1, 0, 10, 0, 1, 20}, false),
                SIZE / 2f + 10, SIZE / 2f + 20, false);
        Check.isTrue(moved >= 0.98, "moved circle IoU " + moved);
        double inverse = circleIoU(maskedExport("inverse", null, true), SIZE / 2f, SIZE / 2f, true);
        // The inverted hole comes out about a pixel narrower than the circle.
        Check.isTrue(inverse >= 0.95, "inverse IoU " + inverse);
    }

    /** Mean absolute difference of two frames' bytes. */
    private static double difference(byte[] a, byte[] b) {
        long sum = 0;
        for (int i = 0; i < a.length; i++) sum += Math.abs((a[i] & 0xff) - (b[i] & 0xff));
        return (double) sum / a.length;
    }

    /** A one-second testsrc clip set up by the caller, exported for one second. */
    private Path clipExport(String name, BiConsumer<Long, String> setup) throws Exception {
        Path clip = mFixtures.mp4(name + "-src.mp4", SIZE, SIZE, 1.0, FPS);
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String id = Documents.trackId(edit, QKEditManager.nCreateMediaTrack(edit, clip.toString()));
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            setup.accept(edit, id);
            QKEditManager.nSetDuration(edit, 1.0);
            Path output = mFixtures.path(name + ".mp4");
            long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
            return output;
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testFreezeAndBackwardPlay() throws Exception {
        Path plain = clipExport("plain", (edit, id) -> { });
        Check.isTrue(difference(frame(plain, 0), frame(plain, 20)) > 2, "the clip moves");
        Path frozen = clipExport("frozen", (edit, id) -> QKMediaTrack.nSetFreezeTime(edit, EDIT, id, 0.5));
        Check.isTrue(difference(frame(frozen, 0), frame(frozen, 20)) < 1, "one frame throughout");
        Path backward = clipExport("backward", (edit, id) -> QKMediaTrack.nSetPlayBack(edit, id, EDIT, true));
        double toLast = difference(frame(backward, 0), frame(plain, 29));
        double toFirst = difference(frame(backward, 0), frame(plain, 0));
        Check.isTrue(toLast < 3 && toLast < toFirst, "backward play starts with the last frame: " + toLast + " / " + toFirst);
    }

    public void testDoubleSpeedEndsAtHalfTheLength() throws Exception {
        Path fast = clipExport("fast", (edit, id) -> QKMediaTrack.nSetSpeed(edit, EDIT, id, 2.0));
        Check.isTrue(frameMean(fast, 10) > 20, "clip shown at 1/3 s");
        Check.near(0, frameMean(fast, 20), 4, "nothing after half a second");
    }
}
