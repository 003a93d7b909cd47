package com.morvane.qkedit.test;

public class ResourceTest {
    public void testPlaceholder() {}
}
