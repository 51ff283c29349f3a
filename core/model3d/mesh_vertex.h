// The vertex records of the renderer's mesh kinds, as meshes hold them and the device reads them.
#pragma once

#include <cstdint>

#include "core/runtime/maths.h"

namespace QB50 {

// Kind 0, lit: position, normal, texture coordinates.
struct TNormalVertex {
  TVec3 position;
  TVec3 normal;
  float u = 0, v = 0;
};
static_assert(sizeof(TNormalVertex) == 32, "kind-0 vertices are 32 bytes");

// Kind 1, coloured: position, packed ARGB colour, texture coordinates.
struct TMeshColorVertex {
  TVec3 position;
  uint32_t color = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(TMeshColorVertex) == 24, "kind-1 vertices are 24 bytes");

}  // namespace QB50
