package com.morvane.qkedit.test;

import com.morvane.qkedit.QKAudio;
import com.morvane.qkedit.QKAudioManager;
import com.morvane.qkedit.QKAudioTrack;
import com.morvane.qkedit.QKComposite;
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
import java.util.TreeMap;
import java.util.function.BiConsumer;

/** The edit's mixer, audio tracks and clips' sound from Java; exports decoded by ffmpeg. */
public class AudioTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int SIZE = 64;
    private static final int FPS = 30;
    private static final int RATE = 44100;

    private final Fixtures mFixtures;
    private final Path mTone;
    private final Path mImage;
    private final Path mClip;
    private final Path mSilentClip;
    private final long mOptions;
    private final long mContext;

    public AudioTest() throws Exception {
        mFixtures = new Fixtures();
        mTone = mFixtures.wav("tone.wav", RATE, 2, 1.0);
        mImage = mFixtures.path("white.png");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "color=c=white:size=" + SIZE + "x" + SIZE + ":rate=1", "-frames:v", "1",
                mImage.toString());
        mClip = mFixtures.path("clip.mp4");
        Fixtures.ffmpeg("-f", "lavfi", "-i", "testsrc=size=" + SIZE + "x" + SIZE + ":rate=" + FPS + ":duration=1",
                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + RATE + ":duration=1", "-ac", "2",
                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", mClip.toString());
        mSilentClip = mFixtures.mp4("silent.mp4", SIZE, SIZE, 1.0, FPS);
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

    /** Ids of the tracks of one edit: the tone, a clip with sound, a picture, a clip without sound. */
    private static final class Edit {
        long edit;
        long toneTrack;
        String tone;
        String clip;
        String image;
        String silent;
    }

    /** Puts the track into a group of its own from 0 s; returns its id. */
    private static String grouped(long edit, long track) {
        Check.isTrue(track != 0, "track made");
        String id = Documents.trackId(edit, track);
        long group = QKEditManager.nAddNewGroup(edit);
        Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(group), id, 0.0), "grouped " + id);
        return id;
    }

    private Edit newEdit(boolean withTone, boolean withClip) {
        Edit e = new Edit();
        e.edit = QKEditManager.nCreateEditManager(mOptions);
        Check.isTrue(e.edit != 0, "edit made");
        e.image = grouped(e.edit, QKEditManager.nCreateMediaTrack(e.edit, mImage.toString()));
        if (withTone) {
            e.toneTrack = QKEditManager.nCreateAudioTrack(e.edit, mTone.toString(), 1.0);
            e.tone = grouped(e.edit, e.toneTrack);
        }
        if (withClip) {
            e.clip = grouped(e.edit, QKEditManager.nCreateMediaTrack(e.edit, mClip.toString()));
            e.silent = grouped(e.edit, QKEditManager.nCreateMediaTrack(e.edit, mSilentClip.toString()));
        }
        QKEditManager.nSetDuration(e.edit, 1.0);
        return e;
    }

    /** A one-second export of the edit, set up by the caller. */
    private Path export(String name, boolean withTone, boolean withClip, BiConsumer<Long, Edit> setup)
            throws Exception {
        Edit e = newEdit(withTone, withClip);
        try {
            setup.accept(e.edit, e);
            Path output = mFixtures.path(name + ".mp4");
            long task = QKRenderEditTask.nCreateRenderTask(e.edit, output.toString());
            QKRenderEditTask.nSetGLContext(task, mContext);
            Check.equal(0, QKRenderEditTask.nSaveVideo(task), "export " + name);
            QKRenderEditTask.nDeleteRenderTask(task);
            return output;
        } finally {
            QKEditManager.nDestroy(e.edit);
        }
    }

    /** ffmpeg's volumedetect mean volume of the export's sound, in dB. */
    private static double meanVolume(Path video) throws Exception {
        Fixtures.Result r = Fixtures.run(Arrays.asList("ffmpeg", "-nostdin", "-i", video.toString(), "-vn",
                "-af", "volumedetect", "-f", "null", "-"), null);
        Check.equal(0, r.status, "volumedetect: " + r.output);
        int at = r.output.indexOf("mean_volume:");
        Check.isTrue(at >= 0, "mean volume printed: " + r.output);
        return Double.parseDouble(r.output.substring(at + 12).trim().split("\\s")[0]);
    }

    /** The export's sound as mono floats at 44100 per second. */
    private float[] samples(Path video) throws Exception {
        Path raw = mFixtures.path(video.getFileName() + ".f32");
        Fixtures.ffmpeg("-i", video.toString(), "-vn", "-ac", "1", "-ar", Integer.toString(RATE), "-f", "f32le",
                raw.toString());
        ByteBuffer b = ByteBuffer.wrap(Files.readAllBytes(raw)).order(ByteOrder.LITTLE_ENDIAN);
        float[] out = new float[b.limit() / 4];
        for (int i = 0; i < out.length; i++) out[i] = b.getFloat(i * 4);
        return out;
    }

    private static double rms(float[] s, double from, double to) {
        int first = (int) (from * RATE);
        int last = Math.min((int) (to * RATE), s.length);
        double sum = 0;
        for (int i = first; i < last; i++) sum += s[i] * s[i];
        return last > first ? Math.sqrt(sum / (last - first)) : 0;
    }

    public void testGettersGiveDefaultsForMissingAndOtherKinds() {
        Edit e = newEdit(true, true);
        try {
            // The clip's and the track's own values are not the defaults.
            Check.equal(1.0f, QKAudioTrack.nVolume(e.edit, EDIT, e.tone), "track volume");
            Check.equal(1.0f, QKAudio.nVolume(e.edit, EDIT, e.clip), "clip volume");
            List<Object[]> owners = new ArrayList<>();
            owners.add(new Object[] {0L, EDIT, e.tone});
            owners.add(new Object[] {e.edit, EDIT, null});
            owners.add(new Object[] {e.edit, 0, e.tone});
            owners.add(new Object[] {e.edit, 3, e.tone});
            owners.add(new Object[] {e.edit, EDIT, "no-such-id"});
            for (String other : Arrays.asList(e.image, e.clip, e.silent)) owners.add(new Object[] {e.edit, EDIT, other});
            for (Object[] o : owners) {
                long owner = (Long) o[0];
                int kind = (Integer) o[1];
                String id = (String) o[2];
                String what = "audio track " + Arrays.toString(o);
                Check.equal(0.0, QKAudioTrack.nFadeInDuration(owner, kind, id), what);
                Check.equal(0.0, QKAudioTrack.nFadeOutDuration(owner, kind, id), what);
                Check.equal(0.0f, QKAudioTrack.nVolume(owner, kind, id), what);
                Check.equal(0.0f, QKAudioTrack.nPitch(owner, kind, id), what);
                Check.equal(0.0f, QKAudioTrack.nSpeed(owner, kind, id), what);
            }
            owners.clear();
            owners.add(new Object[] {0L, EDIT, e.clip});
            owners.add(new Object[] {e.edit, EDIT, null});
            owners.add(new Object[] {e.edit, 0, e.clip});
            owners.add(new Object[] {e.edit, -1, e.clip});
            owners.add(new Object[] {e.edit, EDIT, "no-such-id"});
            // The tone is another kind; the picture and the silent clip have no sound.
            for (String other : Arrays.asList(e.tone, e.image, e.silent)) owners.add(new Object[] {e.edit, EDIT, other});
            for (Object[] o : owners) {
                long owner = (Long) o[0];
                int kind = (Integer) o[1];
                String id = (String) o[2];
                String what = "clip sound " + Arrays.toString(o);
                Check.equal(0.0, QKAudio.nFadeInDuration(owner, kind, id), what);
                Check.equal(0.0, QKAudio.nFadeOutDuration(owner, kind, id), what);
                Check.equal(0.0f, QKAudio.nVolume(owner, kind, id), what);
                Check.equal(0.0f, QKAudio.nPitch(owner, kind, id), what);
            }
            long manager = QKEditManager.nAudioManager(e.edit);
            for (long handle : new long[] {0L, e.edit, e.toneTrack, manager + 8}) {
                String what = "manager " + handle;
                Check.equal(0.0, QKAudioManager.nDuration(handle), what);
                Check.equal(0.0, QKAudioManager.nMaxTrackOutPoint(handle), what);
                Check.equal(0.0, QKAudioManager.nCurrentTime(handle), what);
                Check.equal(0L, QKAudioManager.nCurrentSamplePosition(handle), what);
                Check.equal(0L, QKAudioManager.nRemainSamples(handle), what);
                Check.equal(0.0, QKAudioManager.nOutputSampleRate(handle), what);
                Check.equal(0, QKAudioManager.nOutputChannelCount(handle), what);
                Check.equal(null, QKAudioManager.nTracks(handle), what);
                QKAudioManager.nSeek(handle, 0.5);
                QKAudioManager.nSetDuration(handle, 0.25);
                QKAudioManager.nStop(handle);
            }
            Check.equal(0.0, QKAudioManager.nCurrentTime(manager), "a foreign handle did not seek");
        } finally {
            QKEditManager.nDestroy(e.edit);
        }
    }

    public void testSettersReachTheirOwnKindOnly() {
        Edit e = newEdit(true, true);
        try {
            String before = QKEditManager.nToJson(e.edit);
            // Each kind's setters on the other kind, on sound-less clips and on missing tracks.
            for (String id : Arrays.asList(e.clip, e.image, e.silent, null, "no-such-id")) {
                QKAudioTrack.nSetFadeInDuration(e.edit, EDIT, id, 0.3);
                QKAudioTrack.nSetFadeOutDuration(e.edit, EDIT, id, 0.3);
                QKAudioTrack.nSetVolume(e.edit, EDIT, id, 0.5f);
                QKAudioTrack.nSetPitch(e.edit, EDIT, id, 1.5f);
                QKAudioTrack.nSetSpeed(e.edit, EDIT, id, 2.0f);
            }
            for (String id : Arrays.asList(e.tone, e.image, e.silent, null, "no-such-id")) {
                QKAudio.nSetFadeInDuration(e.edit, EDIT, id, 0.3);
                QKAudio.nSetFadeOutDuration(e.edit, EDIT, id, 0.3);
                QKAudio.nSetVolume(e.edit, EDIT, id, 0.5f);
                QKAudio.nSetPitch(e.edit, EDIT, id, 1.5f);
            }
            QKAudioTrack.nSetVolume(0L, EDIT, e.tone, 0.5f);
            QKAudio.nSetVolume(e.edit, 0, e.clip, 0.5f);
            Check.equal(before, QKEditManager.nToJson(e.edit), "edit unchanged");
            Check.equal(1.0f, QKAudioTrack.nVolume(e.edit, EDIT, e.tone), "track volume kept");
            Check.equal(1.0f, QKAudio.nVolume(e.edit, EDIT, e.clip), "clip volume kept");

            QKAudioTrack.nSetFadeInDuration(e.edit, EDIT, e.tone, 0.25);
            QKAudioTrack.nSetFadeOutDuration(e.edit, EDIT, e.tone, 0.125);
            QKAudioTrack.nSetVolume(e.edit, EDIT, e.tone, 0.5f);
            QKAudioTrack.nSetPitch(e.edit, EDIT, e.tone, 1.25f);
            QKAudioTrack.nSetSpeed(e.edit, EDIT, e.tone, 2.0f);
            Check.equal(0.25, QKAudioTrack.nFadeInDuration(e.edit, EDIT, e.tone), "track fade in");
            Check.equal(0.125, QKAudioTrack.nFadeOutDuration(e.edit, EDIT, e.tone), "track fade out");
            Check.equal(0.5f, QKAudioTrack.nVolume(e.edit, EDIT, e.tone), "track volume");
            Check.equal(1.25f, QKAudioTrack.nPitch(e.edit, EDIT, e.tone), "track pitch");
            Check.equal(2.0f, QKAudioTrack.nSpeed(e.edit, EDIT, e.tone), "track speed");

            QKAudio.nSetFadeInDuration(e.edit, EDIT, e.clip, 0.375);
            QKAudio.nSetFadeOutDuration(e.edit, EDIT, e.clip, 0.25);
            QKAudio.nSetVolume(e.edit, EDIT, e.clip, 0.75f);
            QKAudio.nSetPitch(e.edit, EDIT, e.clip, 0.5f);
            Check.equal(0.375, QKAudio.nFadeInDuration(e.edit, EDIT, e.clip), "clip fade in");
            Check.equal(0.25, QKAudio.nFadeOutDuration(e.edit, EDIT, e.clip), "clip fade out");
            Check.equal(0.75f, QKAudio.nVolume(e.edit, EDIT, e.clip), "clip volume");
            Check.equal(0.5f, QKAudio.nPitch(e.edit, EDIT, e.clip), "clip pitch");
            // The other kind's setters above did not reach these.
            Check.equal(0.5f, QKAudioTrack.nVolume(e.edit, EDIT, e.tone), "track volume after the clip's");
        } finally {
            QKEditManager.nDestroy(e.edit);
        }
    }

    public void testTrackOfASubCompositeIsFoundThroughItsComposite() {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            long composite = QKEditManager.nCreateComposite(edit, SIZE, SIZE, 30);
            String compositeId = QKComposite.nCompositeId(composite);
            long track = QKComposite.nCreateAudioTrack(edit, compositeId, mTone.toString());
            Check.isTrue(track != 0, "audio track in the composite");
            String id = Documents.trackId(edit, track);
            QKAudioTrack.nSetVolume(edit, EDIT, id, 0.25f);
            Check.equal(0.0f, QKAudioTrack.nVolume(edit, EDIT, id), "not in the edit's root composite");
            Check.equal(1.0f, QKAudioTrack.nVolume(composite, 2, id), "found through its composite");
            QKAudioTrack.nSetVolume(composite, 2, id, 0.25f);
            Check.equal(0.25f, QKAudioTrack.nVolume(composite, 2, id), "set through its composite");
            Check.equal(0.0f, QKAudioTrack.nVolume(composite, EDIT, id), "a composite is no edit");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testTracksInTheManagersOrder() {
        Edit none = newEdit(false, false);
        try {
            long manager = QKEditManager.nAudioManager(none.edit);
            Check.isTrue(manager != 0, "audio manager");
            Check.equal(null, QKAudioManager.nTracks(manager), "no audio tracks");
            Check.equal(0.0, QKAudioManager.nMaxTrackOutPoint(manager), "no out point");
        } finally {
            QKEditManager.nDestroy(none.edit);
        }
        long edit = QKEditManager.nCreateEditManager(mOptions);
        try {
            TreeMap<String, Long> byId = new TreeMap<>();
            for (double seconds : new double[] {1.0, 0.5, 0.75}) {
                long track = QKEditManager.nCreateAudioTrack(edit, mTone.toString(), seconds);
                byId.put(grouped(edit, track), track);
            }
            long[] expected = new long[byId.size()];
            int i = 0;
            for (long track : byId.values()) expected[i++] = track;
            long manager = QKEditManager.nAudioManager(edit);
            Check.equal(expected, QKAudioManager.nTracks(manager), "handles in id order");
            Check.near(1.0, QKAudioManager.nMaxTrackOutPoint(manager), 1e-3, "last out point");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testClockOfTheMixer() {
        Edit e = newEdit(true, false);
        try {
            long manager = QKEditManager.nAudioManager(e.edit);
            QKAudioManager.nSetDuration(manager, 1.0);
            Check.near(1.0, QKAudioManager.nDuration(manager), 1e-6, "duration");
            QKAudioManager.nSeek(manager, 0.5);
            Check.near(0.5, QKAudioManager.nCurrentTime(manager), 1e-6, "current time");
            Check.equal((long) (RATE / 2), QKAudioManager.nCurrentSamplePosition(manager), "sample position");
            Check.equal((long) (RATE / 2), QKAudioManager.nRemainSamples(manager), "remaining samples");
            QKAudioManager.nStop(manager);
        } finally {
            QKEditManager.nDestroy(e.edit);
        }
    }

    public void testOutputFormatMatchesTheExport() throws Exception {
        double[] rate = new double[1];
        int[] channels = new int[1];
        Path video = export("format", true, false, (edit, e) -> {
            long manager = QKEditManager.nAudioManager(edit);
            rate[0] = QKAudioManager.nOutputSampleRate(manager);
            channels[0] = QKAudioManager.nOutputChannelCount(manager);
        });
        Check.equal(Double.parseDouble(Fixtures.probeStream(video, "a", "sample_rate")), rate[0], "sample rate");
        Check.equal(Integer.parseInt(Fixtures.probeStream(video, "a", "channels")), channels[0], "channels");
    }

    public void testTrackVolumeHalvesTheExportsSound() throws Exception {
        double full = meanVolume(export("tone-full", true, false, (edit, e) -> { }));
        double half = meanVolume(export("tone-half", true, false,
                (edit, e) -> QKAudioTrack.nSetVolume(edit, EDIT, e.tone, 0.5f)));
        Check.near(6.0, full - half, 0.5, "track at half volume: " + full + " / " + half + " dB");
        double other = meanVolume(export("tone-other", true, false,
                (edit, e) -> QKAudio.nSetVolume(edit, EDIT, e.tone, 0.5f)));
        Check.near(full, other, 0.1, "clip-sound volume on the audio track");
    }

    public void testClipVolumeHalvesTheExportsSound() throws Exception {
        double full = meanVolume(export("clip-full", false, true, (edit, e) -> { }));
        double half = meanVolume(export("clip-half", false, true,
                (edit, e) -> QKAudio.nSetVolume(edit, EDIT, e.clip, 0.5f)));
        Check.near(6.0, full - half, 0.5, "clip at half volume: " + full + " / " + half + " dB");
        double other = meanVolume(export("clip-other", false, true,
                (edit, e) -> QKAudioTrack.nSetVolume(edit, EDIT, e.clip, 0.5f)));
        Check.near(full, other, 0.1, "audio-track volume on the clip");
    }

    /** Seconds before the first sample above a tenth of the tone's amplitude. */
    private static double onset(float[] s) {
        for (int i = 0; i < s.length; i++) {
            if (Math.abs(s[i]) > 0.0125) return (double) i / RATE;
        }
        throw new AssertionError("no sound");
    }

    /**
     * RMS per 0.1 s of the first half second against a linear ramp of the
     * gain, from where the same export without the fade starts to sound
     * (the encoder's delay).
     */
    private static void checkFadeIn(float[] s, double start, String what) {
        Check.isTrue(start < 0.05, what + ": the sound starts at " + start + " s");
        double steady = rms(s, start + 0.6, start + 0.9);
        Check.isTrue(steady > 0.05, what + ": sound after the fade " + steady);
        double previous = 0;
        for (int k = 0; k < 5; k++) {
            double a = k * 0.1;
            double b = a + 0.1;
            // The mean of (t / 0.5)^2 over the window.
            double expected = Math.sqrt((b * b * b - a * a * a) / (3 * (b - a) * 0.25));
            double ratio = rms(s, start + a, start + b) / steady;
            Check.near(expected, ratio, 0.03, what + ": window " + k);
            Check.isTrue(ratio > previous, what + ": rising at window " + k);
            previous = ratio;
        }
        Check.near(1.0, rms(s, start + 0.5, start + 0.6) / steady, 0.03, what + ": full after 0.5 s");
    }

    public void testFadeInRampsTheFirstHalfSecond() throws Exception {
        double toneStart = onset(samples(export("tone-plain", true, false, (edit, e) -> { })));
        checkFadeIn(samples(export("tone-fade", true, false,
                (edit, e) -> QKAudioTrack.nSetFadeInDuration(edit, EDIT, e.tone, 0.5))), toneStart, "audio track");
        double clipStart = onset(samples(export("clip-plain", false, true, (edit, e) -> { })));
        checkFadeIn(samples(export("clip-fade", false, true,
                (edit, e) -> QKAudio.nSetFadeInDuration(edit, EDIT, e.clip, 0.5))), clipStart, "clip sound");
    }
}
