// Vertex layouts shared by sprites, atlases and the renderer. Plain values.
#pragma once

#include "engine/Math.h"

namespace engine {

struct Tex2F {
  float u = 0.0f;
  float v = 0.0f;
};

// 24 bytes: position, colour, texture coordinates.
struct V3F_C4B_T2F {
  Vec3 vertices;
  Color4B colors;
  Tex2F texCoords;
};

// Corners in the order top-left, bottom-left, top-right, bottom-right.
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl;
  V3F_C4B_T2F bl;
  V3F_C4B_T2F tr;
  V3F_C4B_T2F br;
};

}  // namespace engine
