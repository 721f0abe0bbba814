package com.gamecore;

/**
 * The native side of the game's GL renderer: surface creation, one call per
 * frame, touches, keys and pause/resume. Every call must come from the GL thread.
 */
public final class GameNative {
    private static double sAnimationInterval = 1.0 / 60.0;

    private GameNative() {}

    /** Where the game package (an .apk/.zip, or a folder holding assets/) and the writable folder are. */
    public static native void nativeSetPaths(String packagePath, String writablePath);

    /** Each time the GL surface is created; the first call launches the game. */
    public static native void nativeInit(int width, int height);

    /** One frame. */
    public static native void nativeRender();

    public static native void nativeTouchesBegin(int id, float x, float y);
    public static native void nativeTouchesMove(int[] ids, float[] xs, float[] ys);
    public static native void nativeTouchesEnd(int id, float x, float y);
    public static native void nativeTouchesCancel(int[] ids, float[] xs, float[] ys);

    /** Back and menu keys; true when the game handled the key. */
    public static native boolean nativeKeyDown(int keyCode);

    public static native void nativeOnPause();
    public static native void nativeOnResume();

    /** Called by the native side: seconds between frames the renderer should keep. */
    public static void setAnimationInterval(double seconds) {
        sAnimationInterval = seconds;
    }

    public static double getAnimationInterval() {
        return sAnimationInterval;
    }
}
