package com.morvane.qkedit;

/**
 * Loads the native library of the bindings once, before the first native
 * of any class is called: the file named by the system property
 * "orvanta.library" when it is set, otherwise libOrvantaCore.so found by
 * name through java.library.path.
 */
public final class QKNativeLibrary {
    public static final String PATH_PROPERTY = "orvanta.library";
    public static final String NAME = "OrvantaCore";

    private static boolean sLoaded;

    private QKNativeLibrary() {}

    public static synchronized void load() {
        if (sLoaded) return;
        String file = System.getProperty(PATH_PROPERTY);
        if (file != null && !file.isEmpty()) {
            System.load(file);
        } else {
            System.loadLibrary(NAME);
        }
        sLoaded = true;
    }
}
