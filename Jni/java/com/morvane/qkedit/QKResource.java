package com.morvane.qkedit;

/** A resource that tracks and effects are made from. */
public class QKResource {
    static {
        QKNativeLibrary.load();
    }

    public static native long nCreate(String path, int resourceType);
    public static native long nCreateWithComposite(long edit, String compositeId);
    public static native void nDelete(long resource);
    public static native boolean nIsValid(long resource);
    public static native int nResourceType(long resource);
    public static native String nResourcePath(long resource);
    public static native String nPackageUUid(long resource);
    public static native String nDescription(long resource);
    public static native String nCompositeId(long resource);
    public static native int[] nSize(long resource);
    public static native double nDuration(long resource);
    public static native int nFileType(long resource);
    public static native double nSampleRate(long resource);
    public static native int nChannels(long resource);
    public static native int nTextureId(long resource);
    public static native void nSetField(long resource, String key, String value);
    public static native String nGetField(long resource, String key);
    public static native void nGetFields(long resource, Object map);
    public static native void nClearFields(long resource);
    public static native void nRemoveField(long resource, String key);
}
