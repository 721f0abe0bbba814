package com.gamecore;

/**
 * Device facts and host actions the native side asks for, and the native calls
 * the host makes outside the frame (connectivity, end of game, end of video,
 * crash-dump folder). The activity installs a Provider that answers from the
 * Android context; without one the answers are neutral.
 */
public final class GameUtility {
    /** What the platform answers; the Android activity implements it. */
    public interface Provider {
        String getDeviceID();
        int getNetworkType();
        int getAvailMemory();
        int getTotalMemory();
        String getAbsolutePathOnExternalStorage();
        String getExpansionAPKPath();
        int getPackageVersionCode();
        String getOSVersion();
        String getPackageVersionName();
        long getInstallTime();
        void installPackage(String path);
        void jumpToURL(String url);
        void playVideo(String path);
    }

    private static Provider sProvider;

    private GameUtility() {}

    public static void setProvider(Provider provider) {
        sProvider = provider;
    }

    public static String getDeviceID() {
        return sProvider != null ? sProvider.getDeviceID() : "";
    }

    public static int getNetworkType() {
        return sProvider != null ? sProvider.getNetworkType() : 0;
    }

    public static int getAvailMemory() {
        return sProvider != null ? sProvider.getAvailMemory() : 0;
    }

    public static int getTotalMemory() {
        return sProvider != null ? sProvider.getTotalMemory() : 0;
    }

    public static String getAbsolutePathOnExternalStorage() {
        return sProvider != null ? sProvider.getAbsolutePathOnExternalStorage() : "";
    }

    public static String getExpansionAPKPath() {
        return sProvider != null ? sProvider.getExpansionAPKPath() : "";
    }

    public static int getPackageVersionCode() {
        return sProvider != null ? sProvider.getPackageVersionCode() : 0;
    }

    public static String getOSVersion() {
        return sProvider != null ? sProvider.getOSVersion() : "";
    }

    public static String getPackageVersionName() {
        return sProvider != null ? sProvider.getPackageVersionName() : "";
    }

    public static long getInstallTime() {
        return sProvider != null ? sProvider.getInstallTime() : 0;
    }

    public static void installPackage(String path) {
        if (sProvider != null) sProvider.installPackage(path);
    }

    public static void jumpToURL(String url) {
        if (sProvider != null) sProvider.jumpToURL(url);
    }

    public static void playVideo(String path) {
        if (sProvider != null) sProvider.playVideo(path);
    }

    public static native void nativeNotifyNetworkType(int type);
    public static native void nativeEndGame();
    public static native void nativeNotifyVideoFinish();
    public static native void nativeSetUpBreakpadPath(String folder);
}
