package com.morvane.qkedit;

/** A sub-composite of an edit, reached by edit handle and composite id. */
public class QKComposite {
    static {
        QKNativeLibrary.load();
    }

    public static native long nComposite(long edit, String compositeId);
    public static native String nCompositeId(long composite);
    public static native String nEditManager(long composite);
    public static native int[] nCompositeSize(long edit, String compositeId);
    public static native double nFps(long edit, String compositeId);
    public static native double nDuration(long edit, String compositeId);
    public static native long nDurationInFrame(long edit, String compositeId);
    public static native double nContentMaxTime(long edit, String compositeId, boolean excludeAudio);
    public static native long nGroup(long edit, String compositeId, String groupId);
    public static native long nAddNewGroup(long edit, String compositeId);
    public static native long nAddGroupAt(long edit, String compositeId, int index);
    public static native void nMoveGroupTo(long edit, String compositeId, String groupId, int index);
    public static native void nDeleteGroup(long edit, String compositeId, String groupId);
    public static native long[] nGroups(long edit, String compositeId);
    public static native void nSetDurationInFrame(long edit, String compositeId, long frames);
    public static native void nSetDuration(long edit, String compositeId, double seconds);
    public static native void nSetCurrentTime(long edit, String compositeId, double seconds);
    public static native boolean nIsComeToEnd(long edit, String compositeId);
    public static native void nStepForward(long edit, String compositeId);
    public static native long nCurrentTime(long edit, String compositeId);
    public static native void nDraw(long edit, String compositeId);
    public static native int nOutputTexture(long edit, String compositeId);
    public static native long nCreateMediaTrack(long edit, String compositeId, String path);
    public static native long nCreateStickerTrack(long edit, String compositeId, String path, double duration);
    public static native long nCreateTextTrack(long edit, String compositeId, double duration);
    public static native long nCreateAudioTrack(long edit, String compositeId, String path);
    public static native void nDeleteTrack(long edit, String compositeId, String trackId);
    public static native long nCloneTrack(long edit, String compositeId, String trackId);
    public static native long nHitTest(long composite, float x, float y);
    public static native long nHitTest(long composite, float x, float y, int trackType);
    public static native long nTrack(long composite, String trackId);
    public static native long[] nTracks(long composite);
}
