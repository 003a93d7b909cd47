package com.morvane.qkedit.test;

import com.morvane.qkedit.task.QKRenderEditTask;

/**
 * Exports in the child program. The engine stops a child that says nothing for about 10 s before
 * it starts, which a very busy machine can exceed: an export whose child never reported its start
 * is run again, up to ATTEMPTS times in all. What the export did is the caller's to check.
 */
public final class ChildExports {
    public static final int ATTEMPTS = 3;

    private ChildExports() {}

    /** The result of an export and the updater of its last attempt. */
    public static final class Outcome {
        public final int result;
        public final RecordingUpdater updater;

        Outcome(int result, RecordingUpdater updater) {
            this.result = result;
            this.updater = updater;
        }
    }

    /** Whether an attempt ended before its child reported its start. */
    public static boolean neverStarted(int result, RecordingUpdater updater) {
        return result == -1 && !updater.calls().contains("renderStarted");
    }

    /** Notes an attempt that is run again. */
    public static void noteRetry(int attempt) {
        System.out.println("child export not started in time, attempt " + attempt + " of " + ATTEMPTS);
    }

    /** The task's export in a child, reporting to a recording updater. */
    public static Outcome export(long task) {
        for (int attempt = 1;; attempt++) {
            RecordingUpdater updater = new RecordingUpdater();
            int result = QKRenderEditTask.nSaveVideoInProcess(task, updater);
            if (attempt == ATTEMPTS || !neverStarted(result, updater)) {
                return new Outcome(result, updater);
            }
            noteRetry(attempt);
        }
    }
}
