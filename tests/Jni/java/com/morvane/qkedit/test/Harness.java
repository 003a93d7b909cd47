package com.morvane.qkedit.test;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;

/**
 * Runs the public no-argument methods named test* of one test class, after
 * loading the library named by the property orvanta.library; prints
 * "N passed, N failed" and exits non-zero on any failure.
 */
public final class Harness {
    private Harness() {}

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: Harness <test class>");
            System.exit(2);
        }
        System.load(System.getProperty("orvanta.library"));
        Class<?> cls = Class.forName("com.morvane.qkedit.test." + args[0]);
        Object instance = cls.getDeclaredConstructor().newInstance();
        Method[] methods = cls.getMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        int passed = 0;
        int failed = 0;
        for (Method m : methods) {
            if (!m.getName().startsWith("test") || m.getParameterCount() != 0 || Modifier.isStatic(m.getModifiers())) {
                continue;
            }
            long start = System.nanoTime();
            try {
                m.invoke(instance);
                passed++;
                System.out.println("PASS " + m.getName() + " (" + (System.nanoTime() - start) / 1000000 + " ms)");
            } catch (InvocationTargetException e) {
                failed++;
                System.out.println("FAIL " + m.getName() + ": " + e.getCause());
                e.getCause().printStackTrace(System.out);
            }
        }
        if (instance instanceof AutoCloseable) {
            ((AutoCloseable) instance).close();
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.out.flush();
        System.exit(failed == 0 && passed > 0 ? 0 : 1);
    }
}
