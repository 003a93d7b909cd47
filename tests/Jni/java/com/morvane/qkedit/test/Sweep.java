package com.morvane.qkedit.test;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/** Calls natives by reflection over tables of arguments and checks their default results. */
public final class Sweep {
    private Sweep() {}

    /** Natives without a handle or string that could be missing: they always act. */
    public static final Set<String> ALWAYS_CREATING = new HashSet<>(Arrays.asList(
            "QKEditOptions.nCreateEditOptions", "QKShape.nCreateShape", "QKEditManager.nInitLogger",
            "QKEditManager.nSetLoggerLevel", "QKRenderEditTask.nCreateGLContext"));

    /** Defaults other than those of the result type. */
    public static final Map<String, Object> DEFAULTS = new HashMap<>();

    static {
        DEFAULTS.put("QKEditManager.nFps", 1.0);
        DEFAULTS.put("QKEditManager.nSize", new int[] {0, 0});
        DEFAULTS.put("QKRenderEditTask.nSaveVideo", -1);
        DEFAULTS.put("QKRenderEditTask.nSaveVideoInProcess", -1);
        DEFAULTS.put("QKRenderEditTask.nGetError", -1);
        DEFAULTS.put("QKRenderEditTask.nDeleteRenderTask", -1);
        DEFAULTS.put("QKMediaTrack.nIsStaticImage", true);
        DEFAULTS.put("QKTrack.nOpacity", 1.0f);
        DEFAULTS.put("QKEffect.nSpeed", 1.0f);
    }

    public static String key(Method m) {
        return m.getDeclaringClass().getSimpleName() + "." + m.getName();
    }

    public static Object zero(Class<?> type) {
        if (type == boolean.class) return false;
        if (type == int.class) return 0;
        if (type == long.class) return 0L;
        if (type == float.class) return 0.0f;
        if (type == double.class) return 0.0;
        return null;
    }

    public static Object[] zeroArguments(Method m) {
        Class<?>[] types = m.getParameterTypes();
        Object[] args = new Object[types.length];
        for (int i = 0; i < types.length; i++) args[i] = zero(types[i]);
        return args;
    }

    public static Object expectedDefault(Method m) {
        Object special = DEFAULTS.get(key(m));
        if (special != null) return special;
        Class<?> r = m.getReturnType();
        return r == void.class ? null : zero(r);
    }

    /** Values of a parameter type; handles for longs. */
    public static List<Object> values(Class<?> type, List<Long> handles) {
        if (type == long.class) return new ArrayList<>(handles);
        if (type == int.class) return Arrays.asList(0, 1, 2, 3, -1);
        if (type == boolean.class) return Arrays.asList(false, true);
        if (type == float.class) return Arrays.asList(0.0f, Float.NaN);
        if (type == double.class) return Arrays.asList(0.0, -1.0, Double.NaN);
        if (type == String.class) return Arrays.asList(null, "no-such-id");
        if (type == float[].class) return Arrays.asList(null, new float[0], new float[5]);
        if (type == Object.class) return Arrays.asList(null, "map", 7);
        return Arrays.asList(null, "map");
    }

    /** A filter of argument rows: false skips the row. */
    public interface Filter {
        boolean accept(Object[] args);
    }

    /**
     * Calls the native with every row of the product of the values; each
     * result must be the default and each map passed in must stay empty.
     * Returns the number of calls.
     */
    public static int run(Method m, List<List<Object>> values, Filter filter) {
        int calls = 0;
        int n = values.size();
        int[] index = new int[n];
        Object expected = expectedDefault(m);
        while (true) {
            Object[] args = new Object[n];
            List<HashMap<Object, Object>> maps = new ArrayList<>();
            for (int i = 0; i < n; i++) {
                Object v = values.get(i).get(index[i]);
                if ("map".equals(v) && m.getParameterTypes()[i] != String.class) {
                    HashMap<Object, Object> map = new HashMap<>();
                    maps.add(map);
                    v = map;
                }
                args[i] = v;
            }
            if (filter == null || filter.accept(args)) {
                Object result;
                try {
                    result = m.invoke(null, args);
                } catch (InvocationTargetException e) {
                    throw new AssertionError(key(m) + Arrays.deepToString(args) + " threw " + e.getCause());
                } catch (IllegalAccessException e) {
                    throw new AssertionError(key(m) + " not accessible");
                }
                Check.equal(expected, result, key(m) + Arrays.deepToString(args));
                for (HashMap<Object, Object> map : maps) {
                    Check.isTrue(map.isEmpty(), key(m) + Arrays.deepToString(args) + " filled the map");
                }
                calls++;
            }
            int k = n - 1;
            while (k >= 0 && ++index[k] == values.get(k).size()) {
                index[k] = 0;
                k--;
            }
            if (k < 0) break;
        }
        return calls;
    }
}
