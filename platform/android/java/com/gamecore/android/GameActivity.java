package com.gamecore.android;

import android.app.ActivityManager;
import android.content.Context;
import android.content.Intent;
import android.net.ConnectivityManager;
import android.net.NetworkInfo;
import android.net.Uri;
import android.opengl.GLSurfaceView;
import android.os.Bundle;
import android.provider.Settings;

import com.gamecore.GameNative;
import com.gamecore.GameUtility;

import java.io.File;

import javax.microedition.khronos.egl.EGLConfig;
import javax.microedition.khronos.opengles.GL10;

/** The Android host: a GL surface whose renderer drives the native frame. */
public class GameActivity extends android.app.Activity implements GameUtility.Provider {
    private GLSurfaceView mView;

    @Override
    protected void onCreate(Bundle state) {
        super.onCreate(state);
        System.loadLibrary("gamecore");
        GameUtility.setProvider(this);
        GameUtility.nativeSetUpBreakpadPath(getExternalFilesDir(null).getAbsolutePath());
        GameNative.nativeSetPaths(getApplicationInfo().sourceDir, getFilesDir().getAbsolutePath());
        mView = new GLSurfaceView(this);
        mView.setEGLContextClientVersion(2);
        mView.setRenderer(new GLSurfaceView.Renderer() {
            @Override public void onSurfaceCreated(GL10 gl, EGLConfig config) {}
            @Override public void onSurfaceChanged(GL10 gl, int width, int height) {
                GameNative.nativeInit(width, height);
            }
            @Override public void onDrawFrame(GL10 gl) {
                GameNative.nativeRender();
            }
        });
        setContentView(mView);
    }

    @Override
    protected void onPause() {
        super.onPause();
        mView.queueEvent(GameNative::nativeOnPause);
        mView.onPause();
    }

    @Override
    protected void onResume() {
        super.onResume();
        mView.onResume();
        mView.queueEvent(GameNative::nativeOnResume);
    }

    @Override public String getDeviceID() {
        return Settings.Secure.getString(getContentResolver(), Settings.Secure.ANDROID_ID);
    }

    @Override public int getNetworkType() {
        ConnectivityManager cm = (ConnectivityManager) getSystemService(Context.CONNECTIVITY_SERVICE);
        NetworkInfo info = cm.getActiveNetworkInfo();
        return info == null ? 0 : info.getType() + 1;
    }

    private ActivityManager.MemoryInfo memoryInfo() {
        ActivityManager am = (ActivityManager) getSystemService(Context.ACTIVITY_SERVICE);
        ActivityManager.MemoryInfo info = new ActivityManager.MemoryInfo();
        am.getMemoryInfo(info);
        return info;
    }

    @Override public int getAvailMemory() { return (int) (memoryInfo().availMem >> 20); }
    @Override public int getTotalMemory() { return (int) (memoryInfo().totalMem >> 20); }

    @Override public String getAbsolutePathOnExternalStorage() {
        File dir = getExternalFilesDir(null);
        return dir == null ? "" : dir.getAbsolutePath() + "/";
    }

    @Override public String getExpansionAPKPath() {
        File dir = getObbDir();
        return dir == null ? "" : dir.getAbsolutePath() + "/";
    }

    @Override public int getPackageVersionCode() {
        try {
            return getPackageManager().getPackageInfo(getPackageName(), 0).versionCode;
        } catch (Exception e) {
            return 0;
        }
    }

    @Override public String getOSVersion() {
        return android.os.Build.VERSION.RELEASE;
    }

    @Override public String getPackageVersionName() {
        try {
            return getPackageManager().getPackageInfo(getPackageName(), 0).versionName;
        } catch (Exception e) {
            return "";
        }
    }

    @Override public long getInstallTime() {
        try {
            return getPackageManager().getPackageInfo(getPackageName(), 0).firstInstallTime / 1000;
        } catch (Exception e) {
            return 0;
        }
    }

    @Override public void installPackage(String path) {
        Intent intent = new Intent(Intent.ACTION_VIEW);
        intent.setDataAndType(Uri.fromFile(new File(path)), "application/vnd.android.package-archive");
        intent.addFlags(Intent.FLAG_ACTIVITY_NEW_TASK);
        startActivity(intent);
    }

    @Override public void jumpToURL(String url) {
        startActivity(new Intent(Intent.ACTION_VIEW, Uri.parse(url)));
    }

    @Override public void playVideo(String path) {
        // Full-screen playback belongs to the video activity of the game; it
        // calls GameUtility.nativeNotifyVideoFinish when done.
    }
}
