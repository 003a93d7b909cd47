package com.morvane.qkedit.test;

import com.morvane.qkedit.QKEditManager;
import com.morvane.qkedit.QKEditOptions;
import com.morvane.qkedit.QKResource;
import com.morvane.qkedit.QKShape;
import java.util.Map;
import java.util.TreeMap;

/** Resources, their fields and the lifetime of resource and shape handles. */
public class ResourceTest {
    public void testPathThatCannotBeProbedGivesAnInvalidHandle() {
        long resource = QKResource.nCreate("/no/such/clip.mp4", 4);
        Check.isTrue(resource != 0, "a handle");
        Check.isTrue(!QKResource.nIsValid(resource), "not valid");
        QKResource.nDelete(resource);
        QKResource.nDelete(resource);
        Check.isTrue(!QKResource.nIsValid(resource), "released");
        Check.equal(0L, QKResource.nCreate(null, 4), "null path");
    }

    public void testCompositeResource() {
        long options = QKEditOptions.nCreateEditOptions(64, 64, 30, 100, null, false, 300);
        long edit = QKEditManager.nCreateEditManager(options);
        try {
            long composite = QKEditManager.nCreateComposite(edit, 40, 30, 60);
            String id = com.morvane.qkedit.QKComposite.nCompositeId(composite);
            long resource = QKResource.nCreateWithComposite(edit, id);
            Check.isTrue(QKResource.nIsValid(resource), "valid");
            Check.equal(2, QKResource.nResourceType(resource), "composite type");
            Check.equal(id, QKResource.nCompositeId(resource), "composite id");
            Check.equal(new int[] {40, 30}, QKResource.nSize(resource), "size");
            Check.near(2.0, QKResource.nDuration(resource), 1e-6, "duration");
            QKResource.nDelete(resource);
            Check.equal(0L, QKResource.nCreateWithComposite(edit, "no-such-composite"), "unknown composite");
        } finally {
            QKEditManager.nDestroy(edit);
            QKEditOptions.nDeleteEditOptions(options);
        }
    }

    public void testResourceFields() {
        long resource = QKResource.nCreate("/no/such/tone.wav", 3);
        try {
            Check.equal("", QKResource.nGetField(resource, "absent"), "absent key");
            Check.equal(null, QKResource.nGetField(0, "absent"), "0 handle");
            Check.equal(null, QKResource.nGetField(resource, null), "null key");
            QKResource.nSetField(resource, "name", "Tön 😀");
            QKResource.nSetField(resource, "b", "2");
            Map<Object, Object> map = new TreeMap<>();
            map.put("b", "old");
            map.put("c", "3");
            QKResource.nGetFields(resource, map);
            Check.equal("{b=2, c=3, name=Tön 😀}", map.toString(), "map");
            QKResource.nRemoveField(resource, "b");
            Check.equal("", QKResource.nGetField(resource, "b"), "removed");
            QKResource.nClearFields(resource);
            Check.equal("", QKResource.nGetField(resource, "name"), "cleared");
        } finally {
            QKResource.nDelete(resource);
        }
    }

    /** Standard UTF-8 in both directions; an unpaired surrogate becomes U+FFFD. */
    public void testStringsCrossAsUtf8() {
        long resource = QKResource.nCreate("/no/such/tone.wav", 3);
        try {
            String[][] rows = {
                {"plain", "plain"},
                {"\u00e9\u4e2d\ud83d\ude00\u0000x", "\u00e9\u4e2d\ud83d\ude00\u0000x"},
                {"a\ud800b", "a\ufffdb"},
                {"\udc00", "\ufffd"},
                {"", ""},
            };
            for (String[] row : rows) {
                QKResource.nSetField(resource, "k", row[0]);
                Check.equal(row[1], QKResource.nGetField(resource, "k"), "field " + row[0]);
            }
            long withEmojiPath = QKResource.nCreate("/no/such/\ud83c\udfac.mp4", 4);
            Check.equal("/no/such/\ud83c\udfac.mp4", QKResource.nResourcePath(withEmojiPath), "path");
            QKResource.nDelete(withEmojiPath);
        } finally {
            QKResource.nDelete(resource);
        }
    }

    public void testMapThatRefusesPutStopsTheFilling() {
        long resource = QKResource.nCreate("/no/such/tone.wav", 3);
        try {
            QKResource.nSetField(resource, "a", "1");
            QKResource.nSetField(resource, "b", "2");
            Map<String, String> frozen = java.util.Collections.unmodifiableMap(new TreeMap<>());
            boolean threw = false;
            try {
                QKResource.nGetFields(resource, frozen);
            } catch (UnsupportedOperationException e) {
                threw = true;
            }
            Check.isTrue(threw, "the map's own exception reaches Java");
            QKResource.nGetFields(resource, "not a map");
            QKResource.nGetFields(resource, 7);
        } finally {
            QKResource.nDelete(resource);
        }
    }

    /** Handles made, used and released on four threads at once. */
    public void testHandlesFromManyThreads() throws Exception {
        final int threads = 4;
        final java.util.concurrent.atomic.AtomicReference<Throwable> failure =
                new java.util.concurrent.atomic.AtomicReference<>();
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final String name = "worker" + t;
            workers[t] = new Thread(() -> {
                try {
                    for (int i = 0; i < 300; i++) {
                        long resource = QKResource.nCreate("/no/such/" + name + ".mp4", 4);
                        long shape = QKShape.nCreateShape();
                        QKResource.nSetField(resource, "n", Integer.toString(i));
                        Check.equal(Integer.toString(i), QKResource.nGetField(resource, "n"), "field");
                        QKShape.nCircle(shape, 1, 1, 1);
                        QKResource.nDelete(resource);
                        QKShape.nDelete(shape);
                    }
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            });
            workers[t].start();
        }
        for (Thread w : workers) {
            w.join(60000);
            Check.isTrue(!w.isAlive(), "worker finished in time");
        }
        if (failure.get() != null) throw new AssertionError(failure.get());
    }

    public void testShapeHandles() {
        long shape = QKShape.nCreateShape();
        Check.isTrue(shape != 0, "a shape");
        QKShape.nQuadTo(shape, 1, 1, 2, 2);
        QKShape.nMoveTo(shape, 0, 0);
        QKShape.nLineTo(shape, 10, 0);
        QKShape.nBezierTo(shape, 10, 5, 5, 10, 0, 10);
        QKShape.nClosePath(shape);
        QKShape.nRect(shape, 0, 0, 4, 4);
        QKShape.nRoundRect(shape, 0, 0, 4, 4, 1);
        QKShape.nEllipse(shape, 5, 5, 2, 3);
        QKShape.nCircle(shape, 5, 5, 2);
        QKShape.nRotate(shape, 30);
        QKShape.nTranslate(shape, 1, 2);
        QKShape.nScale(shape, 2, 2);
        QKShape.nApplyTransform(shape, new float[] {1, 0, 10, 0, 1, 20});
        QKShape.nClear(shape);
        QKShape.nDelete(shape);
        QKShape.nDelete(shape);
        QKShape.nMoveTo(shape, 0, 0);
    }
}
