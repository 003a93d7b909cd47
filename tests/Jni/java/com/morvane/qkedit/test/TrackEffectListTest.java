package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEffect;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKTrack;
import com.morvane.qkedit.QKTrackGroup;
import com.morvane.qkedit.task.QKRenderEditTask;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.BiConsumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** The five effect lists of a visual track, with the example packages and an exported filter. */
public class TrackEffectListTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;
    private static final int COLOR_ADJUSTMENT = 0;

    private interface Add {
        long add(long edit, String track, int index);
    }

    private interface AddByCopy {
        long add(long edit, int kind, String track, long effect, int index);
    }

    private interface Remove {
        boolean remove(long edit, int kind, String track, String effectId);
    }

    private interface Get {
        long get(long edit, int kind, String track, String effectId);
    }

    private interface Lister {
        long[] list(long edit, int kind, String track);
    }

    private interface Count {
        int count(long edit, int kind, String track);
    }

    /** The six natives of one effect kind. */
    private static final class Family {
        final String name;
        final Add add;
        final Add addInvalid;
        final AddByCopy addByCopy;
        final Remove remove;
        final Get get;
        final Lister list;
        final Count count;
        final boolean onText;

        Family(String name, Add add, Add addInvalid, AddByCopy addByCopy, Remove remove, Get get, Lister list,
                Count count, boolean onText) {
            this.name = name;
            this.add = add;
            this.addInvalid = addInvalid;
            this.addByCopy = addByCopy;
            this.remove = remove;
            this.get = get;
            this.list = list;
            this.count = count;
            this.onText = onText;
        }

        long[] list(long edit, String track) {
            return list.list(edit, EDIT, track);
        }

        int count(long edit, String track) {
            return count.count(edit, EDIT, track);
        }
    }

    private static final Pattern EFFECT_ID = Pattern.compile("\"uuid\":\"(effect_[^\"]+)\"");

    private final Fixtures mFixtures;
    private final Path mPackages;
    private final Path mBlue;
    private final long mOptions;
    private final long mContext;
    private final List<Family> mFamilies = new ArrayList<>();

    public TrackEffectListTest() throws Exception {
        mFixtures = new Fixtures();
        String examples = System.getenv("ORVANTA_EXAMPLES");
        Check.isTrue(examples != null, "ORVANTA_EXAMPLES names the example packages");
        mPackages = Paths.get(examples);
        mBlue = mFixtures.path("blue.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=" + SIZE + "x" + SIZE + ":rate=1", "-frames:v", "1",
                mBlue.toString());
        mOptions = QKEditOptions.nCreateEditOptions(SIZE, SIZE, FPS, 100, null, false, 300);
        mContext = QKRenderEditTask.nCreateGLContext(SIZE, SIZE);
        Check.isTrue(mContext != 0 && QKRenderEditTask.nGLContextMakeCurrent(mContext), "GL context current");

        String filter = pack("warm_filter");
        String animation = pack("zoom_frame");
        String video = pack("tilted_card");
        String trackAnimation = pack("slide-in");
        String missing = mFixtures.path("no-such-package").toString();
        mFamilies.add(new Family("filter",
                (e, t, i) -> QKTrack.nAddFilter(e, EDIT, t, filter, 1.0, i),
                (e, t, i) -> QKTrack.nAddFilter(e, EDIT, t, missing, 1.0, i),
                QKTrack::nAddFilterByCopy, QKTrack::nRemoveFilter, QKTrack::nGetFilter, QKTrack::nGetFilters,
                QKTrack::nNumFilters, false));
        mFamilies.add(new Family("animation",
                (e, t, i) -> QKTrack.nAddAnimation(e, EDIT, t, animation, 1.0, i),
                (e, t, i) -> QKTrack.nAddAnimation(e, EDIT, t, missing, 1.0, i),
                QKTrack::nAddAnimationByCopy, QKTrack::nRemoveAnimation, QKTrack::nGetAnimation,
                QKTrack::nGetAnimations, QKTrack::nNumAnimations, true));
        mFamilies.add(new Family("video effect",
                (e, t, i) -> QKTrack.nAddVideoEffect(e, EDIT, t, video, 1.0, i),
                (e, t, i) -> QKTrack.nAddVideoEffect(e, EDIT, t, missing, 1.0, i),
                QKTrack::nAddVideoEffectByCopy, QKTrack::nRemoveVideoEffect, QKTrack::nGetVideoEffect,
                QKTrack::nGetVideoEffects, QKTrack::nNumVideoEffects, false));
        // No package: an unknown generic effect type stands for the invalid one.
        mFamilies.add(new Family("generic effect",
                (e, t, i) -> QKTrack.nAddGenericEffect(e, EDIT, t, COLOR_ADJUSTMENT, 1.0, i),
                (e, t, i) -> QKTrack.nAddGenericEffect(e, EDIT, t, 99, 1.0, i),
                QKTrack::nAddGenericEffectByCopy, QKTrack::nRemoveGenericEffect, QKTrack::nGetGenericEffect,
                QKTrack::nGetGenericEffects, QKTrack::nNumGenericEffects, false));
        mFamilies.add(new Family("track animation",
                (e, t, i) -> QKTrack.nAddTrackAnimation(e, EDIT, t, trackAnimation, 1.0, i),
                (e, t, i) -> QKTrack.nAddTrackAnimation(e, EDIT, t, missing, 1.0, i),
                QKTrack::nAddTrackAnimationByCopy, QKTrack::nRemoveTrackAnimation, QKTrack::nGetTrackAnimation,
                QKTrack::nGetTrackAnimations, QKTrack::nNumTrackAnimations, true));
    }

    @Override
    public void close() throws java.io.IOException {
        QKRenderEditTask.nGLContextDoneUse(mContext);
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }

    private String pack(String name) {
        Path folder = mPackages.resolve(name);
        Check.isTrue(Files.isRegularFile(folder.resolve("config.json")), "example package " + folder);
        return folder.toString();
    }

    /** An edit with one image track; the body gets the edit and the track id. */
    private void withImageTrack(BiConsumer<Long, String> body) {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long track = QKEditManager.nCreateMediaTrack(edit, mBlue.toString());
            Check.isTrue(track != 0, "image track");
            body.accept(edit, Documents.trackId(edit, track));
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    /** The id of the effect behind the handle, found among the effect ids of the edit's document. */
    private static String effectId(Family f, long edit, String track, long effect) {
        Matcher m = EFFECT_ID.matcher(QKEditManager.nToJson(edit));
        while (m.find()) {
            if (f.get.get(edit, EDIT, track, m.group(1)) == effect) return m.group(1);
        }
        throw new AssertionError(f.name + ": no id in the document gives back handle " + effect);
    }

    public void testAddGetListCountAndRemove() {
        for (Family f : mFamilies) {
            withImageTrack((edit, track) -> {
                Check.equal(null, f.list(edit, track), f.name + ": an empty list is null");
                Check.equal(0, f.count(edit, track), f.name + ": none yet");
                long effect = f.add.add(edit, track, -1);
                Check.isTrue(effect != 0, f.name + ": added");
                Check.equal(new long[] {effect}, f.list(edit, track), f.name + ": listed");
                Check.equal(1, f.count(edit, track), f.name + ": count");
                String id = effectId(f, edit, track, effect);
                Check.equal(0L, f.get.get(edit, EDIT, track, "effect_none"), f.name + ": unknown id");
                Check.equal(0L, f.get.get(edit, EDIT, track, null), f.name + ": null id");
                Check.isTrue(!f.remove.remove(edit, EDIT, track, null), f.name + ": null id removes nothing");
                Check.isTrue(f.remove.remove(edit, EDIT, track, id), f.name + ": removed");
                Check.isTrue(!f.remove.remove(edit, EDIT, track, id), f.name + ": removed once");
                Check.equal(0L, f.get.get(edit, EDIT, track, id), f.name + ": gone");
                Check.equal(0, f.count(edit, track), f.name + ": count after removal");
                Check.equal(null, f.list(edit, track), f.name + ": empty again");
            });
        }
    }

    public void testIndexesOrderTheList() {
        for (Family f : mFamilies) {
            withImageTrack((edit, track) -> {
                long a = f.add.add(edit, track, -1);
                long b = f.add.add(edit, track, 0);
                Check.equal(new long[] {b, a}, f.list(edit, track), f.name + ": 0 inserts first");
                long c = f.add.add(edit, track, 1);
                Check.equal(new long[] {b, c, a}, f.list(edit, track), f.name + ": 1 inserts second");
                long d = f.add.add(edit, track, -1);
                Check.equal(new long[] {b, c, a, d}, f.list(edit, track), f.name + ": -1 appends");
                long e = f.add.add(edit, track, f.count(edit, track));
                Check.equal(new long[] {b, c, a, d, e}, f.list(edit, track), f.name + ": the count appends");
                Check.equal(5, f.count(edit, track), f.name + ": five");
                Check.equal(5L, Arrays.stream(f.list(edit, track)).distinct().count(), f.name + ": distinct handles");
            });
        }
    }

    public void testAddByCopyOnlyTakesItsOwnKind() {
        withImageTrack((edit, track) -> {
            long[] effects = new long[mFamilies.size()];
            for (int i = 0; i < effects.length; i++) {
                effects[i] = mFamilies.get(i).add.add(edit, track, -1);
                Check.isTrue(effects[i] != 0, mFamilies.get(i).name + ": added");
            }
            long trackHandle = QKEditManager.nTrack(edit, track);
            for (int i = 0; i < effects.length; i++) {
                Family f = mFamilies.get(i);
                for (int j = 0; j < effects.length; j++) {
                    if (j == i) continue;
                    Check.equal(0L, f.addByCopy.add(edit, EDIT, track, effects[j], -1),
                            f.name + ": copy of a " + mFamilies.get(j).name);
                }
                Check.equal(0L, f.addByCopy.add(edit, EDIT, track, 0, -1), f.name + ": zero handle");
                Check.equal(0L, f.addByCopy.add(edit, EDIT, track, trackHandle, -1), f.name + ": a track handle");
                Check.equal(1, f.count(edit, track), f.name + ": nothing added");
                long copy = f.addByCopy.add(edit, EDIT, track, effects[i], 0);
                Check.isTrue(copy != 0 && copy != effects[i], f.name + ": a new copy");
                Check.equal(new long[] {copy, effects[i]}, f.list(edit, track), f.name + ": copy placed first");
            }
        });
    }

    public void testInvalidPackageGivesZero() {
        for (Family f : mFamilies) {
            withImageTrack((edit, track) -> {
                Check.equal(0L, f.addInvalid.add(edit, track, -1), f.name + ": invalid package");
                Check.equal(0, f.count(edit, track), f.name + ": nothing added");
            });
        }
        withImageTrack((edit, track) -> {
            Check.equal(0L, QKTrack.nAddFilter(edit, EDIT, track, null, 1.0, -1), "null path");
            // A package of another kind.
            Check.equal(0L, QKTrack.nAddAnimation(edit, EDIT, track, pack("warm_filter"), 1.0, -1),
                    "a filter package as an animation");
            Check.equal(0L, QKTrack.nAddTrackAnimation(edit, EDIT, track, pack("tilted_card"), 1.0, -1),
                    "a video effect package as a track animation");
            Check.equal(0, QKTrack.nNumAnimations(edit, EDIT, track) + QKTrack.nNumTrackAnimations(edit, EDIT, track),
                    "nothing added");
        });
    }

    public void testEveryGenericEffectTypeIsAdded() {
        withImageTrack((edit, track) -> {
            // Colour adjustment, chroma key, Gaussian blur, face beauty, multiple colour key, track matte, fast blur.
            List<Long> added = new ArrayList<>();
            for (int type = 0; type <= 6; type++) {
                long effect = QKTrack.nAddGenericEffect(edit, EDIT, track, type, 1.0, -1);
                Check.isTrue(effect != 0, "generic effect type " + type);
                added.add(effect);
            }
            for (int type : new int[] {-1, 7, Integer.MAX_VALUE}) {
                Check.equal(0L, QKTrack.nAddGenericEffect(edit, EDIT, track, type, 1.0, -1), "unknown type " + type);
            }
            Check.equal(added.stream().mapToLong(Long::longValue).toArray(),
                    QKTrack.nGetGenericEffects(edit, EDIT, track), "in order of adding");
        });
    }

    public void testTextTrackRefusesFiltersVideoAndGenericEffects() {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long image = QKEditManager.nCreateMediaTrack(edit, mBlue.toString());
            String imageId = Documents.trackId(edit, image);
            long text = QKEditManager.nCreateTextTrack(edit, 1.0);
            Check.isTrue(text != 0, "text track");
            String textId = Documents.trackId(edit, text);
            for (Family f : mFamilies) {
                long onImage = f.add.add(edit, imageId, -1);
                Check.isTrue(onImage != 0, f.name + ": on the image");
                long added = f.add.add(edit, textId, -1);
                long copied = f.addByCopy.add(edit, EDIT, textId, onImage, -1);
                if (f.onText) {
                    Check.isTrue(added != 0 && copied != 0, f.name + ": allowed on a text track");
                    Check.equal(new long[] {added, copied}, f.list(edit, textId), f.name + ": on the text track");
                } else {
                    Check.equal(0L, added, f.name + ": refused on a text track");
                    Check.equal(0L, copied, f.name + ": copy refused on a text track");
                    Check.equal(0, f.count(edit, textId), f.name + ": none on the text track");
                    Check.equal(null, f.list(edit, textId), f.name + ": list of the text track");
                }
            }
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testWrongOwnerOrTrackGivesDefaults() throws Exception {
        withImageTrack((edit, track) -> {
            for (Family f : mFamilies) {
                long effect = f.add.add(edit, track, -1);
                String id = effectId(f, edit, track, effect);
                for (int kind : new int[] {0, 3}) {
                    Check.equal(0L, f.get.get(edit, kind, track, id), f.name + ": owner kind " + kind);
                    Check.equal(null, f.list.list(edit, kind, track), f.name + ": list, owner kind " + kind);
                    Check.equal(0, f.count.count(edit, kind, track), f.name + ": count, owner kind " + kind);
                    Check.isTrue(!f.remove.remove(edit, kind, track, id), f.name + ": remove, owner kind " + kind);
                    Check.equal(0L, f.addByCopy.add(edit, kind, track, effect, -1), f.name + ": copy, kind " + kind);
                }
                Check.equal(0L, f.get.get(edit, EDIT, null, id), f.name + ": null track id");
                Check.equal(0L, f.get.get(edit, EDIT, "no-such-track", id), f.name + ": unknown track");
                Check.equal(0L, f.add.add(0, track, -1), f.name + ": no edit");
                Check.equal(1, f.count(edit, track), f.name + ": still one");
            }
        });
        Path tone = mFixtures.wav("tone.wav", 44100, 2, 0.5);
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long audio = QKEditManager.nCreateAudioTrack(edit, tone.toString(), 0.5);
            Check.isTrue(audio != 0, "audio track");
            String audioId = Documents.trackId(edit, audio);
            for (Family f : mFamilies) {
                Check.equal(0L, f.add.add(edit, audioId, -1), f.name + ": not on an audio track");
                Check.equal(0, f.count(edit, audioId), f.name + ": audio count");
            }
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    /** A filter package of one full-size solid of the colour ("#AARRGGBB"). */
    private Path solidFilterPackage(String name, String colour) throws java.io.IOException {
        Path folder = mFixtures.path(name);
        Files.createDirectories(folder);
        String config = "{\"mod_type\":2,\"uuid\":\"pkg-" + name + "\",\"type\":1,\"fps\":25,\"main\":\"main\","
                + "\"assets\":[{\"type\":4,\"key\":\"solid\",\"name\":\"" + colour + "\",\"size\":[" + SIZE + ","
                + SIZE + "]}],"
                + "\"comps\":[{\"name\":\"main\",\"fps\":25,\"size\":[" + SIZE + "," + SIZE + "],\"duration\":50,"
                + "\"layers\":[{\"type\":1,\"uuid\":\"fill\",\"source\":\"solid\",\"range\":[0,50]}]}]}";
        Files.writeString(folder.resolve("config.json"), config);
        return folder;
    }

    /** The mean R, G and B of one decoded frame. */
    private double[] meanColour(Path video, int frame) throws Exception {
        Path raw = mFixtures.path("frame" + frame + ".rgb");
        Fixtures.ffmpeg("-i", video.toString(), "-vf", "select=eq(n\\," + frame + ")", "-frames:v", "1",
                "-pix_fmt", "rgb24", "-f", "rawvideo", raw.toString());
        byte[] b = Files.readAllBytes(raw);
        Check.equal(SIZE * SIZE * 3, b.length, "frame size");
        double[] mean = new double[3];
        for (int i = 0; i < b.length; i++) mean[i % 3] += b[i] & 0xff;
        for (int c = 0; c < 3; c++) mean[c] /= SIZE * SIZE;
        return mean;
    }

    /**
     * Exports one second of the blue picture under a solid red filter added by nAddFilter; setup gets
     * the edit and the filter's handle. Frame 15 must show red over blue at the alpha, within 4/255.
     */
    private void checkRedFilterOverBlue(String name, double alpha, BiConsumer<Long, Long> setup) throws Exception {
        String red = solidFilterPackage("red", "#FFFF0000").toString();
        long edit = QKEditManager.nCreateEditManager(mOptions);
        Path output = mFixtures.path(name + ".mp4");
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String id = Documents.trackId(edit, QKEditManager.nCreateMediaTrack(edit, mBlue.toString()));
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped");
            long filter = QKTrack.nAddFilter(edit, EDIT, id, red, 1.0, -1);
            Check.isTrue(filter != 0, "filter added");
            setup.accept(edit, filter);
            QKEditManager.nSetDuration(edit, 1.0);
            long task = QKRenderEditTask.nCreateRenderTask(edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export");
            QKRenderEditTask.nDeleteRenderTask(task);
        } finally {
            QKEditManager.nDestroy(edit);
        }
        double[] got = meanColour(output, 15);
        double[] want = {255 * alpha, 0, 255 * (1 - alpha)};
        for (int c = 0; c < 3; c++) {
            Check.near(want[c], got[c], 4, name + ": channel " + "RGB".charAt(c) + " at alpha " + alpha);
        }
    }

    public void testExportedRedFilterOverBlue() throws Exception {
        checkRedFilterOverBlue("red-default", 1.0, (edit, filter) -> { });
        checkRedFilterOverBlue("red-half", 0.5, (edit, filter) -> QKEffect.nFilterSetAlpha(filter, 0.5f));
    }
}
