import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKRenderTrack;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.example.ExportExample;
import com.morvane.qkedit.task.QKRenderEditTask;

/**
 * The edit of bench/edit-vs-melt.sh, built through the Java natives and
 * exported in process or in a child: clip A 0-5.5 s, clip B 4.5-10 s with a
 * 1 s cross-fade, a white title over the whole edit in the upper half, a
 * tone in a group of its own; 25 fps.
 *
 * java -Dorvanta.library=libOrvantaCore.so -cp qkedit.jar:export_example.jar:. EditVsMelt \
 *     process|child output.mp4 width height clipA clipB tone crossFadePackage
 */
public final class EditVsMelt {
    private static final int EDIT = 1;
    private static final int FPS = 25;
    private static final double CLIP = 5.5;
    private static final double FADE = 1.0;
    private static final double LENGTH = 2 * CLIP - FADE;
    private static final String FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    private EditVsMelt() {}

    private static void check(boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what + " failed");
    }

    private static String newGroup(long edit) {
        return QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(edit));
    }

    public static void main(String[] args) {
        if (args.length != 8) {
            System.err.println("usage: EditVsMelt process|child output width height clipA clipB tone crossFade");
            System.exit(2);
        }
        boolean child = args[0].equals("child");
        String output = args[1];
        int width = Integer.parseInt(args[2]);
        int height = Integer.parseInt(args[3]);

        long options = QKEditOptions.nCreateEditOptions(width, height, FPS, 100, FONT, false, 300);
        long edit = QKEditManager.nCreateEditManager(options);
        String clips = newGroup(edit);
        String a = ExportExample.trackId(edit, QKEditManager.nCreateMediaTrack(edit, args[4]));
        String b = ExportExample.trackId(edit, QKEditManager.nCreateMediaTrack(edit, args[5]));
        check(QKTrackGroup.nAddTrack(edit, EDIT, clips, a, 0.0), "clip A");
        check(QKTrackGroup.nAddTrack(edit, EDIT, clips, b, 0.0), "clip B");
        check(QKRenderTrack.nSetTransition(edit, EDIT, a, args[7], FADE), "cross-fade");
        QKTrackGroup.nArrangeTracks(edit, EDIT, clips, true);

        String title = ExportExample.trackId(edit, QKEditManager.nCreateTextTrack(edit, LENGTH));
        QKTrack.nSetContent(edit, EDIT, title, "Orvanta Core");
        QKTrack.nSetFontSize(edit, EDIT, title, height / 10.0f);
        QKTrack.nSetFillColorByHexString(edit, EDIT, title, "#FFFFFFFF");
        QKTrack.nSetPosition(edit, EDIT, title, new float[] {width / 2.0f, height / 4.0f});
        check(QKTrackGroup.nAddTrack(edit, EDIT, newGroup(edit), title, 0.0), "title");

        String tone = ExportExample.trackId(edit, QKEditManager.nCreateAudioTrack(edit, args[6], LENGTH));
        check(QKTrackGroup.nAddTrack(edit, EDIT, newGroup(edit), tone, 0.0), "tone");
        QKEditManager.nSetDuration(edit, LENGTH);

        long context = QKRenderEditTask.nCreateGLContext(width, height);
        check(context != 0 && QKRenderEditTask.nGLContextMakeCurrent(context), "GL context");
        long task = QKRenderEditTask.nCreateRenderTask(edit, output);
        QKRenderEditTask.nSetGLContext(task, context);
        long start = System.nanoTime();
        int result = child ? QKRenderEditTask.nSaveVideoInProcess(task, new ExportExample.Updater())
                           : QKRenderEditTask.nSaveVideo(task);
        double elapsed = (System.nanoTime() - start) / 1e9;
        long frames = Math.round(LENGTH * FPS);
        System.out.printf("export %s: result %d, %d frames in %.3f s = %.1f fps%n", args[0], result, frames,
                elapsed, frames / elapsed);
        QKRenderEditTask.nDeleteRenderTask(task);
        QKEditManager.nDestroy(edit);
        QKRenderEditTask.nGLContextDoneUse(context);
        QKEditOptions.nDeleteEditOptions(options);
        System.exit(result == 0 ? 0 : 1);
    }
}
