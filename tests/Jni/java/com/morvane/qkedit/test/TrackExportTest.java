package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.function.BiConsumer;

/** A marker placed and flipped with the QKTrack natives, seen in exported frames decoded by ffmpeg. */
public class TrackExportTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;
    private static final int MARKER = 16;
    private static final int HALF = MARKER / 2;
    /** Quadrant colours of the marker: top left, top right, bottom left, bottom right. */
    private static final int[][] COLOURS = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    private static final String[] NAMES = {"red", "green", "blue", "white"};

    private final Fixtures mFixtures;
    private final Path mMarker;
    private final long mOptions;
    private final long mContext;

    public TrackExportTest() throws Exception {
        mFixtures = new Fixtures();
        Path raw = mFixtures.path("marker.rgb");
        byte[] pixels = new byte[MARKER * MARKER * 3];
        for (int y = 0; y < MARKER; y++) {
            for (int x = 0; x < MARKER; x++) {
                int[] c = COLOURS[(y < HALF ? 0 : 2) + (x < HALF ? 0 : 1)];
                for (int k = 0; k < 3; k++) pixels[(y * MARKER + x) * 3 + k] = (byte) c[k];
            }
        }
        Files.write(raw, pixels);
        mMarker = mFixtures.path("marker.png");
        Fixtures.ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", MARKER + "x" + MARKER, "-i", raw.toString(),
                "-frames:v", "1", mMarker.toString());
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

    /** The marker in a group over a third of a second, placed by the caller; the RGB bytes of frame 5. */
    private byte[] exportFrame(String name, BiConsumer<Long, String> setup) throws Exception {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        Path output = mFixtures.path(name + ".mp4");
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String id = QKTrack.nTrackId(QKEditManager.nCreateMediaTrack(edit, mMarker.toString()));
            Check.isTrue(id != null, "marker track");
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            QKTrack.nSetScale(edit, EDIT, id, 1, 1);
            setup.accept(edit, id);
            QKEditManager.nSetDuration(edit, 10.0 / FPS);
            long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
        }
        Path raw = mFixtures.path(name + ".rgb");
        Fixtures.ffmpeg("-i", output.toString(), "-vf", "select=eq(n\\,5)", "-frames:v", "1", "-pix_fmt", "rgb24",
                "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(SIZE * SIZE * 3, b.length, "frame size");
        return b;
    }

    private static int at(byte[] frame, int x, int y, int k) {
        return frame[(y * SIZE + x) * 3 + k] & 0xff;
    }

    /** Centre of the lit pixels, {x, y}, in pixel-edge coordinates. */
    private static double[] litCentre(byte[] frame) {
        double sx = 0;
        double sy = 0;
        int n = 0;
        for (int y = 0; y < SIZE; y++) {
            for (int x = 0; x < SIZE; x++) {
                int max = Math.max(at(frame, x, y, 0), Math.max(at(frame, x, y, 1), at(frame, x, y, 2)));
                if (max > 96) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    n++;
                }
            }
        }
        Check.isTrue(n > MARKER * MARKER / 2, "marker shown: " + n + " lit pixels");
        return new double[] {sx / n, sy / n};
    }

    /** The name of the reference colour nearest to the pixel. */
    private static String colourAt(byte[] frame, int x, int y) {
        int best = 0;
        long bestDistance = Long.MAX_VALUE;
        for (int i = 0; i < COLOURS.length; i++) {
            long d = 0;
            for (int k = 0; k < 3; k++) {
                long e = at(frame, x, y, k) - COLOURS[i][k];
                d += e * e;
            }
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return NAMES[best];
    }

    /** Quadrant colours around the centre: top left, top right, bottom left, bottom right. */
    private static String quadrants(byte[] frame, int cx, int cy) {
        int q = HALF / 2;
        return colourAt(frame, cx - q, cy - q) + " " + colourAt(frame, cx + q - 1, cy - q) + " "
                + colourAt(frame, cx - q, cy + q - 1) + " " + colourAt(frame, cx + q - 1, cy + q - 1);
    }

    public void testMarkerShowsWherePositionPutIt() throws Exception {
        int[][] places = {{20, 40}, {44, 18}};
        for (int[] p : places) {
            byte[] frame = exportFrame("at" + p[0] + "_" + p[1],
                    (edit, id) -> QKTrack.nSetPosition(edit, EDIT, id, new float[] {p[0], p[1]}));
            double[] c = litCentre(frame);
            Check.near(p[0], c[0], 1, "marker x at " + p[0] + "," + p[1]);
            Check.near(p[1], c[1], 1, "marker y at " + p[0] + "," + p[1]);
            Check.equal("red green blue white", quadrants(frame, p[0], p[1]), "upright marker");
        }
    }

    /** Lit pixels: count and bounding box {count, minX, minY, maxX, maxY}. */
    private static int[] litBox(byte[] frame) {
        int[] box = {0, SIZE, SIZE, -1, -1};
        for (int y = 0; y < SIZE; y++) {
            for (int x = 0; x < SIZE; x++) {
                int max = Math.max(at(frame, x, y, 0), Math.max(at(frame, x, y, 1), at(frame, x, y, 2)));
                if (max <= 96) continue;
                box[0]++;
                box[1] = Math.min(box[1], x);
                box[2] = Math.min(box[2], y);
                box[3] = Math.max(box[3], x);
                box[4] = Math.max(box[4], y);
            }
        }
        return box;
    }

    public void testTransformMatrixPlacesTheMarker() throws Exception {
        // Rows a, c, tx, b, d, ty: x' = a x + c y + tx, y' = b x + d y + ty, y pointing down.
        Object[][] cases = {
            {"quarter-turn", new float[] {0, -1, 40, 1, 0, 24}, "blue red white green"},
            {"mirror", new float[] {-1, 0, 20, 0, 1, 40}, "green red white blue"}};
        for (Object[] c : cases) {
            float[] m = (float[]) c[1];
            byte[] frame = exportFrame("matrix-" + c[0], (edit, id) -> QKTrack.nSetTransform(edit, EDIT, id, m));
            double[] centre = litCentre(frame);
            Check.near(m[2], centre[0], 1, c[0] + ": x");
            Check.near(m[5], centre[1], 1, c[0] + ": y");
            Check.equal(c[2], quadrants(frame, (int) m[2], (int) m[5]), c[0] + " quadrants");
        }
        // Twice as wide, half as high: a 32 x 8 box centred at (32, 20).
        byte[] wide = exportFrame("matrix-wide", (edit, id) ->
                QKTrack.nSetTransform(edit, EDIT, id, new float[] {2, 0, 32, 0, 0.5f, 20}));
        int[] box = litBox(wide);
        Check.near(16, box[1], 1, "left edge");
        Check.near(47, box[3], 1, "right edge");
        Check.near(16, box[2], 1, "top edge");
        Check.near(23, box[4], 1, "bottom edge");
    }

    public void testFlipsMirrorTheMarker() throws Exception {
        final int x = 24;
        final int y = 36;
        String[][] cases = {
            {"horizontal", "green red white blue"},
            {"vertical", "blue white red green"},
            {"both", "white blue green red"}};
        for (String[] c : cases) {
            byte[] frame = exportFrame("flip-" + c[0], (edit, id) -> {
                QKTrack.nSetPosition(edit, EDIT, id, new float[] {x, y});
                QKTrack.nSetHorizontalFlip(edit, EDIT, id, c[0].equals("horizontal") || c[0].equals("both"));
                QKTrack.nSetVerticalFlip(edit, EDIT, id, c[0].equals("vertical") || c[0].equals("both"));
            });
            double[] centre = litCentre(frame);
            Check.near(x, centre[0], 1, c[0] + ": x kept");
            Check.near(y, centre[1], 1, c[0] + ": y kept");
            Check.equal(c[1], quadrants(frame, x, y), "flip " + c[0]);
        }
    }
}
