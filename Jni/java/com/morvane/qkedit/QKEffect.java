package com.morvane.qkedit;

/** An effect of a track. */
public class QKEffect {
    static {
        QKNativeLibrary.load();
    }

    public static native long nGetNativeEffect(long owner, String trackId, String effectId, int effectType);
    public static native String nGetEffectId(long effect);
    public static native int nEffectType(long effect);
    public static native double nStartTime(long effect);
    public static native void nSetStartTime(long effect, double seconds);
    public static native double nDuration(long effect);
    public static native void nSetDuration(long effect, double seconds);
    public static native int nFollowType(long effect);
    public static native void nSetFollowType(long effect, int type);
    public static native int nExtendType(long effect);
    public static native void nSetExtendType(long effect, int type);
    public static native float nSpeed(long effect);
    public static native void nSetSpeed(long effect, float speed);
    public static native double nDurationOfOneCycle(long effect);
    public static native void nSetDurationOfOneCycle(long effect, double seconds);
    public static native boolean nSetFilterResource(long effect, long resource);
    public static native long nFilterResource(long effect);
    public static native boolean nSetAnimationResource(long effect, long resource);
    public static native long nAnimationResource(long effect);
    public static native boolean nSetVideoEffectResource(long effect, long resource);
    public static native long nVideoEffectResource(long effect);
    public static native boolean nSetTrackAnimationResource(long effect, long resource);
    public static native long nTrackAnimationResource(long effect);
    public static native boolean nSetTextAnimationResource(long effect, long resource);
    public static native long nTextAnimationResource(long effect);
    public static native void nFilterSetAlpha(long effect, float alpha);
    public static native float nFilterGetAlpha(long effect);
    public static native void nGenericEffectReset(long effect);
    public static native boolean nGenericEffectSetAttributeFloat(long effect, String name, float value);
    public static native boolean nGenericEffectSetAttributeInt(long effect, String name, int value);
    public static native boolean nGenericEffectSetAttributeString(long effect, String name, String value);
    public static native boolean nGenericEffectSetAttributeColor(long effect, String name, String color);
    public static native float nGenericEffectAttribute(long effect, String name);
}
