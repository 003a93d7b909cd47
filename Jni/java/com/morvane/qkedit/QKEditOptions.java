package com.morvane.qkedit;

/** Settings of an edit. */
public class QKEditOptions {
    static {
        QKNativeLibrary.load();
    }

    public static native long nCreateEditOptions(int width, int height, int fps, int previewScale, String defaultFontFile, boolean enableSourceManager, int sourceManagerCacheSize);
    public static native void nDeleteEditOptions(long options);
}
