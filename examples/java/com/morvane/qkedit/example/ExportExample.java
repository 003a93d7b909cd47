package com.morvane.qkedit.example;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A Java host that exports an edit: each clip in a group of its own, the
 * sound file in another, exported in a child process (or in process). Before
 * an export in a child it previews the edit's first frame in this process,
 * as an application does.
 *
 * java -Djava.library.path=<folder of libOrvantaCore.so> -cp qkedit.jar:export_example.jar \
 *     com.morvane.qkedit.example.ExportExample child|process output.mp4 seconds width height sound clip...
 */
public final class ExportExample {
    private static final int EDIT = 1;

    private ExportExample() {}

    /** Prints the progress of an export in a child. */
    public static final class Updater {
        private int mLastPercent = -1;

        public void renderStarted() {
            System.out.println("export started");
        }

        public void renderUpdate(float progress) {
            int percent = (int) (progress * 100);
            if (percent / 10 != mLastPercent / 10) System.out.println("progress " + percent + "%");
            mLastPercent = percent;
        }

        public void renderEnd(int code) {
            System.out.println("export ended: " + code);
        }

        public void renderCanceled() {
            System.out.println("export cancelled");
        }
    }

    /** The id of the track behind the handle, read from the edit document. */
    public static String trackId(long edit, long track) {
        Matcher m = Pattern.compile("\"id\":\"([A-Za-z0-9_-]+)\"").matcher(QKEditManager.nToJson(edit));
        while (m.find()) {
            if (QKEditManager.nTrack(edit, m.group(1)) == track) return m.group(1);
        }
        throw new IllegalStateException("track without id");
    }

    private static void group(long edit, long track) {
        long group = QKEditManager.nAddNewGroup(edit);
        if (track == 0 || !QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), trackId(edit, track), 0)) {
            throw new IllegalStateException("a track could not be placed");
        }
    }

    /** Draws the first frame of the edit here, into a file that is then removed. */
    private static void preview(long edit, long context, String path, double seconds) {
        QKEditManager.nSetDuration(edit, 1.0 / 30);
        long task = QKRenderEditTask.nCreateRenderTask(edit, path);
        QKRenderEditTask.nSetGLContext(task, context);
        int result = QKRenderEditTask.nSaveVideo(task);
        QKRenderEditTask.nDeleteRenderTask(task);
        new java.io.File(path).delete();
        QKEditManager.nSetDuration(edit, seconds);
        System.out.println("preview drawn: " + result);
    }

    public static void main(String[] args) {
        if (args.length < 7) {
            System.err.println("usage: ExportExample child|process output seconds width height sound clip...");
            System.exit(2);
        }
        boolean child = args[0].equals("child");
        String output = args[1];
        double seconds = Double.parseDouble(args[2]);
        int width = Integer.parseInt(args[3]);
        int height = Integer.parseInt(args[4]);
        List<String> clips = new ArrayList<>();
        for (int i = 6; i < args.length; i++) clips.add(args[i]);

        long options = QKEditOptions.nCreateEditOptions(width, height, 30, 100, null, false, 300);
        long edit = QKEditManager.nCreateEditManager(options);
        for (String clip : clips) group(edit, QKEditManager.nCreateMediaTrack(edit, clip));
        group(edit, QKEditManager.nCreateAudioTrack(edit, args[5], seconds));
        QKEditManager.nSetDuration(edit, seconds);

        // Export from the thread that draws the edit.
        long context = QKRenderEditTask.nCreateGLContext(width, height);
        QKRenderEditTask.nGLContextMakeCurrent(context);
        if (child) preview(edit, context, output + ".preview.mp4", seconds);
        long task = QKRenderEditTask.nCreateRenderTask(edit, output);
        QKRenderEditTask.nSetGLContext(task, context);
        long start = System.nanoTime();
        int result = child ? QKRenderEditTask.nSaveVideoInProcess(task, new Updater())
                           : QKRenderEditTask.nSaveVideo(task);
        double elapsed = (System.nanoTime() - start) / 1e9;
        long frames = Math.max(1, Math.round(seconds * 30));
        System.out.printf("export %s: result %d, %d frames in %.3f s = %.1f fps%n", child ? "child" : "process",
                result, frames, elapsed, frames / elapsed);
        QKRenderEditTask.nDeleteRenderTask(task);
        QKEditManager.nDestroy(edit);
        QKRenderEditTask.nGLContextDoneUse(context);
        QKEditOptions.nDeleteEditOptions(options);
        System.exit(result == 0 ? 0 : 1);
    }
}
