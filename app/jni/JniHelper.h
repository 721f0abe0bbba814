// The Java VM of the process and the few things native code does with it: get
// the calling thread's environment, look up static methods, convert strings.
// The VM is stored once when the library loads; the helpers work on any thread
// the VM knows (the GL thread in practice).
#pragma once

#include <jni.h>

#include <string>

struct JniMethodInfo {
  JNIEnv* env = nullptr;
  jclass classID = nullptr;
  jmethodID methodID = nullptr;
};

class JniHelper {
 public:
  static void SetJavaVM(JavaVM* vm);
  static JavaVM* GetJavaVM();
  // The current thread's environment, attaching the thread when it is not yet
  // known to the VM; null without a VM.
  static JNIEnv* GetEnv();

  // Finds className's static method; false, quietly (callers have fallbacks), with
  // any Java exception cleared and the class reference released, when it is missing.
  // On success the caller releases info.classID with DeleteLocalRef.
  static bool GetStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                  const char* signature);

  // A Java string's UTF-8 text; "" for null.
  static std::string JStringToString(JNIEnv* env, jstring text);
  // Clears and logs a pending Java exception; true when there was one.
  static bool ClearException(JNIEnv* env);
};
