package com.morvane.qkedit.test;

import java.util.Arrays;
import java.util.Objects;

/** Assertions of the Java tests. */
public final class Check {
    private Check() {}

    public static void isTrue(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    public static void equal(Object expected, Object actual, String what) {
        boolean same = expected instanceof long[] && actual instanceof long[]
                ? Arrays.equals((long[]) expected, (long[]) actual)
                : expected instanceof int[] && actual instanceof int[]
                        ? Arrays.equals((int[]) expected, (int[]) actual)
                        : expected instanceof float[] && actual instanceof float[]
                                ? Arrays.equals((float[]) expected, (float[]) actual)
                                : Objects.equals(expected, actual);
        if (!same) {
            throw new AssertionError(what + ": expected " + show(expected) + ", got " + show(actual));
        }
    }

    public static void near(double expected, double actual, double tolerance, String what) {
        if (!(Math.abs(expected - actual) <= tolerance)) {
            throw new AssertionError(what + ": expected " + expected + " ± " + tolerance + ", got " + actual);
        }
    }

    static String show(Object value) {
        if (value instanceof long[]) return Arrays.toString((long[]) value);
        if (value instanceof int[]) return Arrays.toString((int[]) value);
        if (value instanceof float[]) return Arrays.toString((float[]) value);
        return String.valueOf(value);
    }
}
