package com.gamecore;

/**
 * Text fitting for the native text renderer: when a text must be cut to a
 * width, the answer (the character index to cut at) goes back through
 * nativeGetFitIndex before the native call returns.
 */
public final class GameBitmap {
    private GameBitmap() {}

    /** Tells the native side where text of the given width must be cut. */
    public static void answerFitIndex(int index) {
        nativeGetFitIndex(index);
    }

    public static native void nativeGetFitIndex(int index);
}
