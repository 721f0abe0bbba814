/*
 * Turns host calls into engine calls around one owned application object, whose existence marks
 * the game as initialized. Init creates and runs it, Frame then drives the director until a purge
 * has been carried out, and after that frames are ignored. Touches and keys go straight to the
 * director's view and keypad dispatcher, while pause, resume and network changes pass through the
 * application and do nothing before it exists.
 */
#include "app/GameHost.h"

#include <memory>

#include "app/CrashDumpHandler.h"
#include "app/GameApplication.h"
#include "engine/Director.h"
#include "engine/FontRasterizer.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/NotificationCenter.h"
#include "engine/TouchDispatcher.h"

namespace gamehost {
namespace {

// Android's key codes for the two keys the game reacts to.
constexpr int kKeyCodeBack = 4;
constexpr int kKeyCodeMenu = 82;

std::unique_ptr<GameApplication> g_application;
bool g_ended = false;
VideoFinishedHandler g_videoFinished = nullptr;

engine::GLView* View() { return engine::Director::getInstance()->getOpenGLView(); }

}  // namespace


void Init(engine::GLView* view, int width, int height) {
  engine::Director* director = engine::Director::getInstance();
  if (!g_application) {
    g_ended = false;
    // Comes before the construction below because the application's constructor expects a view
    // that already has its frame size.
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    g_application = std::make_unique<GameApplication>(view);
    g_application->run();
    return;
  }
  // The GL context was lost and re-created: everything on the GPU is gone.
  director->reloadGLResources();
  // Sent when the GL context is re-created, not from Resume, although Pause posts the matching
  // background event.
  engine::NotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_foreground");
  director->setGLDefaultValues();
}

bool IsInitialized() { return g_application != nullptr; }

void Frame() {
  if (!g_application || g_ended) return;
  engine::Director* director = engine::Director::getInstance();
  // Read before mainLoop, because the loop itself carries out the purge. After EndGame the next
  // Frame sees true here, runs the loop one last time and sets g_ended; the Frame after that
  // returns at the top.
  const bool purging = director->isPurgePending();
  director->mainLoop();
  if (purging) g_ended = true;
}

bool HasEnded() { return g_ended; }

void TouchesBegin(int id, float x, float y) {
  if (engine::GLView* view = View()) view->handleTouchesBegin(1, &id, &x, &y);
}

void TouchesMove(int count, const int ids[], const float xs[], const float ys[]) {
  if (engine::GLView* view = View()) view->handleTouchesMove(count, ids, xs, ys);
}

void TouchesEnd(int id, float x, float y) {
  if (engine::GLView* view = View()) view->handleTouchesEnd(1, &id, &x, &y);
}

void TouchesCancel(int count, const int ids[], const float xs[], const float ys[]) {
  if (engine::GLView* view = View()) view->handleTouchesCancel(count, ids, xs, ys);
}

bool KeyDown(int keyCode) {
  engine::KeypadDispatcher* keypad = engine::Director::getInstance()->getKeypadDispatcher();
  if (keyCode == kKeyCodeBack) return keypad->dispatchKeypadMSG(engine::KeypadMSG::BackClicked);
  if (keyCode == kKeyCodeMenu) return keypad->dispatchKeypadMSG(engine::KeypadMSG::MenuClicked);
  return false;
}

void Pause() {
  if (!g_application) return;
  // Goes first, so animation and music are stopped and the scripts' Deactive function has run
  // before observers get the event.
  g_application->applicationDidEnterBackground();
  engine::NotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_background");
}

void Resume() {
  if (!g_application) return;
  g_application->applicationWillEnterForeground();
}

void NetworkTypeChanged(int type) {
  if (g_application) g_application->onNetworkChange(type);
}

void EndGame() { engine::Director::getInstance()->end(); }

void VideoFinished() {
  if (g_videoFinished != nullptr) {
    g_videoFinished();
  } else {
    engine::Log("video finished, but no video engine listens");
  }
}

void SetVideoFinishedHandler(VideoFinishedHandler handler) { g_videoFinished = handler; }

// A std::string cannot be built from a null pointer, so null becomes an empty folder name.
void SetUpCrashDumps(const char* folder) { InstallCrashDumpHandler(folder != nullptr ? folder : ""); }

void SetFitIndex(int index) { engine::SetBitmapTextFitIndex(index); }
int GetFitIndex() { return engine::GetBitmapTextFitIndex(); }

void Shutdown() {
  // Runs the application's destructor, which ends audio and releases the version manager and the
  // script host. A later Init would build a new application and clear g_ended again.
  g_application.reset();
  g_ended = true;
}

}  // namespace gamehost
