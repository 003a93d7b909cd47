package com.morvane.qkedit.test;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Map;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/** Every declared native is counted, and each built one is exported under its JNI name. */
public class ReachabilityTest {
    private static final String PREFIX = "Java_com_morvane_qkedit_";

    public void testNativeCountsPerClass() {
        int total = 0;
        for (Map.Entry<String, Integer> e : NativeClasses.EXPECTED.entrySet()) {
            int count = NativeClasses.natives(NativeClasses.load(e.getKey())).size();
            Check.equal(e.getValue(), count, "natives of " + e.getKey());
            total += count;
        }
        Check.equal(339, total, "natives in all");
    }

    /** Names derived by reflection, for the classes whose natives are built. */
    private static TreeSet<String> builtNamesByReflection() {
        TreeSet<String> names = new TreeSet<>();
        for (String name : NativeClasses.EXPECTED.keySet()) {
            Class<?> cls = NativeClasses.load(name);
            if (Pending.isPending(cls)) continue;
            for (Method m : NativeClasses.natives(cls)) names.add(NativeClasses.jniName(m));
        }
        return names;
    }

    /** A class on the pending list may be partly built: its exports are not compared. */
    private static boolean ofPendingClass(String symbol) {
        for (String cls : Pending.CLASSES) {
            if (symbol.startsWith(PREFIX + cls.substring(cls.lastIndexOf('.') + 1) + "_")) return true;
        }
        return false;
    }

    private static TreeSet<String> exportedNames() throws Exception {
        Fixtures.Result r = Fixtures.run("nm", "-D", "--defined-only", System.getProperty("orvanta.library"));
        Check.equal(0, r.status, "nm: " + r.output);
        TreeSet<String> names = new TreeSet<>();
        for (String line : r.output.split("\n")) {
            String[] parts = line.trim().split("\\s+");
            String symbol = parts[parts.length - 1];
            if (symbol.startsWith(PREFIX) && !ofPendingClass(symbol)) names.add(symbol);
        }
        return names;
    }

    /** The names javac -h wrote into the headers of the built classes. */
    private static TreeSet<String> headerNames() throws IOException {
        Path dir = Paths.get(System.getProperty("orvanta.nativeHeaders"));
        Pattern declaration = Pattern.compile("JNICALL (" + PREFIX + "\\w+)");
        TreeSet<String> names = new TreeSet<>();
        try (Stream<Path> files = Files.list(dir)) {
            for (Path header : (Iterable<Path>) files::iterator) {
                String file = header.getFileName().toString();
                String cls = file.substring(0, file.length() - 2).replace("com_morvane_qkedit_", "com.morvane.qkedit.")
                        .replace("qkedit.task_", "qkedit.task.");
                if (Pending.CLASSES.contains(cls)) continue;
                Matcher m = declaration.matcher(new String(Files.readAllBytes(header), StandardCharsets.UTF_8));
                while (m.find()) names.add(m.group(1));
            }
        }
        return names;
    }

    public void testExportsEqualTheHeadersOfTheBuiltClasses() throws Exception {
        TreeSet<String> exported = exportedNames();
        TreeSet<String> headers = headerNames();
        Check.equal(headers, exported, "exported natives");
        Check.equal(builtNamesByReflection(), exported, "exported natives against reflection");
        Check.isTrue(exported.contains(PREFIX + "QKEditManager_nHitTest__JFF"), "nHitTest__JFF");
        Check.isTrue(exported.contains(PREFIX + "QKEditManager_nHitTest__JFFI"), "nHitTest__JFFI");
        Check.isTrue(exported.contains(PREFIX + "QKComposite_nHitTest__JFF"), "composite nHitTest__JFF");
        Check.isTrue(exported.contains(PREFIX + "QKComposite_nHitTest__JFFI"), "composite nHitTest__JFFI");
    }

    public void testNoLoadHook() throws Exception {
        Fixtures.Result r = Fixtures.run("nm", "-D", "--defined-only", System.getProperty("orvanta.library"));
        Check.isTrue(!r.output.contains("JNI_OnLoad"), "no JNI_OnLoad");
    }

    public void testPendingClassesAreSkipped() {
        for (String name : Pending.CLASSES) {
            Class<?> cls = NativeClasses.load(name);
            Check.isTrue(NativeClasses.EXPECTED.containsKey(name), "pending class is a binding class: " + name);
            Pending.skipMessage(cls);
        }
    }

    /** The natives without a handle run with any value. */
    public void testNativesWithoutHandlesRun() {
        com.morvane.qkedit.QKEditManager.nInitLogger();
        com.morvane.qkedit.QKEditManager.nInitLogger();
        for (int level : new int[] {-5, 100, 3}) com.morvane.qkedit.QKEditManager.nSetLoggerLevel(level);
        long options = com.morvane.qkedit.QKEditOptions.nCreateEditOptions(-1, 0, -30, 7, "", true, -1);
        Check.isTrue(options != 0, "options are always made");
        com.morvane.qkedit.QKEditOptions.nDeleteEditOptions(options);
    }

    /** Each built native binds: a call with a zero handle finds its symbol. */
    public void testBuiltNativesBind() throws Exception {
        for (String name : NativeClasses.EXPECTED.keySet()) {
            Class<?> cls = NativeClasses.load(name);
            if (Pending.isPending(cls)) continue;
            for (Method m : NativeClasses.natives(cls)) {
                if (Sweep.ALWAYS_CREATING.contains(Sweep.key(m))) continue;
                try {
                    m.invoke(null, Sweep.zeroArguments(m));
                } catch (InvocationTargetException e) {
                    throw new AssertionError(Sweep.key(m) + " threw " + e.getCause());
                }
            }
        }
    }
}
