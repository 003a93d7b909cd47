package com.morvane.qkedit;

/** A vector shape. */
public class QKShape {
    static {
        QKNativeLibrary.load();
    }

    public static native long nCreateShape();
    public static native void nClear(long shape);
    public static native void nMoveTo(long shape, float x, float y);
    public static native void nLineTo(long shape, float x, float y);
    public static native void nQuadTo(long shape, float cx, float cy, float x, float y);
    public static native void nBezierTo(long shape, float c1x, float c1y, float c2x, float c2y, float x, float y);
    public static native void nClosePath(long shape);
    public static native void nRect(long shape, float x, float y, float width, float height);
    public static native void nRoundRect(long shape, float x, float y, float width, float height, float radius);
    public static native void nEllipse(long shape, float cx, float cy, float rx, float ry);
    public static native void nCircle(long shape, float cx, float cy, float r);
    public static native void nRotate(long shape, float angle);
    public static native void nTranslate(long shape, float dx, float dy);
    public static native void nScale(long shape, float sx, float sy);
    public static native void nApplyTransform(long shape, float[] matrix);
    public static native void nDelete(long shape);
}
