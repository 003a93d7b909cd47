package com.morvane.qkedit;

/** User fields of any model object. */
public class QKBaseImpl {
    static {
        QKNativeLibrary.load();
    }

    public static native void nSetField(long object, String key, String value);
    public static native String nGetField(long object, String key);
    public static native void nGetFields(long object, Object map);
    public static native void nClearFields(long object);
    public static native void nRemoveField(long object, String key);
}
