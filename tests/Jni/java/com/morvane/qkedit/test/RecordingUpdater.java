package com.morvane.qkedit.test;

import java.util.ArrayList;
import java.util.List;

/** An export updater that records its calls, in order, with their thread. */
public class RecordingUpdater {
    private final List<String> mCalls = new ArrayList<>();
    private final List<String> mThreads = new ArrayList<>();

    private synchronized void record(String call) {
        mCalls.add(call);
        mThreads.add(Thread.currentThread().getName());
    }

    public void renderStarted() {
        record("renderStarted");
    }

    public void renderUpdate(float progress) {
        record("renderUpdate:" + progress);
    }

    public void renderEnd(int code) {
        record("renderEnd:" + code);
    }

    public void renderCanceled() {
        record("renderCanceled");
    }

    public synchronized List<String> calls() {
        return new ArrayList<>(mCalls);
    }

    public synchronized List<String> threads() {
        return new ArrayList<>(mThreads);
    }
}
