package com.gamecore.test;

import com.gamecore.GameBitmap;
import com.gamecore.GameNative;
import com.gamecore.GameUtility;

/**
 * Plays the Android host's part against libgamecore.so in a plain JVM:
 *   TestHost LIBRARY PACKAGE_DIR STORAGE_DIR DUMP_DIR
 * Prints "java ..." lines the test reads next to the native log.
 */
public final class TestHost {
    /** Reached from scripts through the script-to-Java bridge. */
    public static String describe(int n, String s, boolean b, double d) {
        return s + ":" + (n * 2) + ":" + b + ":" + d;
    }

    public static int fail() {
        throw new IllegalStateException("from Java");
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        try {
            Class.forName("com.gamecore.test.TestProvider").getMethod("install", String.class).invoke(null, args[2]);
            System.out.println("java provider installed");
        } catch (ClassNotFoundException e) {
            System.out.println("java no provider");
        }
        GameUtility.nativeSetUpBreakpadPath(args[3]);
        GameNative.nativeSetPaths(args[1], args[2]);
        GameNative.nativeInit(800, 480);
        for (int i = 0; i < 3; i++) GameNative.nativeRender();
        GameNative.nativeTouchesBegin(0, 400f, 240f);
        GameNative.nativeTouchesMove(new int[] {0}, new float[] {410f}, new float[] {250f});
        GameNative.nativeTouchesEnd(0, 410f, 250f);
        GameNative.nativeTouchesCancel(new int[] {0, 1}, new float[] {1f}, new float[] {1f});
        GameUtility.nativeNotifyNetworkType(3);
        GameNative.nativeOnPause();
        GameNative.nativeOnResume();
        GameNative.nativeRender();
        // The GL context was lost and re-created: no second launch.
        GameNative.nativeInit(800, 480);
        GameNative.nativeRender();
        System.out.println("java back key " + GameNative.nativeKeyDown(4));
        GameBitmap.answerFitIndex(5);
        GameUtility.nativeNotifyVideoFinish();
        GameUtility.nativeEndGame();
        for (int i = 0; i < 3; i++) GameNative.nativeRender();
        System.out.println("java done");
    }
}
