package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * An application's flow: an edit of two clips with sound cross-fading, a
 * title and a tone, drawn in process first, then exported in a child,
 * again, and in process once more.
 */
public class ChildExportFlowTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int WIDTH = 320;
    private static final int HEIGHT = 240;
    private static final int FPS = 30;
    private static final int RATE = 44100;
    // Clip A 0-1.2 s, clip B 0.8-2.0 s, cross-fading over 0.4 s.
    private static final double CLIP = 1.2;
    private static final double FADE = 0.4;
    private static final double LENGTH = 2 * CLIP - FADE;
    private static final int FRAMES = (int) Math.round(LENGTH * FPS);
    private static final double TONE_HZ = 1000;
    private static final double CLIP_A_HZ = 440;
    private static final double CLIP_B_HZ = 660;

    private final Fixtures mFixtures;
    private final Path mClipA;
    private final Path mClipB;
    private final Path mTone;
    private final long mOptions;
    private final long mContext;
    private final long mEdit;
    private int mOutputs = 0;

    public ChildExportFlowTest() throws Exception {
        mFixtures = new Fixtures();
        mClipA = clip("a.mp4", "testsrc", CLIP_A_HZ);
        mClipB = clip("b.mp4", "smptebars", CLIP_B_HZ);
        mTone = mFixtures.path("tone.wav");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "sine=frequency=" + TONE_HZ + ":sample_rate=" + RATE + ":duration=" + LENGTH,
                "-ac", "2", "-c:a", "pcm_s16le", mTone.toString());
        mOptions = QKEditOptions.nCreateEditOptions(WIDTH, HEIGHT, FPS, 100, null, false, 300);
        mContext = QKRenderEditTask.nCreateGLContext(WIDTH, HEIGHT);
        Check.isTrue(mContext != 0 && QKRenderEditTask.nGLContextMakeCurrent(mContext), "GL context current");
        mEdit = newEdit();
    }

    @Override
    public void close() throws java.io.IOException {
        QKEditManager.nDestroy(mEdit);
        QKRenderEditTask.nGLContextDoneUse(mContext);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    private Path clip(String name, String pattern, double hz) throws Exception {
        Path p = mFixtures.path(name);
        Fixtures.ffmpeg("-f", "lavfi", "-i", pattern + "=size=" + WIDTH + "x" + HEIGHT + ":rate=" + FPS + ":duration=" + CLIP,
                "-f", "lavfi", "-i", "sine=frequency=" + hz + ":sample_rate=" + RATE + ":duration=" + CLIP,
                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", p.toString());
        return p;
    }

    private long newEdit() throws Exception {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        Check.isTrue(edit != 0, "edit made");
        String clips = QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(edit));
        String a = Documents.trackId(edit, QKEditManager.nCreateMediaTrack(edit, mClipA.toString()));
        String b = Documents.trackId(edit, QKEditManager.nCreateMediaTrack(edit, mClipB.toString()));
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, clips, a, 0.0), "clip A grouped");
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, clips, b, 0.0), "clip B grouped");
        String packages = System.getenv("ORVANTA_EXAMPLES");
        Check.isTrue(packages != null, "ORVANTA_EXAMPLES names the example packages");
        Check.isTrue(QKRenderTrack.nSetTransition(edit, EDIT, a, packages + "/cross_fade", FADE), "cross-fade set");
        QKTrackGroup.nArrangeTracks(edit, EDIT, clips, true);

        long title = QKEditManager.nCreateTextTrack(edit, LENGTH);
        Check.isTrue(title != 0, "title made");
        String titleId = Documents.trackId(edit, title);
        QKTrack.nSetContent(edit, EDIT, titleId, "Orvanta");
        QKTrack.nSetFontSize(edit, EDIT, titleId, 40);
        QKTrack.nSetFillColorByHexString(edit, EDIT, titleId, "#FFFFFFFF");
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(edit)),
                titleId, 0.0), "title grouped");

        String tone = Documents.trackId(edit, QKEditManager.nCreateAudioTrack(edit, mTone.toString(), LENGTH));
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(edit)),
                tone, 0.0), "tone grouped");
        QKEditManager.nSetDuration(edit, LENGTH);
        return edit;
    }

    private Path nextOutput() {
        return mFixtures.path("out" + (mOutputs++) + ".mp4");
    }

    private long newTask(Path output) {
        long task = QKRenderEditTask.nCreateRenderTask(mEdit, output.toString());
        Check.isTrue(task != 0, "task made");
        QKRenderEditTask.nSetGLContext(task, mContext);
        return task;
    }

    private Path exportInProcess() throws Exception {
        Path output = nextOutput();
        long task = newTask(output);
        Check.equal(0, QKRenderEditTask.nSaveVideo(task), "in-process export");
        QKRenderEditTask.nDeleteRenderTask(task);
        return output;
    }

    private Path exportInChild() throws Exception {
        Path output = nextOutput();
        long task = newTask(output);
        ChildExports.Outcome exported = ChildExports.export(task);
        Check.equal(0, exported.result, "child export");
        List<String> calls = exported.updater.calls();
        Check.equal("renderStarted", calls.get(0), "first call");
        Check.equal("renderEnd:0", calls.get(calls.size() - 1), "last call");
        Check.equal(FRAMES + 3, calls.size(), "a progress per frame and the final one");
        QKRenderEditTask.nDeleteRenderTask(task);
        return output;
    }

    private static void checkFrames(Path output) throws Exception {
        Fixtures.Result r = Fixtures.run("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                "-show_entries", "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", output.toString());
        Check.equal(0, r.status, "ffprobe: " + r.output);
        Check.equal(Integer.toString(FRAMES), r.output.trim(), "frames of " + output);
    }

    private static double psnr(Path a, Path b) throws Exception {
        Fixtures.Result r = Fixtures.run(Arrays.asList("ffmpeg", "-nostdin", "-i", a.toString(), "-i", b.toString(),
                "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"), null);
        return Fixtures.averagePsnr(r);
    }

    private float[] sound(Path output) throws Exception {
        Path raw = mFixtures.path("sound.f32");
        Fixtures.ffmpeg("-i", output.toString(), "-vn", "-ac", "1", "-ar", Integer.toString(RATE), "-f", "f32le",
                raw.toString());
        ByteBuffer bytes = ByteBuffer.wrap(Files.readAllBytes(raw)).order(ByteOrder.LITTLE_ENDIAN);
        float[] samples = new float[bytes.limit() / 4];
        for (int i = 0; i < samples.length; i++) samples[i] = bytes.getFloat(i * 4);
        return samples;
    }

    /** Amplitude of the frequency over [from, to) seconds (Goertzel). */
    private static double amplitude(float[] samples, double hz, double from, double to) {
        int first = (int) (from * RATE);
        int last = Math.min((int) (to * RATE), samples.length);
        double w = 2 * Math.PI * hz / RATE;
        double s1 = 0;
        double s2 = 0;
        for (int i = first; i < last; i++) {
            double s = samples[i] + 2 * Math.cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        double re = s1 - s2 * Math.cos(w);
        double im = s2 * Math.sin(w);
        int n = last - first;
        return n > 0 ? 2 * Math.sqrt(re * re + im * im) / n : 0;
    }

    /** The tone in every window of the whole length; each clip's sound while it alone plays. */
    private void checkSound(Path output) throws Exception {
        float[] samples = sound(output);
        List<String> missing = new ArrayList<>();
        double window = 0.1;
        for (double t = 0.05; t + window <= LENGTH - 0.05; t += window) {
            // ffmpeg's sine has amplitude 1/8; mixed down to one channel as it is.
            if (amplitude(samples, TONE_HZ, t, t + window) < 0.06) missing.add(String.format("%.2f", t));
        }
        Check.isTrue(missing.isEmpty(), "tone missing at " + missing + " in " + output);
        Check.isTrue(amplitude(samples, CLIP_A_HZ, 0.05, CLIP - FADE - 0.05) > 0.06, "clip A's sound in " + output);
        Check.isTrue(amplitude(samples, CLIP_B_HZ, CLIP + 0.05, LENGTH - 0.05) > 0.06, "clip B's sound in " + output);
        Check.isTrue(amplitude(samples, CLIP_B_HZ, 0.05, CLIP - FADE - 0.05) < 0.02, "clip B silent before it starts");
    }

    public void testA_ChildExportAfterDrawingInProcess() throws Exception {
        // The edit was drawn and heard in this process: its decoders and
        // sound readers are open, and a preview left it at 1.3 s.
        Path drawn = exportInProcess();
        QKEditManager.nSetCurrentTime(mEdit, 1.3);
        Path child = exportInChild();
        checkFrames(child);
        checkSound(child);
        double db = psnr(drawn, child);
        Check.isTrue(db >= 40, "the child's frames are the edit's: " + db + " dB against the in-process export");
    }

    public void testB_EveryExportKeepsTheSound() throws Exception {
        List<Path> outputs = Arrays.asList(exportInChild(), exportInChild(), exportInProcess());
        for (Path output : outputs) {
            checkFrames(output);
            checkSound(output);
        }
    }
}
