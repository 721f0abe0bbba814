package com.gamecore.test;

import com.gamecore.GameUtility;

/** Fixed device facts, and the host actions echoed to standard output. */
public final class TestProvider implements GameUtility.Provider {
    private final String mStorage;

    private TestProvider(String storage) {
        mStorage = storage;
    }

    public static void install(String storage) {
        GameUtility.setProvider(new TestProvider(storage));
    }

    @Override public String getDeviceID() { return "jvm-device"; }
    @Override public int getNetworkType() { return 3; }
    @Override public int getAvailMemory() { return 512; }
    @Override public int getTotalMemory() { return 2048; }
    @Override public String getAbsolutePathOnExternalStorage() { return mStorage + "/external/"; }
    @Override public String getExpansionAPKPath() { return mStorage + "/obb/"; }
    @Override public int getPackageVersionCode() { return 42; }
    @Override public String getOSVersion() { return "jvm-os"; }
    @Override public String getPackageVersionName() { return "4.2"; }
    @Override public long getInstallTime() { return 1700000000L; }
    @Override public void installPackage(String path) { System.out.println("java install " + path); }
    @Override public void jumpToURL(String url) { System.out.println("java url " + url); }
    @Override public void playVideo(String path) { System.out.println("java video " + path); }
}
