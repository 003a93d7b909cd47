package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/** Exports of edits in process and in a child process, checked with ffprobe and ffmpeg. */
public class ExportTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int WIDTH = 320;
    private static final int HEIGHT = 240;
    private static final int FPS = 30;
    private static final long EXPORT_TIMEOUT_SECONDS = 120;

    private final Fixtures mFixtures;
    private final Path mImage;
    private final Path mTone;
    private final long mOptions;
    private final long mContext;
    private int mOutputs = 0;

    public ExportTest() throws Exception {
        mFixtures = new Fixtures();
        // The edit shows a picture at its own size: the edit's size, scaled by ffmpeg.
        Path large = mFixtures.path("large.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x480:rate=1", "-frames:v", "1", large.toString());
        mImage = mFixtures.path("picture.png");
        Fixtures.ffmpeg("-i", large.toString(), "-vf", "scale=" + WIDTH + ":" + HEIGHT, mImage.toString());
        mTone = mFixtures.wav("tone.wav", 44100, 2, 1.0);
        mOptions = QKEditOptions.nCreateEditOptions(WIDTH, HEIGHT, FPS, 100, null, false, 300);
        // The calling thread draws the in-process exports.
        mContext = QKRenderEditTask.nCreateGLContext(WIDTH, HEIGHT);
        Check.isTrue(mContext != 0, "GL context made");
        Check.isTrue(QKRenderEditTask.nGLContextMakeCurrent(mContext), "GL context current");
    }

    @Override
    public void close() throws java.io.IOException {
        QKRenderEditTask.nGLContextDoneUse(mContext);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    /** An edit of the image in a group and the tone, of the given duration. */
    private long newEdit(long options, double seconds) {
        long edit = QKEditManager.nCreateEditManager(options);
        Check.isTrue(edit != 0, "edit made");
        long group = QKEditManager.nAddNewGroup(edit);
        long image = QKEditManager.nCreateMediaTrack(edit, mImage.toString());
        Check.isTrue(image != 0, "image track made");
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), Documents.trackId(edit, image), 0.0),
                "image track grouped");
        long tone = QKEditManager.nCreateAudioTrack(edit, mTone.toString(), 1.0);
        Check.isTrue(tone != 0, "tone track made");
        long sound = QKEditManager.nAddNewGroup(edit);
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(sound), Documents.trackId(edit, tone), 0.0),
                "tone track grouped");
        QKEditManager.nSetDuration(edit, seconds);
        return edit;
    }

    private Path nextOutput() {
        return mFixtures.path("out" + (mOutputs++) + ".mp4");
    }

    private long newTask(long edit, Path output) {
        long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
        Check.isTrue(task != 0, "task made");
        QKRenderEditTask.nSetGLContext(task, mContext);
        return task;
    }

    private static String probe(Path file, String... entries) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("ffprobe", "-v", "error"));
        command.addAll(Arrays.asList(entries));
        command.addAll(Arrays.asList("-of", "default=noprint_wrappers=1:nokey=1", file.toString()));
        Fixtures.Result r = Fixtures.run(command, null);
        Check.equal(0, r.status, "ffprobe " + file + ": " + r.output);
        return r.output.trim();
    }

    /** Streams, frame count, size, sound and the removed intermediate files. */
    private void checkFile(Path output, int frames, double seconds) throws Exception {
        Check.isTrue(Files.isRegularFile(output), "output written: " + output);
        Check.equal("h264", probe(output, "-select_streams", "v:0", "-show_entries", "stream=codec_name"), "video codec");
        Check.equal(Integer.toString(frames), probe(output, "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames"), "frames");
        Check.equal(WIDTH + "\n" + HEIGHT, probe(output, "-select_streams", "v:0", "-show_entries",
                "stream=width,height"), "size");
        Check.equal("aac\n44100\n2", probe(output, "-select_streams", "a:0", "-show_entries",
                "stream=codec_name,sample_rate,channels"), "audio stream");
        if (seconds > 0) {
            Check.near(seconds, Fixtures.probeFormatDuration(output), 1.0 / FPS + 0.03, "duration");
        }
        String name = output.getFileName().toString() + ".";
        try (java.util.stream.Stream<Path> beside = Files.list(output.getParent())) {
            Check.isTrue(beside.noneMatch(p -> p.getFileName().toString().startsWith(name)),
                    "raw video and mixed sound removed");
        }
    }

    /** Average PSNR of the frames against the picture. */
    private void checkPicture(Path output) throws Exception {
        Path reference = mImage;
        Fixtures.Result r = Fixtures.run(Arrays.asList("ffmpeg", "-nostdin", "-i", output.toString(), "-loop", "1",
                "-i", reference.toString(), "-lavfi", "[0:v][1:v]psnr", "-shortest", "-f", "null", "-"), null);
        double psnr = Fixtures.averagePsnr(r);
        Check.isTrue(psnr >= 35, "PSNR " + psnr + " dB against the scaled picture");
    }

    /** RMS of the first channel over [from, to) seconds of the decoded sound. */
    private double rms(Path output, double from, double to) throws Exception {
        Path raw = mFixtures.path("sound.f32");
        Fixtures.ffmpeg("-i", output.toString(), "-vn", "-ac", "1", "-ar", "44100", "-f", "f32le", raw.toString());
        ByteBuffer b = ByteBuffer.wrap(Files.readAllBytes(raw)).order(ByteOrder.LITTLE_ENDIAN);
        int first = (int) (from * 44100);
        int last = Math.min((int) (to * 44100), b.limit() / 4);
        double sum = 0;
        for (int i = first; i < last; i++) {
            float v = b.getFloat(i * 4);
            sum += v * v;
        }
        return last > first ? Math.sqrt(sum / (last - first)) : 0;
    }

    private static List<String> expectedCalls(int frames, int code) {
        List<String> calls = new ArrayList<>();
        calls.add("renderStarted");
        for (int k = 0; k < frames; k++) calls.add("renderUpdate:" + (float) ((k + 1) / (double) frames));
        calls.add("renderUpdate:1.0");
        calls.add("renderEnd:" + code);
        return calls;
    }

    /** The updater's calls with progress rounded as the child sends it. */
    private static List<String> roundedCalls(RecordingUpdater updater) {
        List<String> out = new ArrayList<>();
        for (String call : updater.calls()) {
            if (call.startsWith("renderUpdate:")) {
                double p = Double.parseDouble(call.substring(13));
                out.add("renderUpdate:" + (float) (Math.round(p * 1e5) / 1e5));
            } else {
                out.add(call);
            }
        }
        return out;
    }

    private static List<String> roundedExpected(int frames, int code) {
        List<String> out = new ArrayList<>();
        for (String call : expectedCalls(frames, code)) {
            if (call.startsWith("renderUpdate:")) {
                double p = Double.parseDouble(call.substring(13));
                out.add("renderUpdate:" + (float) (Math.round(p * 1e5) / 1e5));
            } else {
                out.add(call);
            }
        }
        return out;
    }

    /** The message queues this JVM last received from or sent to (other programs share the machine). */
    private static List<String> queues() throws Exception {
        Fixtures.Result r = Fixtures.run("ipcs", "-q", "-p");
        Check.equal(0, r.status, "ipcs: " + r.output);
        String self = Long.toString(ProcessHandle.current().pid());
        List<String> ours = new ArrayList<>();
        for (String line : r.output.split("\n")) {
            String[] f = line.trim().split("\\s+");
            if (f.length == 4 && (f[2].equals(self) || f[3].equals(self))) ours.add(f[0]);
        }
        return ours;
    }

    public void testA_InProcessExportMatchesTheEdit() throws Exception {
        long edit = newEdit(mOptions, 1.0);
        try {
            // A preview left the sound at 0.7 s.
            Check.isTrue(QKEditManager.nAudioManager(edit) != 0, "audio manager");
            QKEditManager.nSetCurrentTime(edit, 0.7);
            Path output = nextOutput();
            long task = newTask(edit, output);
            Check.isTrue(QKRenderEditTask.nSetBitrateControl(task, 0.5f), "bitrate set");
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "in-process export");
            Check.equal(1.0f, QKRenderEditTask.nGetProgress(task), "progress");
            Check.equal(0, QKRenderEditTask.nGetError(task), "error");
            checkFile(output, FPS, 1.0);
            checkPicture(output);
            // ffmpeg's sine has amplitude 1/8: RMS 0.088.
            Check.near(0.088, rms(output, 0.05, 0.3), 0.02, "tone from the start");
            Check.near(0.088, rms(output, 0.5, 0.9), 0.02, "tone still on after 0.5 s: it started at 0");
            Check.equal(-1, QKRenderEditTask.nDeleteRenderTask(task), "delete result");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testB_ZeroSecondEditGivesOneFrame() throws Exception {
        long edit = newEdit(mOptions, 0.0);
        try {
            Path output = nextOutput();
            long task = newTask(edit, output);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            Check.equal(1.0f, QKRenderEditTask.nGetProgress(task), "progress");
            Check.equal("1", probe(output, "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames"), "one frame");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testC_ChildExportReportsToTheUpdater() throws Exception {
        List<String> before = queues();
        long edit = newEdit(mOptions, 1.0);
        try {
            Path output = nextOutput();
            long task = newTask(edit, output);
            ChildExports.Outcome exported = ChildExports.export(task);
            RecordingUpdater updater = exported.updater;
            Check.equal(0, exported.result, "child export");
            Check.equal(roundedExpected(FPS, 0), roundedCalls(updater), "updater calls");
            String caller = Thread.currentThread().getName();
            for (String thread : updater.threads()) {
                Check.isTrue(!thread.equals(caller), "callbacks off the calling thread");
            }
            checkFile(output, FPS, 1.0);
            checkPicture(output);
            // An in-process export after the child reports to nobody else.
            Path again = nextOutput();
            long second = newTask(edit, again);
            Check.equal(0, QKRenderEditTask.nSaveVideoInProcess(second, null), "null updater");
            checkFile(again, FPS, 1.0);
            Check.equal(0, QKRenderEditTask.nSaveVideo(second), "in process after the child");
            Check.equal(1.0f, QKRenderEditTask.nGetProgress(second), "progress after the child");
            QKRenderEditTask.nDeleteRenderTask(task);
            QKRenderEditTask.nDeleteRenderTask(second);
        } finally {
            QKEditManager.nDestroy(edit);
        }
        Check.equal(before, queues(), "no queue left");
    }

    /** Runs a child export of a 4 s edit and sends the signal to the child once it started. */
    private void signalChild(String signal) throws Exception {
        List<String> before = queues();
        long edit = newEdit(mOptions, 4.0);
        ExecutorService pool = Executors.newSingleThreadExecutor();
        try {
            long task = newTask(edit, nextOutput());
            RecordingUpdater updater;
            Future<Integer> result;
            Optional<ProcessHandle> child;
            for (int attempt = 1;; attempt++) {
                RecordingUpdater attemptUpdater = new RecordingUpdater();
                List<Long> earlier = new ArrayList<>();
                ProcessHandle.current().children().forEach(p -> earlier.add(p.pid()));
                result = pool.submit(() -> QKRenderEditTask.nSaveVideoInProcess(task, attemptUpdater));
                long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
                child = Optional.empty();
                while (System.nanoTime() < deadline && !result.isDone()
                    && (child.isEmpty() || attemptUpdater.calls().size() < 3)) {
                    child = ProcessHandle.current()
                                .children()
                                .filter(p -> !earlier.contains(p.pid()))
                                .findFirst();
                    Thread.sleep(10);
                }
                updater = attemptUpdater;
                if (attempt == ChildExports.ATTEMPTS || !result.isDone()
                    || !ChildExports.neverStarted(result.get(), attemptUpdater)) {
                    break;
                }
                ChildExports.noteRetry(attempt);
            }
            Check.isTrue(child.isPresent() && updater.calls().size() >= 3, "child started and reported");
            long pid = child.get().pid();
            Check.equal(0, Fixtures.run("kill", "-" + signal, Long.toString(pid)).status, "signal sent");
            Check.equal(-1, result.get(EXPORT_TIMEOUT_SECONDS, TimeUnit.SECONDS), "result after " + signal);
            List<String> calls = updater.calls();
            Check.equal("renderEnd:-1", calls.get(calls.size() - 1), "last call after " + signal);
            Check.isTrue(!ProcessHandle.of(pid).map(ProcessHandle::isAlive).orElse(false), "child reaped");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            pool.shutdownNow();
            QKEditManager.nDestroy(edit);
        }
        Check.equal(before, queues(), "no queue left after " + signal);
    }

    public void testD_KilledChildEndsWithMinusOne() throws Exception {
        signalChild("KILL");
    }

    public void testE_StoppedChildIsReaped() throws Exception {
        signalChild("STOP");
    }

    public void testF_FourThreadsExportAtOnce() throws Exception {
        long edit = newEdit(mOptions, 1.0);
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            List<Path> outputs = new ArrayList<>();
            List<Future<ChildExports.Outcome>> results = new ArrayList<>();
            // Under the sanitizer a child needs most of its 2 s start limit
            // for its context: the starts are spread, the exports overlap.
            String preload = System.getenv("LD_PRELOAD");
            long spread = preload != null && preload.contains("asan") ? 1500 : 0;
            for (int i = 0; i < 4; i++) {
                if (i > 0) Thread.sleep(spread);
                Path output = nextOutput();
                long task = newTask(edit, output);
                outputs.add(output);
                results.add(pool.submit(() -> {
                    ChildExports.Outcome exported = ChildExports.export(task);
                    QKRenderEditTask.nDeleteRenderTask(task);
                    return exported;
                }));
            }
            for (int i = 0; i < 4; i++) {
                ChildExports.Outcome exported = results.get(i).get(EXPORT_TIMEOUT_SECONDS, TimeUnit.SECONDS);
                Check.equal(0, exported.result, "export " + i);
                Check.equal(roundedExpected(FPS, 0), roundedCalls(exported.updater), "updater " + i);
                checkFile(outputs.get(i), FPS, 1.0);
            }
        } finally {
            pool.shutdownNow();
            QKEditManager.nDestroy(edit);
        }
    }

    public void testG_FailuresAreReported() throws Exception {
        long odd = QKEditOptions.nCreateEditOptions(WIDTH + 1, HEIGHT, FPS, 100, null, false, 300);
        long edit = newEdit(odd, 1.0);
        try {
            Path output = nextOutput();
            long task = newTask(edit, output);
            Check.equal(-1, QKRenderEditTask.nSaveVideo(task), "odd width in process");
            Check.equal(-650, QKRenderEditTask.nGetError(task), "writer refused");
            Check.equal(1.0f, QKRenderEditTask.nGetProgress(task), "progress after the refusal");
            Check.isTrue(!Files.exists(output), "no output");
            ChildExports.Outcome exported = ChildExports.export(task);
            Check.equal(-1, exported.result, "odd width in a child");
            Check.equal(Arrays.asList("renderStarted", "renderUpdate:1.0", "renderEnd:-650"),
                exported.updater.calls(), "updater after the refusal");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
            QKEditOptions.nDeleteEditOptions(odd);
        }
        edit = newEdit(mOptions, 0.5);
        try {
            Path folder = Files.createDirectory(mFixtures.path("folder.mp4"));
            long task = newTask(edit, folder);
            Check.equal(-1, QKRenderEditTask.nSaveVideo(task), "output is a folder");
            Check.equal(20010, QKRenderEditTask.nGetError(task), "mux failed");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testH_HandlesAndArgumentsGiveDefaults() throws Exception {
        Check.equal(0L, QKRenderEditTask.nCreateRenderTask(0, "x.mp4"), "no edit");
        long edit = newEdit(mOptions, 1.0);
        try {
            Check.equal(0L, QKRenderEditTask.nCreateRenderTask(edit, null), "no path");
            long task = newTask(edit, nextOutput());
            for (float factor : new float[] {0.0f, -1.0f, Float.NaN}) {
                Check.isTrue(!QKRenderEditTask.nSetBitrateControl(task, factor), "factor " + factor + " refused");
            }
            Check.isTrue(!QKRenderEditTask.nGLContextMakeCurrent(-5), "negative context");
            Check.isTrue(!QKRenderEditTask.nGLContextDoneUse(-5), "negative context done");
            Check.equal(0.0f, QKRenderEditTask.nGetProgress(task), "progress before an export");
            Check.equal(0, QKRenderEditTask.nGetError(task), "error before an export");
            Check.equal(-1, QKRenderEditTask.nDeleteRenderTask(task), "delete");
            Check.equal(-1, QKRenderEditTask.nDeleteRenderTask(task), "second delete");
            Check.equal(-1, QKRenderEditTask.nSaveVideo(task), "released task");
            Check.equal(-1, QKRenderEditTask.nSaveVideoInProcess(task, new RecordingUpdater()), "released task");
            Check.equal(-1, QKRenderEditTask.nGetError(task), "released task error");
            // A task whose edit was released does not export.
            long orphan = newTask(edit, nextOutput());
            QKEditManager.nDestroy(edit);
            edit = 0;
            Check.equal(-1, QKRenderEditTask.nSaveVideo(orphan), "edit released");
            QKRenderEditTask.nDeleteRenderTask(orphan);
        } finally {
            if (edit != 0) QKEditManager.nDestroy(edit);
        }
    }
}
