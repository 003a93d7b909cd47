package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.file.Files;
import java.nio.file.Path;

/** Opacity keyframes set from Java, seen in exported frames decoded by ffmpeg. */
public class KeyframeExportTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;

    private final Fixtures mFixtures;
    private final Path mWhite;
    private final long mOptions;
    private final long mContext;

    public KeyframeExportTest() throws Exception {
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

    /** Mean of the RGB bytes of one decoded frame. */
    private double frameMean(Path video, int frame) throws Exception {
        Path raw = mFixtures.path("frame" + frame + ".rgb");
        Fixtures.ffmpeg("-i", video.toString(), "-vf", "select=eq(n\\," + frame + ")", "-frames:v", "1",
                "-pix_fmt", "rgb24", "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(SIZE * SIZE * 3, b.length, "frame size");
        long sum = 0;
        for (byte v : b) sum += v & 0xff;
        return (double) sum / b.length;
    }

    private Path export(int easing) throws Exception {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            long image = QKEditManager.nCreateMediaTrack(edit, mWhite.toString());
            String id = Documents.trackId(edit, image);
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            Check.isTrue(QKRenderTrack.nAddKeyframeData(edit, EDIT, id, 0, 0, new float[] {0}, easing), "0 ms");
            Check.isTrue(QKRenderTrack.nAddKeyframeData(edit, EDIT, id, 0, 1000, new float[] {1}, easing), "1000 ms");
            QKEditManager.nSetDuration(edit, 1.0);
            Path output = mFixtures.path("keyframes" + easing + ".mp4");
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
            Path video = export(easings[i]);
            Check.near(0, frameMean(video, 0), 4, "frame 0 black, easing " + easings[i]);
            Check.near(expected[i], frameMean(video, 15), 4, "frame 15, easing " + easings[i]);
        }
    }
}
