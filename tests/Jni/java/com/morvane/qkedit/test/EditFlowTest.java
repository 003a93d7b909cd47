package com.morvane.qkedit.test;

import com.morvane.qkedit.QKBaseImpl;
import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKTrackGroup;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import java.util.TreeMap;

/** Edits, groups, tracks, composites and documents driven through the natives. */
public class EditFlowTest implements AutoCloseable {
    private static final int EDIT = 1;
    private static final int COMPOSITE = 2;

    private final Fixtures mFixtures;
    private final Path mClip;
    private final Path mTone;
    private final long mOptions;

    public EditFlowTest() throws Exception {
        mFixtures = new Fixtures();
        mClip = mFixtures.mp4("clip.mp4", 160, 120, 2.0, 30);
        mTone = mFixtures.wav("tone.wav", 44100, 2, 1.5);
        mOptions = QKEditOptions.nCreateEditOptions(320, 240, 30, 100, null, false, 300);
    }

    private long newEdit() {
        long edit = QKEditManager.nCreateEditManager(mOptions);
        Check.isTrue(edit != 0, "edit made");
        return edit;
    }

    public void testOptionsAndEditsAreMadeAndDeleted() {
        long options = QKEditOptions.nCreateEditOptions(200, 100, 25, 50, "/no/font.ttf", true, 64);
        long edit = QKEditManager.nCreateEditManager(options);
        Check.isTrue(edit != 0, "edit made");
        Check.equal(new int[] {200, 100}, QKEditManager.nSize(edit), "unscaled size");
        Check.equal(25.0, QKEditManager.nFps(edit), "fps");
        Check.equal(0, QKEditManager.nDestroy(edit), "destroy result");
        Check.equal(1.0, QKEditManager.nFps(edit), "fps of a released edit");
        Check.equal(new int[] {0, 0}, QKEditManager.nSize(edit), "size of a released edit");
        QKEditOptions.nDeleteEditOptions(options);
        Check.equal(0L, QKEditManager.nCreateEditManager(options), "edit from released options");
    }

    public void testGroupsAreAddedMovedAndDeleted() {
        long edit = newEdit();
        try {
            long[] none = QKEditManager.nGroups(edit);
            Check.isTrue(none != null && none.length == 0, "no groups: an empty array");
            long a = QKEditManager.nAddNewGroup(edit);
            long b = QKEditManager.nAddNewGroup(edit);
            long c = QKEditManager.nAddGroupAt(edit, 0);
            Check.equal(new long[] {c, a, b}, QKEditManager.nGroups(edit), "order after adding");
            String idB = QKTrackGroup.nGroupID(b);
            Check.equal(b, QKEditManager.nGroup(edit, idB), "group by id");
            Check.equal(b, QKTrackGroup.nGetNativeGroup(edit, EDIT, idB), "group by owner");
            QKEditManager.nMoveGroupTo(edit, idB, 0);
            Check.equal(new long[] {b, c, a}, QKEditManager.nGroups(edit), "order after moving");
            QKEditManager.nDeleteGroup(edit, QKTrackGroup.nGroupID(c));
            Check.equal(new long[] {b, a}, QKEditManager.nGroups(edit), "order after deleting");
            Check.equal(0L, QKEditManager.nGroup(edit, "no-such-group"), "unknown group");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testMediaTrackFromMp4MatchesFfprobe() throws Exception {
        long resource = QKResource.nCreate(mClip.toString(), 4);
        try {
            Check.isTrue(QKResource.nIsValid(resource), "valid media resource");
            int width = Integer.parseInt(Fixtures.probeStream(mClip, "v", "width"));
            int height = Integer.parseInt(Fixtures.probeStream(mClip, "v", "height"));
            Check.equal(new int[] {width, height}, QKResource.nSize(resource), "size against ffprobe");
            Check.near(Fixtures.probeFormatDuration(mClip), QKResource.nDuration(resource), 1e-3,
                    "duration against ffprobe");
            Check.equal(4, QKResource.nResourceType(resource), "type");
            Check.equal(mClip.toString(), QKResource.nResourcePath(resource), "path");
        } finally {
            QKResource.nDelete(resource);
        }
        long edit = newEdit();
        try {
            long track = QKEditManager.nCreateMediaTrack(edit, mClip.toString());
            Check.isTrue(track != 0, "media track made");
            String id = Documents.trackId(edit, track);
            Check.equal(track, QKEditManager.nTrack(edit, id), "track by id");
            Check.equal(new long[] {track}, QKComposite.nTracks(edit), "the edit's tracks");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testAudioTrackFromWavMatchesFfprobe() throws Exception {
        long resource = QKResource.nCreate(mTone.toString(), 3);
        try {
            Check.isTrue(QKResource.nIsValid(resource), "valid audio resource");
            Check.equal(Double.parseDouble(Fixtures.probeStream(mTone, "a", "sample_rate")),
                    QKResource.nSampleRate(resource), "rate against ffprobe");
            Check.equal(Integer.parseInt(Fixtures.probeStream(mTone, "a", "channels")),
                    QKResource.nChannels(resource), "channels against ffprobe");
            Check.near(Fixtures.probeFormatDuration(mTone), QKResource.nDuration(resource), 1e-3, "duration");
        } finally {
            QKResource.nDelete(resource);
        }
        long edit = newEdit();
        try {
            long track = QKEditManager.nCreateAudioTrack(edit, mTone.toString(), 1.0);
            Check.isTrue(track != 0, "audio track made");
            Check.isTrue(QKEditManager.nAudioManager(edit) != 0, "audio manager");
            Check.equal(0L, QKEditManager.nCreateAudioTrack(edit, mClip.toString() + ".missing", 1.0),
                    "missing audio file");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testNonMediaPathsMakeNoTrack() throws Exception {
        long edit = newEdit();
        try {
            Path notes = mFixtures.text("notes.txt", "not a video");
            Check.equal(0L, QKEditManager.nCreateMediaTrack(edit, notes.toString()), "text file");
            Check.equal(0L, QKEditManager.nCreateMediaTrack(edit, mFixtures.path("missing.mp4").toString()),
                    "missing file");
            Check.equal(0L, QKEditManager.nCreateMediaTrack(edit, mFixtures.dir().toString()), "folder");
            long resource = QKResource.nCreate(notes.toString(), 4);
            Check.isTrue(resource != 0 && !QKResource.nIsValid(resource), "invalid resource handle");
            Check.equal(0L, QKEditManager.nCreateMediaTrackWithResource(edit, resource), "invalid resource");
            QKResource.nDelete(resource);
            Check.equal(null, QKComposite.nTracks(edit), "no tracks");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testCompositesAreMadeFoundAndDeleted() throws Exception {
        long edit = newEdit();
        try {
            Check.equal(0L, QKEditManager.nCreateComposite(edit, 0, 100, 30), "width 0");
            Check.equal(0L, QKEditManager.nCreateComposite(edit, 100, 0, 30), "height 0");
            long composite = QKEditManager.nCreateComposite(edit, 64, 48, 60);
            Check.isTrue(composite != 0, "composite made");
            String id = QKComposite.nCompositeId(composite);
            Check.isTrue(id != null && !id.isEmpty(), "composite id");
            Check.equal(id, QKComposite.nEditManager(composite), "nEditManager gives the composite id");
            Check.equal(composite, QKEditManager.nComposite(edit, id), "found by the edit");
            Check.equal(composite, QKComposite.nComposite(edit, id), "found by QKComposite");
            Check.equal(new int[] {64, 48}, QKComposite.nCompositeSize(edit, id), "size");
            Check.equal(60L, QKComposite.nDurationInFrame(edit, id), "frames");
            Check.equal(30.0, QKComposite.nFps(edit, id), "fps");
            long[] groups = QKComposite.nGroups(edit, id);
            Check.isTrue(groups != null && groups.length == 0, "no groups: an empty array");
            QKComposite.nSetCurrentTime(edit, id, 1.5);
            Check.equal(45L, QKComposite.nCurrentTime(edit, id), "current time is the frame index");

            long group = QKComposite.nAddNewGroup(edit, id);
            String groupId = QKTrackGroup.nGroupID(group);
            long track = QKComposite.nCreateMediaTrack(edit, id, mClip.toString());
            Check.isTrue(track != 0, "track in the composite");
            String trackId = Documents.trackId(edit, track);
            Check.equal(track, QKComposite.nTrack(composite, trackId), "track by composite handle");
            Check.isTrue(QKTrackGroup.nAddTrack(composite, COMPOSITE, groupId, trackId, 0.0), "added by kind 2");
            Check.equal(new long[] {track}, QKTrackGroup.nTracks(composite, COMPOSITE, groupId), "group tracks");
            // The edit's root composite holds neither the group nor the track.
            Check.equal(0L, QKTrackGroup.nTrack(edit, EDIT, groupId, trackId), "group of another composite");
            long rootGroup = QKEditManager.nAddNewGroup(edit);
            Check.isTrue(!QKTrackGroup.nAddTrack(edit, EDIT, QKTrackGroup.nGroupID(rootGroup), trackId, 0.0),
                    "track of another composite");
            Check.equal(null, QKTrackGroup.nTracks(edit, EDIT, QKTrackGroup.nGroupID(rootGroup)),
                    "nothing added");

            QKEditManager.nDeleteComposite(edit, id);
            Check.equal(0L, QKEditManager.nComposite(edit, id), "deleted");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testGroupTrackOperations() throws Exception {
        long edit = newEdit();
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String gid = QKTrackGroup.nGroupID(group);
            long first = QKEditManager.nCreateMediaTrack(edit, mClip.toString());
            long second = QKEditManager.nCreateMediaTrack(edit, mClip.toString());
            String a = Documents.trackId(edit, first);
            String b = Documents.trackId(edit, second);
            Check.equal(null, QKTrackGroup.nTracks(edit, EDIT, gid), "empty group: null");
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, gid, a, 0.0), "first added");
            Check.isTrue(QKTrackGroup.nAddTrack(edit, EDIT, gid, b, 2.0), "second added");
            Check.equal(new long[] {first, second}, QKTrackGroup.nTracks(edit, EDIT, gid), "group order");
            Check.equal(second, QKTrackGroup.nFindNextTrack(edit, EDIT, gid, a), "next");
            Check.equal(first, QKTrackGroup.nFindPreviousTrack(edit, EDIT, gid, b), "previous");
            Check.equal(first, QKTrackGroup.nTrack(edit, EDIT, gid, a), "track");
            Check.equal(1.0, QKTrackGroup.nMediaTrackSpeed(edit, EDIT, gid, a), "speed");
            Check.near(4.0, QKTrackGroup.nDuration(edit, EDIT, gid, false), 1e-6, "group duration");
            Check.near(4.0, QKEditManager.nContentMaxTime(edit, false), 1e-6, "content end");
            long third = QKTrackGroup.nSplitTrack(edit, EDIT, gid, a, 1.0);
            Check.isTrue(third != 0 && third != first, "split part");
            Check.equal(3, QKTrackGroup.nTracks(edit, EDIT, gid).length, "three parts");
            Check.isTrue(QKTrackGroup.nRemoveTrack(edit, EDIT, gid, b), "removed");
            Check.isTrue(!QKTrackGroup.nRemoveTrack(edit, EDIT, gid, b), "removed twice");
            QKTrackGroup.nClearTracks(edit, EDIT, gid);
            Check.equal(null, QKTrackGroup.nTracks(edit, EDIT, gid), "cleared");
            long clone = QKEditManager.nCloneTrack(edit, a);
            Check.isTrue(clone != 0 && clone != first, "clone");
            QKEditManager.nDeleteTrack(edit, a);
            Check.equal(0L, QKEditManager.nTrack(edit, a), "deleted track");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testHitTest() {
        long edit = newEdit();
        try {
            String gid = QKTrackGroup.nGroupID(QKEditManager.nAddNewGroup(edit));
            long track = QKEditManager.nCreateMediaTrack(edit, mClip.toString());
            QKTrackGroup.nAddTrack(edit, EDIT, gid, Documents.trackId(edit, track), 0.0);
            // The 160 x 120 clip sits centred in the 320 x 240 edit.
            Object[][] rows = {
                {160f, 120f, track}, {81f, 61f, track}, {239f, 179f, track},
                {5f, 5f, 0L}, {300f, 10f, 0L}, {79f, 120f, 0L},
            };
            for (Object[] row : rows) {
                float x = (Float) row[0];
                float y = (Float) row[1];
                long hit = (Long) row[2];
                Check.equal(hit, QKEditManager.nHitTest(edit, x, y), "edit at " + x + "," + y);
                Check.equal(hit, QKEditManager.nHitTest(edit, x, y, 0), "media at " + x + "," + y);
                Check.equal(0L, QKEditManager.nHitTest(edit, x, y, 3), "audio at " + x + "," + y);
                Check.equal(hit, QKComposite.nHitTest(edit, x, y), "composite handle at " + x + "," + y);
                Check.equal(hit, QKComposite.nHitTest(edit, x, y, 0), "composite handle, media");
            }
            long composite = QKEditManager.nCreateComposite(edit, 64, 48, 30);
            Check.equal(0L, QKComposite.nHitTest(composite, 32, 24), "empty sub-composite");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    public void testTimeAndFrames() {
        long edit = newEdit();
        try {
            QKEditManager.nSetDuration(edit, 2.0);
            Check.equal(60L, QKEditManager.nFrames(edit), "frames");
            Check.equal(60L, QKEditManager.nDurationInFrame(edit), "duration in frames");
            Check.near(2.0, QKEditManager.nDuration(edit), 1e-9, "duration");
            QKEditManager.nSetDurationInFrame(edit, 90);
            Check.near(3.0, QKEditManager.nDuration(edit), 1e-9, "duration from frames");
            QKEditManager.nSetCurrentTime(edit, 1.0);
            Check.equal(30L, QKEditManager.nCurrentFrame(edit), "current frame");
            QKEditManager.nStepForward(edit);
            Check.equal(31L, QKEditManager.nCurrentFrame(edit), "stepped");
        } finally {
            QKEditManager.nDestroy(edit);
        }
        long small = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, null, false, 300);
        long edit2 = QKEditManager.nCreateEditManager(small);
        try {
            QKEditManager.nSetDuration(edit2, 1.0);
            QKEditManager.nSetCurrentTime(edit2, 0.5);
            Check.equal(15L, QKEditManager.nCurrentFrame(edit2), "current frame");
        } finally {
            QKEditManager.nDestroy(edit2);
            QKEditOptions.nDeleteEditOptions(small);
        }
    }

    public void testDocumentRoundTrip() throws Exception {
        long edit = newEdit();
        long copy = 0;
        try {
            long group = QKEditManager.nAddNewGroup(edit);
            String gid = QKTrackGroup.nGroupID(group);
            long track = QKEditManager.nCreateMediaTrack(edit, mClip.toString());
            QKTrackGroup.nAddTrack(edit, EDIT, gid, Documents.trackId(edit, track), 0.0);
            QKEditManager.nCreateAudioTrack(edit, mTone.toString(), 1.5);
            QKBaseImpl.nSetField(group, "title", "Ünïcödé 😀 \u4e2d");
            QKEditManager.nSetBackgroundColorByHexString(edit, "#FF336699");
            QKEditManager.nCreateComposite(edit, 64, 48, 30);
            String json = QKEditManager.nToJson(edit);
            Check.isTrue(Documents.valid(json), "Python's json accepts the document");
            Check.isTrue(json.contains("😀"), "emoji kept in the document");
            copy = QKEditManager.nCreateEditManagerFromJson(mOptions, json);
            Check.isTrue(copy != 0, "edit from the document");
            Check.equal(json, QKEditManager.nToJson(copy), "same document again");
            Check.isTrue(QKEditManager.nLoadFromJson(copy, json), "loaded");
            Check.isTrue(!QKEditManager.nLoadFromJson(copy, "[1, 2]"), "not an object");
            Check.equal(json, QKEditManager.nToJson(copy), "unchanged after a refused load");
        } finally {
            QKEditManager.nDestroy(edit);
            QKEditManager.nDestroy(copy);
        }
    }

    public void testEmojiPathAndFields() throws Exception {
        Path emojiClip = mFixtures.mp4("clip 😀 ü.mp4", 64, 48, 1.0, 30);
        long edit = newEdit();
        try {
            long track = QKEditManager.nCreateMediaTrack(edit, emojiClip.toString());
            Check.isTrue(track != 0, "track from a path with an emoji");
            long resource = QKResource.nCreate(emojiClip.toString(), 4);
            Check.equal(emojiClip.toString(), QKResource.nResourcePath(resource), "path back");
            QKResource.nDelete(resource);

            QKBaseImpl.nSetField(track, "key 🎬", "value 😀");
            Check.equal("value 😀", QKBaseImpl.nGetField(track, "key 🎬"), "emoji field");
            Check.equal("", QKBaseImpl.nGetField(track, "absent"), "absent key");
            QKBaseImpl.nSetField(track, "a", "1");
            Map<String, String> map = new HashMap<>();
            map.put("other", "kept");
            map.put("a", "old");
            QKBaseImpl.nGetFields(track, map);
            Map<String, String> expected = new TreeMap<>();
            expected.put("other", "kept");
            expected.put("a", "1");
            expected.put("key 🎬", "value 😀");
            Check.equal(expected, new TreeMap<>(map), "fields put into the map");
            QKBaseImpl.nRemoveField(track, "a");
            Check.equal("", QKBaseImpl.nGetField(track, "a"), "removed");
            QKBaseImpl.nClearFields(track);
            Check.equal("", QKBaseImpl.nGetField(track, "key 🎬"), "cleared");
        } finally {
            QKEditManager.nDestroy(edit);
        }
    }

    @Override
    public void close() throws java.io.IOException {
        QKEditOptions.nDeleteEditOptions(mOptions);
        mFixtures.close();
    }
}
