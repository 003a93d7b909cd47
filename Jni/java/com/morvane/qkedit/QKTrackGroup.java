package com.morvane.qkedit;

/** A track group, reached by owner handle, owner kind and group id. */
public class QKTrackGroup {
    static {
        QKNativeLibrary.load();
    }

    public static native String nGroupID(long group);
    public static native long nGetNativeGroup(long owner, int kind, String groupId);
    public static native boolean nAddTrack(long owner, int kind, String groupId, String trackId, double time);
    public static native boolean nRemoveTrack(long owner, int kind, String groupId, String trackId);
    public static native void nClearTracks(long owner, int kind, String groupId);
    public static native long nFindNextTrack(long owner, int kind, String groupId, String trackId);
    public static native long nFindPreviousTrack(long owner, int kind, String groupId, String trackId);
    public static native long nTrack(long owner, int kind, String groupId, String trackId);
    public static native long nSplitTrack(long owner, int kind, String groupId, String trackId, double time);
    public static native double nMediaTrackSpeed(long owner, int kind, String groupId, String trackId);
    public static native long[] nTracks(long owner, int kind, String groupId);
    public static native double nDuration(long owner, int kind, String groupId, boolean excludeAudio);
    public static native void nArrangeTracks(long owner, int kind, String groupId, boolean withTransitions);
}
