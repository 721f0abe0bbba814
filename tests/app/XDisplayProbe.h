// Reads what an X display shows and plays its window manager, for the
// window-mode host test. Kept apart
// from the test so that Xlib's macros (None, Status...) stay out of GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xtest {

// The window's pixels as 0xRRGGBB, rows top first; false when the display or
// the window cannot be read.
bool ReadWindowPixels(const std::string& display, unsigned long window, int width, int height,
                      std::vector<uint32_t>* pixels);
// The display's root window, or 0.
unsigned long RootWindowOf(const std::string& display);

// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW); false when the message cannot be sent.
bool CloseWindow(const std::string& display, unsigned long window);

}  // namespace xtest
