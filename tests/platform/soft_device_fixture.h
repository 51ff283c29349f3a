// What the software device's tests share: a device on a back buffer of a given size and format, the back
// buffer's pixels row after row, and the 2D renderer's quads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/soft_device.h"
#include "tests/platform/renderer_states.h"

namespace soft_test {

inline Gfx::Ref<Gfx::SoftDevice> MakeDevice(uint32_t w = 32, uint32_t h = 32, Gfx::Format f = Gfx::FMT_A8R8G8B8,
                                            bool depth = false) {
  Gfx::PresentParameters p;
  p.BackBufferWidth = w;
  p.BackBufferHeight = h;
  p.BackBufferFormat = f;
  p.EnableAutoDepthStencil = depth;
  p.AutoDepthStencilFormat = Gfx::FMT_D16;
  return Gfx::SoftDevice::Create(p);
}

inline std::vector<uint32_t> Pixels(Gfx::SoftDevice* d) {
  Gfx::SoftFrame f = d->BackBuffer();
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < f.height; ++y) out.insert(out.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
  return out;
}

struct TVertex {  // FVF 0x144: pre-transformed
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// The 2D renderer's states: no culling, stage 0 modulate, blending (when on) by source alpha.
inline void Setup2d(Gfx::Device* d, bool blend = true) {
  using namespace Gfx;
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_LIGHTING, 0);
  d->SetRenderState(RS_ZENABLE, 0);
  d->SetRenderState(RS_ALPHABLENDENABLE, blend ? 1 : 0);
  d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
  d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  d->SetFVF(0x144);
}

// A pre-transformed quad as a triangle fan, its texture coordinates from (u0, v0) to (u1, v1).
inline void Quad(Gfx::Device* d, float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0,
                 float u1 = 1, float v1 = 1) {
  TVertex q[4] = {{x0, y0, 0.5f, 1, color, u0, v0},
                  {x1, y0, 0.5f, 1, color, u1, v0},
                  {x1, y1, 0.5f, 1, color, u1, v1},
                  {x0, y1, 0.5f, 1, color, u0, v1}};
  d->SetFVF(0x144);
  ASSERT_EQ(d->DrawPrimitiveUP(Gfx::PT_TRIANGLEFAN, 2, q, sizeof(TVertex)), Gfx::D3D_OK);
}

struct Vertex2d {  // FVF 0x142: the renderer's 2D vertex
  float x, y, z;
  uint32_t color;
  float u, v;
};

// The renderer's batched form of a quad: a triangle list 0, 1, 2, 0, 2, 3 of 2D vertices.
inline void Quad2d(Gfx::Device* d, float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0,
                   float v0 = 0, float u1 = 1, float v1 = 1) {
  Vertex2d c[4] = {{x0, y0, 0.1f, color, u0, v0},
                   {x1, y0, 0.1f, color, u1, v0},
                   {x1, y1, 0.1f, color, u1, v1},
                   {x0, y1, 0.1f, color, u0, v1}};
  Vertex2d list[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
  d->SetFVF(0x142);
  ASSERT_EQ(d->DrawPrimitiveUP(Gfx::PT_TRIANGLELIST, 2, list, sizeof(Vertex2d)), Gfx::D3D_OK);
}

// The device's toon programs, with the vertex layout they read: position, normal, texture coordinates.
inline void UseToonPrograms(Gfx::Device* d) {
  using namespace Gfx;
  Ref<VertexShader> vs;
  Ref<PixelShader> ps;
  EXPECT_EQ(d->CreateVertexShader(kToonVertexProgram, vs.Out()), D3D_OK);
  EXPECT_EQ(d->CreatePixelShader(kToonPixelProgram, ps.Out()), D3D_OK);
  const VertexElement decl[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
                                {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                DECL_END};
  Ref<VertexDeclaration> vd;
  EXPECT_EQ(d->CreateVertexDeclaration(decl, vd.Out()), D3D_OK);
  d->SetVertexDeclaration(vd.Get());
  d->SetVertexShader(vs.Get());
  d->SetPixelShader(ps.Get());
}

}  // namespace soft_test
