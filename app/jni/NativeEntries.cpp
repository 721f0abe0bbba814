// The natives of the Java host classes (com.gamecore.GameNative, GameUtility,
// GameBitmap). Each converts its arguments and calls the shared host entry
// points; all but the library load run on the GL thread.
#include <jni.h>

#include <memory>
#include <vector>

#include "app/GameHost.h"
#include "app/jni/JavaQueries.h"
#include "app/jni/JniGLView.h"
#include "app/jni/JniHelper.h"
#include "app/jni/JniHostServices.h"
#include "platform/HostServices.h"
#include "app/GameApplication.h"
#include "engine/FileService.h"
#include "content/LogFile.h"
#include "resource/ResService.h"

namespace {

// Owns the view; gamehost::Init receives only the raw pointer, so this has to stay alive while the
// host uses it.
std::unique_ptr<engine::GLView> g_view;

// Copies a Java touch batch; false when the arrays disagree in length.
bool ReadTouches(JNIEnv* env, jintArray ids, jfloatArray xs, jfloatArray ys, std::vector<int>* outIds,
                 std::vector<float>* outXs, std::vector<float>* outYs) {
  if (ids == nullptr || xs == nullptr || ys == nullptr) return false;
  const jsize count = env->GetArrayLength(ids);
  // One count drives all three copies below, so a shorter array would raise an index exception and
  // a longer one would lose touches.
  if (env->GetArrayLength(xs) != count || env->GetArrayLength(ys) != count) return false;
  outIds->resize(static_cast<std::size_t>(count));
  outXs->resize(static_cast<std::size_t>(count));
  outYs->resize(static_cast<std::size_t>(count));
  // The cast relies on jint and int having the same size.
  env->GetIntArrayRegion(ids, 0, count, reinterpret_cast<jint*>(outIds->data()));
  env->GetFloatArrayRegion(xs, 0, count, outXs->data());
  env->GetFloatArrayRegion(ys, 0, count, outYs->data());
  // An exception raised while copying is cleared here and turns into false, so the caller drops
  // the whole batch.
  return !JniHelper::ClearException(env);
}

}  // namespace

extern "C" {

// The VM calls this while loading the library, so the VM pointer is stored before
// JniHelper::GetEnv needs it. The version returned is the one GetEnv asks for.
JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
  JniHelper::SetJavaVM(vm);
  return JNI_VERSION_1_4;
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeSetPaths(JNIEnv* env, jclass, jstring packagePath,
                                                                   jstring writablePath) {
  // The paths come before the log is installed, because the log file goes into the writable
  // folder. A null Java string sets an empty path.
  engine::FileService* files = engine::FileService::sharedFileService();
  files->setPackagePath(JniHelper::JStringToString(env, packagePath));
  files->setWritablePath(JniHelper::JStringToString(env, writablePath));
  // From here on every log line also goes to the run log in the writable folder.
  LogFile::sharedLogFile()->Install(ResService::sharedResService()->GetLogBuffer());
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeInit(JNIEnv*, jclass, jint width, jint height) {
  // The services, interval sink, external path and view are set up only until the host reports
  // itself initialized, and all before Init. A later call skips to Init with the view already held
  // and the new size.
  if (!gamehost::IsInitialized()) {
    platform::SetHostServices(SharedJniHostServices());
    GameApplication::SetAnimationIntervalSink(setAnimationIntervalJNI);
    // Null when the Java method is missing; the external path is then left as it was.
    if (const char* external = getAbsolutePathOnExternalStorageJNI()) {
      engine::FileService::sharedFileService()->setExternalStoragePath(external);
    }
    g_view = CreateJniGLView(width, height);
    // Without a view Init is not reached.
    if (!g_view) return;
  }
  gamehost::Init(g_view.get(), width, height);
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeRender(JNIEnv*, jclass) { gamehost::Frame(); }

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeTouchesBegin(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
  gamehost::TouchesBegin(id, x, y);
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeTouchesEnd(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
  gamehost::TouchesEnd(id, x, y);
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeTouchesMove(JNIEnv* env, jclass, jintArray ids,
                                                                      jfloatArray xs, jfloatArray ys) {
  std::vector<int> touchIds;
  std::vector<float> touchXs, touchYs;
  // A batch with a null array or unequal lengths is dropped whole. An empty one still goes through
  // with a count of 0. The host gets pointers into local vectors, valid only during the call.
  if (ReadTouches(env, ids, xs, ys, &touchIds, &touchXs, &touchYs)) {
    gamehost::TouchesMove(static_cast<int>(touchIds.size()), touchIds.data(), touchXs.data(), touchYs.data());
  }
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeTouchesCancel(JNIEnv* env, jclass, jintArray ids,
                                                                        jfloatArray xs, jfloatArray ys) {
  std::vector<int> touchIds;
  std::vector<float> touchXs, touchYs;
  // Same rules as for moves: either the complete batch is passed on or nothing.
  if (ReadTouches(env, ids, xs, ys, &touchIds, &touchXs, &touchYs)) {
    gamehost::TouchesCancel(static_cast<int>(touchIds.size()), touchIds.data(), touchXs.data(), touchYs.data());
  }
}

JNIEXPORT jboolean JNICALL Java_com_gamecore_GameNative_nativeKeyDown(JNIEnv*, jclass, jint keyCode) {
  // Mapped explicitly, since jboolean is an integer type and not a C++ bool.
  return gamehost::KeyDown(keyCode) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeOnPause(JNIEnv*, jclass) { gamehost::Pause(); }

JNIEXPORT void JNICALL Java_com_gamecore_GameNative_nativeOnResume(JNIEnv*, jclass) { gamehost::Resume(); }

JNIEXPORT void JNICALL Java_com_gamecore_GameUtility_nativeNotifyNetworkType(JNIEnv*, jclass, jint type) {
  gamehost::NetworkTypeChanged(type);
}

JNIEXPORT void JNICALL Java_com_gamecore_GameUtility_nativeEndGame(JNIEnv*, jclass) { gamehost::EndGame(); }

JNIEXPORT void JNICALL Java_com_gamecore_GameUtility_nativeNotifyVideoFinish(JNIEnv*, jclass) {
  gamehost::VideoFinished();
}

JNIEXPORT void JNICALL Java_com_gamecore_GameUtility_nativeSetUpBreakpadPath(JNIEnv* env, jclass, jstring folder) {
  // The temporary string lives until the end of this statement, so the pointer is good only during
  // the call. A null folder arrives as "".
  gamehost::SetUpCrashDumps(JniHelper::JStringToString(env, folder).c_str());
}

JNIEXPORT void JNICALL Java_com_gamecore_GameBitmap_nativeGetFitIndex(JNIEnv*, jclass, jint index) {
  gamehost::SetFitIndex(index);
}

}  // extern "C"
