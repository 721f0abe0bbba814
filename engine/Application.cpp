/*
 * Registers the latest constructed application as the process-wide instance and starts it through
 * its virtual launch hook.
 */
#include "engine/Application.h"

#include "engine/Log.h"

namespace engine {

namespace {
Application* s_application = nullptr;
}  // namespace

Application::Application() {
  if (s_application) Log("Application: a second application object replaces the first");
  s_application = this;
}

Application::~Application() {
  // An older object that was replaced must not unregister the newer one.
  if (s_application == this) s_application = nullptr;
}

Application* Application::getInstance() { return s_application; }

bool Application::run() { return applicationDidFinishLaunching(); }

}  // namespace engine
