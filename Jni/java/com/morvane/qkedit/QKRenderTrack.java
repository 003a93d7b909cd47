package com.morvane.qkedit;

/**  */
public class QKRenderTrack {
    static {
        QKNativeLibrary.load();
    }

    /** One keyframe: its easing and its value. */
    public static class QKKeyframeData {
        private com.morvane.qkedit.types.QKProgressInterpolatorType mInterpolatorType;
        private Float mFloatValue;
        private com.morvane.qkedit.util.PointF mVec2Value;
        private QKShape mShape;

        public QKKeyframeData() {}

        public void setInterpolatorType(com.morvane.qkedit.types.QKProgressInterpolatorType type) { mInterpolatorType = type; }
        public com.morvane.qkedit.types.QKProgressInterpolatorType getInterpolatorType() { return mInterpolatorType; }
        public void setFloatValue(Float value) { mFloatValue = value; }
        public Float getFloatValue() { return mFloatValue; }
        public void setVec2Value(com.morvane.qkedit.util.PointF value) { mVec2Value = value; }
        public com.morvane.qkedit.util.PointF getVec2Value() { return mVec2Value; }
        public void setShape(QKShape shape) { mShape = shape; }
        public QKShape getShape() { return mShape; }
    }

    public static native boolean nSetTransition(long owner, int kind, String trackId, String path, double duration);
    public static native boolean nHasTransition(long owner, int kind, String trackId);
    public static native void nRemoveTransition(long owner, int kind, String trackId);
    public static native void nSetTransitionDuration(long owner, int kind, String trackId, double duration);
    public static native double nTransitionDuration(long owner, int kind, String trackId);
    public static native long nTransitionResource(long owner, int kind, String trackId);
    public static native boolean nAddKeyframeData(long owner, int kind, String trackId, int type, long time, float[] value, int interpolator);
    public static native boolean nAddKeyframePathData(long owner, int kind, String trackId, int type, long time, float[] value, long shape);
    public static native boolean nSetKeyframeData(long owner, int kind, String trackId, int type, long time, float[] value);
    public static native boolean nSetKeyframeInterpolator(long owner, int kind, String trackId, int type, long time, int interpolator);
    public static native boolean nSetKeyframePathInterpolator(long owner, int kind, String trackId, int type, long time, long shape);
    public static native float[] nGetKeyframeInterpolateRatio(long owner, int kind, String trackId, int type, long time);
    public static native void nRemoveKeyframeData(long owner, int kind, String trackId, int type, long time);
    public static native int nGetKeyframeSize(long owner, int kind, String trackId, int type);
    public static native void nClearKeyframes(long owner, int kind, String trackId, int type);
    public static native void nGetKeyframes(long owner, int kind, String trackId, int type, java.util.Map<?, ?> map);
}
