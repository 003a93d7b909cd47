package com.morvane.qkedit.test;

public class EditFlowTest {
    public void testPlaceholder() {}
}
