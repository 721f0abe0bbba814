// Device facts and host actions answered by the Java host's utility class
// (com.gamecore.GameUtility), each looked up by name and signature on every call.
// A missing method gives the fallback noted beside it. Texts are valid until the
// current autorelease pool drains (end of frame). GL thread.
#pragma once

extern "C" {

const char* getDeviceIDJNI();                      // null
int getNetworkTypeJNI();                           // 0
int getAvailMemoryJNI();                           // 1000
int getTotalMemoryJNI();                           // 1000
const char* getAbsolutePathOnExternalStorageJNI(); // null
const char* getExpansionAPKPathJNI();              // null
int getPackageVersionCodeJNI();                    // 0
const char* getOSVersionJNI();                     // null
const char* getPackageVersionNameJNI();            // null
long long getInstallTimeJNI();                     // 0
void installPackageJNI(const char* path);          // nothing happens
void jumpToURLJNI(const char* url);                // nothing happens
void playVideoJNI(const char* file);               // nothing happens
// The renderer's frame interval; logs "... error to get methodInfo" when missing.
void setAnimationIntervalJNI(double seconds);
}

// Java class names (slash form) the queries and the interval go to.
constexpr const char* kJavaUtilityClass = "com/gamecore/GameUtility";
constexpr const char* kJavaRendererClass = "com/gamecore/GameNative";
