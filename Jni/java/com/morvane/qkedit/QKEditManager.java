package com.morvane.qkedit;

/** An edit: its root composite, groups, tracks and document. */
public class QKEditManager {
    static {
        QKNativeLibrary.load();
    }

    public static native void nInitLogger();
    public static native void nSetLoggerLevel(int level);
    public static native long nCreateEditManager(long options);
    public static native long nCreateEditManagerFromJson(long options, String json);
    public static native int nDestroy(long edit);
    public static native String nToJson(long edit);
    public static native boolean nLoadFromJson(long edit, String json);
    public static native long nAudioManager(long edit);
    public static native void nSetBackgroundColor(long edit, float r, float g, float b);
    public static native void nSetBackgroundColorByHexString(long edit, String color);
    public static native double nFps(long edit);
    public static native int[] nSize(long edit);
    public static native double nDuration(long edit);
    public static native void nSetDuration(long edit, double seconds);
    public static native double nContentMaxTime(long edit, boolean excludeAudio);
    public static native long nFrames(long edit);
    public static native long nDurationInFrame(long edit);
    public static native void nSetDurationInFrame(long edit, long frames);
    public static native void nSetCurrentTime(long edit, double seconds);
    public static native boolean nIsComeToEnd(long edit);
    public static native void nStepForward(long edit);
    public static native long nCurrentFrame(long edit);
    public static native long nGroup(long edit, String groupId);
    public static native long nAddNewGroup(long edit);
    public static native long nAddGroupAt(long edit, int index);
    public static native void nMoveGroupTo(long edit, String groupId, int index);
    public static native void nDeleteGroup(long edit, String groupId);
    public static native long[] nGroups(long edit);
    public static native long nCreateMediaTrack(long edit, String path);
    public static native long nCreateMediaTrackWithResource(long edit, long resource);
    public static native long nCreateStickerTrack(long edit, String path, double duration);
    public static native long nCreateTextTrack(long edit, double duration);
    public static native long nCreateAudioTrack(long edit, String path, double duration);
    public static native void nDeleteTrack(long edit, String trackId);
    public static native long nCloneTrack(long edit, String trackId);
    public static native long nTrack(long edit, String trackId);
    public static native long nCreateComposite(long edit, int width, int height, long frames);
    public static native long nComposite(long edit, String compositeId);
    public static native void nDeleteComposite(long edit, String compositeId);
    public static native long nHitTest(long edit, float x, float y);
    public static native long nHitTest(long edit, float x, float y, int trackType);
}
