#include "engine/FontRasterizer.h"

namespace engine {

// From the fonts-dejavu-core package.
const char* FontRasterizer::DefaultFontPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace engine
