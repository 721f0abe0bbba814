/*
 * Keeps the process's Java VM in one global and builds the other helpers on it. SetJavaVM has to
 * run first; until then GetEnv returns null and method lookups fail. GetStaticMethodInfo starts
 * from GetEnv and clears any lookup exception before it returns.
 */
#include "app/jni/JniHelper.h"

#include "engine/Log.h"

namespace {

JavaVM* g_vm = nullptr;

}  // namespace

void JniHelper::SetJavaVM(JavaVM* vm) { g_vm = vm; }

JavaVM* JniHelper::GetJavaVM() { return g_vm; }

JNIEnv* JniHelper::GetEnv() {
  if (g_vm == nullptr) return nullptr;
  void* env = nullptr;
  const jint state = g_vm->GetEnv(&env, JNI_VERSION_1_4);
  if (state == JNI_OK) return static_cast<JNIEnv*>(env);
  if (state == JNI_EDETACHED) {
    JNIEnv* attached = nullptr;
#ifdef __ANDROID__
    // Android's jni.h takes a JNIEnv** here and the desktop JDK's a void**, hence the two forms of
    // one call.
    if (g_vm->AttachCurrentThread(&attached, nullptr) == JNI_OK) return attached;
#else
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) == JNI_OK) return attached;
#endif
  }
  engine::Log("JniHelper: no Java environment for this thread");
  return nullptr;
}

bool JniHelper::ClearException(JNIEnv* env) {
  if (env == nullptr || !env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

bool JniHelper::GetStaticMethodInfo(JniMethodInfo& info, const char* className, const char* methodName,
                                    const char* signature) {
  // Reset first, so a failed lookup leaves null fields and no stale ones.
  info = JniMethodInfo();
  JNIEnv* env = GetEnv();
  if (env == nullptr) return false;
  jclass classID = env->FindClass(className);
  if (classID == nullptr) {
    // With an exception pending, most further JNI calls are illegal.
    ClearException(env);
    return false;
  }
  jmethodID methodID = env->GetStaticMethodID(classID, methodName, signature);
  if (methodID == nullptr) {
    ClearException(env);
    env->DeleteLocalRef(classID);
    return false;
  }
  info.env = env;
  info.classID = classID;
  info.methodID = methodID;
  return true;
}

std::string JniHelper::JStringToString(JNIEnv* env, jstring text) {
  if (env == nullptr || text == nullptr) return std::string();
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) {
    ClearException(env);
    return std::string();
  }
  // Copied before the release, which ends the life of chars.
  std::string result(chars);
  env->ReleaseStringUTFChars(text, chars);
  return result;
}
