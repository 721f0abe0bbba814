/*
 * Answers native queries by calling static methods of the Java utility class, and passes the frame
 * interval to the renderer class. Three helpers cover the common shapes: a string result, an int
 * result, and a call taking one string. Each looks the method up, calls it, clears any Java
 * exception and drops its local references, so a failure in Java reaches the caller as null, as a
 * fallback number or not at all.
 */
#include "app/jni/JavaQueries.h"

#include <string>
#include <utility>

#include "app/PooledText.h"
#include "app/jni/JniHelper.h"
#include "engine/Log.h"
#include "engine/Ref.h"

namespace {

// Memory figures the Java side could not give: large enough not to trigger any
// low-memory path.
constexpr int kUnknownMemoryMB = 1000;

const char* CallStringQuery(const char* method) {
  JniMethodInfo info;
  if (!JniHelper::GetStaticMethodInfo(info, kJavaUtilityClass, method, "()Ljava/lang/String;")) return nullptr;
  jstring value = static_cast<jstring>(info.env->CallStaticObjectMethod(info.classID, info.methodID));
  // Has to come before the string is read below, since most JNI calls are not allowed while an
  // exception is pending.
  const bool failed = JniHelper::ClearException(info.env);
  info.env->DeleteLocalRef(info.classID);
  if (failed || value == nullptr) return nullptr;
  std::string text = JniHelper::JStringToString(info.env, value);
  info.env->DeleteLocalRef(value);
  // The local text dies with this function, so the pointer must come from the pooled copy. An
  // empty Java string gives an empty text, not null.
  return PooledCopy(std::move(text));
}

int CallIntQuery(const char* method, int fallback) {
  JniMethodInfo info;
  if (!JniHelper::GetStaticMethodInfo(info, kJavaUtilityClass, method, "()I")) return fallback;
  const jint value = info.env->CallStaticIntMethod(info.classID, info.methodID);
  const bool failed = JniHelper::ClearException(info.env);
  info.env->DeleteLocalRef(info.classID);
  // After a throw the returned number means nothing: a failing getTotalMemory answers 1000, not
  // whatever value came back.
  return failed ? fallback : static_cast<int>(value);
}

void CallStringAction(const char* className, const char* method, const char* argument) {
  JniMethodInfo info;
  if (!JniHelper::GetStaticMethodInfo(info, className, method, "(Ljava/lang/String;)V")) return;
  // NewStringUTF needs a real pointer, so a null argument reaches Java as an empty string.
  jstring text = info.env->NewStringUTF(argument != nullptr ? argument : "");
  info.env->CallStaticVoidMethod(info.classID, info.methodID, text);
  JniHelper::ClearException(info.env);
  if (text != nullptr) info.env->DeleteLocalRef(text);
  info.env->DeleteLocalRef(info.classID);
}

}  // namespace

extern "C" {

// Callers of the string queries neither free the result nor keep it past the next pool drain, and
// must expect null.
const char* getDeviceIDJNI() { return CallStringQuery("getDeviceID"); }
int getNetworkTypeJNI() { return CallIntQuery("getNetworkType", 0); }
int getAvailMemoryJNI() { return CallIntQuery("getAvailMemory", kUnknownMemoryMB); }
int getTotalMemoryJNI() { return CallIntQuery("getTotalMemory", kUnknownMemoryMB); }
const char* getAbsolutePathOnExternalStorageJNI() { return CallStringQuery("getAbsolutePathOnExternalStorage"); }
const char* getExpansionAPKPathJNI() { return CallStringQuery("getExpansionAPKPath"); }
int getPackageVersionCodeJNI() { return CallIntQuery("getPackageVersionCode", 0); }
const char* getOSVersionJNI() { return CallStringQuery("getOSVersion"); }
const char* getPackageVersionNameJNI() { return CallStringQuery("getPackageVersionName"); }

// Written out because CallIntQuery is tied to the int signature and a Java long needs 64 bits.
// Both a failed lookup and a throw give 0.
long long getInstallTimeJNI() {
  JniMethodInfo info;
  if (!JniHelper::GetStaticMethodInfo(info, kJavaUtilityClass, "getInstallTime", "()J")) return 0;
  const jlong value = info.env->CallStaticLongMethod(info.classID, info.methodID);
  const bool failed = JniHelper::ClearException(info.env);
  info.env->DeleteLocalRef(info.classID);
  return failed ? 0 : static_cast<long long>(value);
}
void installPackageJNI(const char* path) { CallStringAction(kJavaUtilityClass, "installPackage", path); }
void jumpToURLJNI(const char* url) { CallStringAction(kJavaUtilityClass, "jumpToURL", url); }
void playVideoJNI(const char* file) { CallStringAction(kJavaUtilityClass, "playVideo", file); }

// The double argument and the renderer class fit none of the helpers. A failed lookup is logged
// here, whereas the helpers themselves log nothing.
void setAnimationIntervalJNI(double seconds) {
  JniMethodInfo info;
  if (!JniHelper::GetStaticMethodInfo(info, kJavaRendererClass, "setAnimationInterval", "(D)V")) {
    engine::Log("%s %d: error to get methodInfo", __FUNCTION__, __LINE__);
    return;
  }
  info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jdouble>(seconds));
  JniHelper::ClearException(info.env);
  info.env->DeleteLocalRef(info.classID);
}

}  // extern "C"
