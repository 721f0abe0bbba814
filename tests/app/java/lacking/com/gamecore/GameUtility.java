package com.gamecore;

/** An old host's utility class: only the network type, and the natives. */
public final class GameUtility {
    private GameUtility() {}

    public static int getNetworkType() {
        return 7;
    }

    public static native void nativeNotifyNetworkType(int type);
    public static native void nativeEndGame();
    public static native void nativeNotifyVideoFinish();
    public static native void nativeSetUpBreakpadPath(String folder);
}
