#include "engine/FontRasterizer.h"

namespace engine {

// Present on every Android release since 5.0.
const char* FontRasterizer::DefaultFontPath() { return "/system/fonts/Roboto-Regular.ttf"; }

}  // namespace engine
