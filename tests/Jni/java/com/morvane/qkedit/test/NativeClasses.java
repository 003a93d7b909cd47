package com.morvane.qkedit.test;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** The Java classes of the bindings with their native methods. */
public final class NativeClasses {
    private NativeClasses() {}

    /** Class name to its number of natives. */
    public static final Map<String, Integer> EXPECTED = new LinkedHashMap<>();

    static {
        EXPECTED.put("com.morvane.qkedit.QKTrack", 97);
        EXPECTED.put("com.morvane.qkedit.QKMediaTrack", 24);
        EXPECTED.put("com.morvane.qkedit.QKRenderTrack", 16);
        EXPECTED.put("com.morvane.qkedit.QKEditOptions", 2);
        EXPECTED.put("com.morvane.qkedit.QKEditManager", 41);
        EXPECTED.put("com.morvane.qkedit.QKComposite", 32);
        EXPECTED.put("com.morvane.qkedit.QKTrackGroup", 13);
        EXPECTED.put("com.morvane.qkedit.QKEffect", 33);
        EXPECTED.put("com.morvane.qkedit.QKAudioManager", 11);
        EXPECTED.put("com.morvane.qkedit.QKAudioTrack", 10);
        EXPECTED.put("com.morvane.qkedit.QKAudio", 8);
        EXPECTED.put("com.morvane.qkedit.QKResource", 20);
        EXPECTED.put("com.morvane.qkedit.QKShape", 16);
        EXPECTED.put("com.morvane.qkedit.QKBaseImpl", 5);
        EXPECTED.put("com.morvane.qkedit.task.QKRenderEditTask", 11);
    }

    public static Class<?> load(String name) {
        try {
            return Class.forName(name);
        } catch (ClassNotFoundException e) {
            throw new AssertionError("no class " + name);
        }
    }

    /** The native methods declared by the class, by name then signature. */
    public static List<Method> natives(Class<?> cls) {
        List<Method> found = new ArrayList<>();
        for (Method m : cls.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) {
                found.add(m);
            }
        }
        found.sort(Comparator.comparing(Method::getName).thenComparing(m -> Arrays.toString(m.getParameterTypes())));
        return found;
    }

    /** The JNI symbol of a native: the long form when the name is overloaded. */
    public static String jniName(Method m) {
        StringBuilder name = new StringBuilder("Java_");
        name.append(mangle(m.getDeclaringClass().getName().replace('.', '/')));
        name.append('_').append(mangle(m.getName()));
        int sameName = 0;
        for (Method other : m.getDeclaringClass().getDeclaredMethods()) {
            if (Modifier.isNative(other.getModifiers()) && other.getName().equals(m.getName())) {
                sameName++;
            }
        }
        if (sameName > 1) {
            StringBuilder sig = new StringBuilder();
            for (Class<?> p : m.getParameterTypes()) {
                sig.append(descriptor(p));
            }
            name.append("__").append(mangle(sig.toString()));
        }
        return name.toString();
    }

    static String descriptor(Class<?> p) {
        if (p.isArray()) return p.getName().replace('.', '/');
        if (p == boolean.class) return "Z";
        if (p == byte.class) return "B";
        if (p == char.class) return "C";
        if (p == short.class) return "S";
        if (p == int.class) return "I";
        if (p == long.class) return "J";
        if (p == float.class) return "F";
        if (p == double.class) return "D";
        return "L" + p.getName().replace('.', '/') + ";";
    }

    static String mangle(String text) {
        StringBuilder out = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c == '/') out.append('_');
            else if (c == '_') out.append("_1");
            else if (c == ';') out.append("_2");
            else if (c == '[') out.append("_3");
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.append(c);
            else out.append(String.format("_0%04x", (int) c));
        }
        return out.toString();
    }
}
