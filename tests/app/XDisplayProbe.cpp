/*
 * Reads pixels from windows on a named X display and sends them close requests. Each function
 * opens its own connection and closes it before returning, so no state passes between calls; a
 * window id works across connections because the server resolves it.
 */
#include "XDisplayProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xtest {

bool ReadWindowPixels(const std::string& name, unsigned long window, int width, int height,
                      std::vector<uint32_t>* pixels) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image != nullptr) {
    pixels->resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        (*pixels)[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  // Only the pointer's value is tested here; the image itself was already freed.
  return image != nullptr;
}

unsigned long RootWindowOf(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return 0;
  const unsigned long root = DefaultRootWindow(display);
  XCloseDisplay(display);
  return root;
}

bool CloseWindow(const std::string& name, unsigned long window) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which then decides whether to close.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace xtest
