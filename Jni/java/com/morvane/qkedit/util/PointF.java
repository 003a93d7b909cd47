package com.morvane.qkedit.util;

/** A point of two floats. */
public class PointF {
    public float x;
    public float y;

    public PointF() {}

    public PointF(float x, float y) {
        this.x = x;
        this.y = y;
    }
}
