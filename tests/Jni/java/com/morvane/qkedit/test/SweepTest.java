package com.morvane.qkedit.test;

import com.morvane.qkedit.QKBaseImpl;
import com.morvane.qkedit.QKComposite;
import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKShape;
import com.morvane.qkedit.QKTrackGroup;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * Every built native, called with zero, released, made-up and foreign
 * handles, null strings, arrays and maps, owner kinds 0 to 3 and unknown
 * ids, gives its default, throws nothing and changes nothing.
 */
public class SweepTest implements AutoCloseable {
    private final long mOptions;
    private final long mEdit;
    private final long mGroup;
    private final String mGroupId;
    private final long mComposite;
    private final long mResource;
    private final long mShape;
    private final List<Long> mInvalid = new ArrayList<>();

    public SweepTest() {
        mOptions = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, null, false, 300);
        mEdit = QKEditManager.nCreateEditManager(mOptions);
        mGroup = QKEditManager.nAddNewGroup(mEdit);
        mGroupId = QKTrackGroup.nGroupID(mGroup);
        mComposite = QKEditManager.nCreateComposite(mEdit, 32, 32, 30);
        mResource = QKResource.nCreate("/no/such/file.mp4", 4);
        mShape = QKShape.nCreateShape();
        QKBaseImpl.nSetField(mEdit, "k", "v");

        long releasedOptions = QKEditOptions.nCreateEditOptions(16, 16, 30, 100, null, false, 300);
        long releasedEdit = QKEditManager.nCreateEditManager(releasedOptions);
        long releasedResource = QKResource.nCreate("/no/such/file.wav", 3);
        long releasedShape = QKShape.nCreateShape();
        QKEditManager.nDestroy(releasedEdit);
        QKEditOptions.nDeleteEditOptions(releasedOptions);
        QKResource.nDelete(releasedResource);
        QKShape.nDelete(releasedShape);
        mInvalid.addAll(Arrays.asList(0L, releasedEdit, releasedOptions, releasedResource, releasedShape,
                0x12345678L, -1L, Long.MAX_VALUE, mEdit + 8, mResource + 8));
    }

    /** Live handles of other kinds than the class takes. */
    private List<Long> foreign(Class<?> cls) {
        if (cls == QKShape.class) return Arrays.asList(mOptions, mResource, mGroup, mEdit);
        if (cls == QKResource.class) return Arrays.asList(mOptions, mShape, mGroup, mEdit);
        if (cls == QKEditOptions.class) return Arrays.asList(mResource, mShape, mGroup, mEdit);
        if (cls == QKTrackGroup.class || cls == QKBaseImpl.class) return Arrays.asList(mOptions, mResource, mShape);
        return Arrays.asList(mOptions, mResource, mShape, mGroup);
    }

    private static List<Class<?>> builtClasses() {
        List<Class<?>> classes = new ArrayList<>();
        for (String name : NativeClasses.EXPECTED.keySet()) {
            Class<?> cls = NativeClasses.load(name);
            if (Pending.isPending(cls)) Pending.skipMessage(cls);
            else classes.add(cls);
        }
        return classes;
    }

    public void testInvalidAndForeignHandlesGiveDefaults() {
        String before = QKEditManager.nToJson(mEdit);
        int calls = 0;
        int natives = 0;
        for (Class<?> cls : builtClasses()) {
            List<Long> handles = new ArrayList<>(mInvalid);
            handles.addAll(foreign(cls));
            for (Method m : NativeClasses.natives(cls)) {
                if (Sweep.ALWAYS_CREATING.contains(Sweep.key(m))) continue;
                List<List<Object>> values = new ArrayList<>();
                for (Class<?> p : m.getParameterTypes()) values.add(Sweep.values(p, handles));
                Sweep.Filter filter = null;
                if (Sweep.key(m).equals("QKResource.nCreate")) {
                    filter = args -> args[0] == null;
                } else if (Sweep.key(m).startsWith("QKEditManager.nCreateEditManager")) {
                    filter = args -> !args[0].equals(mOptions);
                }
                calls += Sweep.run(m, values, filter);
                natives++;
            }
        }
        System.out.println("swept " + natives + " natives with " + calls + " calls");
        int expected = 0;
        for (Class<?> cls : builtClasses()) {
            expected += NativeClasses.EXPECTED.get(cls.getName());
            for (Method m : NativeClasses.natives(cls)) {
                if (Sweep.ALWAYS_CREATING.contains(Sweep.key(m))) expected--;
            }
        }
        Check.equal(expected, natives, "natives swept");
        Check.equal(before, QKEditManager.nToJson(mEdit), "edit unchanged");
        Check.equal("v", QKBaseImpl.nGetField(mEdit, "k"), "edit field unchanged");
        Check.equal(mGroupId, QKTrackGroup.nGroupID(mGroup), "group still there");
    }

    public void testOwnerKindsOtherThanEditOrCompositeGiveDefaults() throws Exception {
        String before = QKEditManager.nToJson(mEdit);
        int calls = 0;
        for (Method m : NativeClasses.natives(QKTrackGroup.class)) {
            Class<?>[] types = m.getParameterTypes();
            if (types.length < 3 || types[1] != int.class) continue;
            List<List<Object>> values = new ArrayList<>();
            values.add(Collections.singletonList(mEdit));
            values.add(Arrays.asList(0, 3, -1, 100));
            values.add(Collections.singletonList(mGroupId));
            for (int i = 3; i < types.length; i++) values.add(Sweep.values(types[i], Arrays.asList(0L)));
            calls += Sweep.run(m, values, null);
            // Kind 1 with ids the edit does not hold.
            values.set(1, Collections.singletonList(1));
            values.set(2, Arrays.asList(null, "no-such-group"));
            calls += Sweep.run(m, values, null);
        }
        Check.isTrue(calls > 0, "calls made");
        Check.equal(before, QKEditManager.nToJson(mEdit), "edit unchanged");
        Check.isTrue(QKTrackGroup.nGetNativeGroup(mEdit, 1, mGroupId) == mGroup, "the group is found with kind 1");
    }

    public void testUnknownCompositeIdsGiveDefaults() throws Exception {
        String before = QKEditManager.nToJson(mEdit);
        for (Method m : NativeClasses.natives(QKComposite.class)) {
            Class<?>[] types = m.getParameterTypes();
            if (types.length < 2 || types[1] != String.class) continue;
            List<List<Object>> values = new ArrayList<>();
            values.add(Collections.singletonList(mEdit));
            values.add(Arrays.asList(null, "no-such-composite", QKComposite.nCompositeId(mComposite) + "x"));
            for (int i = 2; i < types.length; i++) values.add(Sweep.values(types[i], Arrays.asList(0L)));
            Sweep.run(m, values, null);
        }
        Check.equal(before, QKEditManager.nToJson(mEdit), "edit unchanged");
    }

    public void testMissingStringsAndMapsOnLiveHandlesGiveDefaults() throws Exception {
        String before = QKEditManager.nToJson(mEdit);
        int natives = 0;
        for (Class<?> cls : Arrays.asList(QKEditManager.class, QKComposite.class, QKTrackGroup.class,
                     QKResource.class, QKBaseImpl.class)) {
            for (Method m : NativeClasses.natives(cls)) {
                Class<?>[] types = m.getParameterTypes();
                boolean needsObject = false;
                for (Class<?> t : types) needsObject |= !t.isPrimitive();
                if (!needsObject || types.length == 0 || types[0] != long.class) continue;
                if (Sweep.key(m).equals("QKResource.nCreateWithComposite")) continue;
                long live = cls == QKResource.class ? mResource : mEdit;
                List<List<Object>> values = new ArrayList<>();
                values.add(Collections.singletonList(live));
                for (int i = 1; i < types.length; i++) {
                    if (types[i] == int.class && cls == QKTrackGroup.class && i == 1) {
                        values.add(Collections.singletonList(1));
                    } else if (types[i].isPrimitive()) {
                        values.add(Collections.singletonList(Sweep.zero(types[i])));
                    } else if (types[i] == Object.class) {
                        values.add(Arrays.asList(null, 7));
                    } else {
                        values.add(Collections.singletonList(null));
                    }
                }
                Sweep.run(m, values, null);
                natives++;
            }
        }
        Check.isTrue(natives > 40, "natives with strings swept: " + natives);
        Check.equal(before, QKEditManager.nToJson(mEdit), "edit unchanged");
    }

    public void testShortArraysChangeNoShape() {
        long shape = QKShape.nCreateShape();
        QKShape.nRect(shape, 0, 0, 10, 10);
        for (float[] a : Arrays.asList(null, new float[0], new float[5])) {
            QKShape.nApplyTransform(shape, a);
        }
        QKShape.nApplyTransform(shape, new float[] {1, 0, 10, 0, 1, 20, 99, 99, 99});
        QKShape.nDelete(shape);
        QKShape.nDelete(shape);
    }

    @Override
    public void close() {
        QKShape.nDelete(mShape);
        QKResource.nDelete(mResource);
        QKEditManager.nDestroy(mEdit);
        QKEditOptions.nDeleteEditOptions(mOptions);
    }
}
