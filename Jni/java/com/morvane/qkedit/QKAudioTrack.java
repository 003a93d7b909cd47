package com.morvane.qkedit;

/** An audio track. */
public class QKAudioTrack {
    static {
        QKNativeLibrary.load();
    }

    public static native void nSetFadeInDuration(long owner, int kind, String trackId, double seconds);
    public static native void nSetFadeOutDuration(long owner, int kind, String trackId, double seconds);
    public static native void nSetVolume(long owner, int kind, String trackId, float volume);
    public static native void nSetPitch(long owner, int kind, String trackId, float pitch);
    public static native void nSetSpeed(long owner, int kind, String trackId, float speed);
    public static native double nFadeInDuration(long owner, int kind, String trackId);
    public static native double nFadeOutDuration(long owner, int kind, String trackId);
    public static native float nVolume(long owner, int kind, String trackId);
    public static native float nPitch(long owner, int kind, String trackId);
    public static native float nSpeed(long owner, int kind, String trackId);
}
