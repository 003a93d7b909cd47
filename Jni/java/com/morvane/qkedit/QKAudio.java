package com.morvane.qkedit;

/** The sound of a media clip. */
public class QKAudio {
    static {
        QKNativeLibrary.load();
    }

    public static native void nSetFadeInDuration(long owner, int kind, String trackId, double seconds);
    public static native void nSetFadeOutDuration(long owner, int kind, String trackId, double seconds);
    public static native void nSetVolume(long owner, int kind, String trackId, float volume);
    public static native void nSetPitch(long owner, int kind, String trackId, float pitch);
    public static native double nFadeInDuration(long owner, int kind, String trackId);
    public static native double nFadeOutDuration(long owner, int kind, String trackId);
    public static native float nVolume(long owner, int kind, String trackId);
    public static native float nPitch(long owner, int kind, String trackId);
}
