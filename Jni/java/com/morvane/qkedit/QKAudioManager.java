package com.morvane.qkedit;

/** The audio mixer of an edit. */
public class QKAudioManager {
    static {
        QKNativeLibrary.load();
    }

    public static native void nSetDuration(long manager, double seconds);
    public static native double nDuration(long manager);
    public static native double nMaxTrackOutPoint(long manager);
    public static native void nSeek(long manager, double seconds);
    public static native double nCurrentTime(long manager);
    public static native long nCurrentSamplePosition(long manager);
    public static native long nRemainSamples(long manager);
    public static native double nOutputSampleRate(long manager);
    public static native int nOutputChannelCount(long manager);
    public static native void nStop(long manager);
    public static native long[] nTracks(long manager);
}
