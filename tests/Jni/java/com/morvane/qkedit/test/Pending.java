package com.morvane.qkedit.test;

import java.util.Collections;
import java.util.List;

/**
 * Classes whose natives are not built yet: the reachability and sweep tests
 * skip them with a message. Remove a class here when its natives land.
 */
public final class Pending {
    private Pending() {}

    public static final List<String> CLASSES = Collections.emptyList();

    public static boolean isPending(Class<?> cls) {
        return CLASSES.contains(cls.getName());
    }

    public static void skipMessage(Class<?> cls) {
        System.out.println("SKIP " + cls.getName() + ": its natives are not built yet");
    }
}
