package com.morvane.qkedit.task;

import com.morvane.qkedit.QKNativeLibrary;

/** Export of an edit to a video file. */
public class QKRenderEditTask {
    static {
        QKNativeLibrary.load();
    }

    public static native long nCreateRenderTask(long edit, String outputPath);
    public static native boolean nSetBitrateControl(long task, float factor);
    public static native int nSaveVideo(long task);
    public static native int nSaveVideoInProcess(long task, Object updater);
    public static native float nGetProgress(long task);
    public static native int nGetError(long task);
    public static native int nDeleteRenderTask(long task);
    public static native long nCreateGLContext(int width, int height);
    public static native boolean nGLContextMakeCurrent(long context);
    public static native boolean nGLContextDoneUse(long context);
    public static native void nSetGLContext(long task, long context);
}
