package com.morvane.qkedit;

/** A video or image clip. */
public class QKMediaTrack {
    static {
        QKNativeLibrary.load();
    }

    public static native void nSetMaskShape(long owner, int kind, String trackId, long shape);
    public static native long nMaskShape(long owner, int kind, String trackId);
    public static native boolean nIsInverseMaskShape(long owner, int kind, String trackId);
    public static native void nSetInverseMaskShape(long owner, int kind, String trackId, boolean inverse);
    public static native void nRemoveMaskShape(long owner, int kind, String trackId);
    public static native void nSetMaskTransform(long owner, int kind, String trackId, float[] matrix);
    public static native float[] nMaskTransform(long owner, int kind, String trackId);
    public static native void nSetCropData(long owner, int kind, String trackId, int width, int height, float[] matrix);
    public static native void nSetBlendMode(long owner, int kind, String trackId, int mode);
    public static native int nBlendMode(long owner, int kind, String trackId);
    public static native void nSetSpeed(long owner, int kind, String trackId, double speed);
    public static native double nSpeed(long owner, int kind, String trackId);
    public static native void nSetSpeedByCurve(long owner, int kind, String trackId, long shape, double ratio);
    public static native boolean nHasSpeedCurve(long owner, int kind, String trackId);
    public static native double nGetSpeedCurveRatio(long owner, int kind, String trackId);
    public static native void nSetFreezeTime(long owner, int kind, String trackId, double time);
    public static native void nCancelFreeze(long owner, int kind, String trackId);
    public static native double nFreezeTime(long owner, int kind, String trackId);
    public static native void nSetPlayBack(long owner, String trackId, int kind, boolean playback);
    public static native boolean nIsPlayBack(long owner, int kind, String trackId);
    public static native boolean nIsStaticImage(long owner, int kind, String trackId);
    public static native long nResource(long owner, int kind, String trackId);
    public static native long nMediaAudio(long owner, int kind, String trackId);
    public static native boolean nReplaceMediaResource(long owner, int kind, String trackId, long resource);
}
