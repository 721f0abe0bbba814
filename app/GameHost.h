// The entry points every host calls (the Java host through JNI, the desktop
// host directly): surface creation, the frame, touches, keys, pause/resume and
// the host's out-of-frame calls. Owns the application once it is created.
// GL thread only.
#pragma once

namespace engine {
class GLView;
}
namespace gamehost {

// The first call sets the view's frame size, creates the application and
// launches it; later calls (GL context re-created) restore GL state only. The
// view is borrowed and must outlive the application.
void Init(engine::GLView* view, int width, int height);
bool IsInitialized();
// One frame.
void Frame();
// True once the game ended and the director has been purged.
bool HasEnded();

void TouchesBegin(int id, float x, float y);
void TouchesMove(int count, const int ids[], const float xs[], const float ys[]);
void TouchesEnd(int id, float x, float y);
void TouchesCancel(int count, const int ids[], const float xs[], const float ys[]);
// Android key codes 4 (back) and 82 (menu); true when a delegate took the key.
bool KeyDown(int keyCode);

void Pause();
void Resume();
void NetworkTypeChanged(int type);
// Ends the director; the engine purges it at the next frame.
void EndGame();
// Full-screen video playback has finished.
void VideoFinished();
using VideoFinishedHandler = void (*)();
void SetVideoFinishedHandler(VideoFinishedHandler handler);
void SetUpCrashDumps(const char* folder);

// Text fitting: the host's answer, kept in the engine's bitmap-text context
// where the text renderer reads it back.
void SetFitIndex(int index);
int GetFitIndex();

// Destroys the application (desktop host at exit; Android never returns here).
void Shutdown();

}  // namespace gamehost
