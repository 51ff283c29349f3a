// The software device against a reference written here from the rules alone: every pixel centre is
// solved for the point of the triangle it sees (in homogeneous coordinates, so perspective and
// near-plane cuts need no special case); texture coordinates are mixed with that point's weights
// (perspective-correct) and filtered in doubles, Gouraud colour with the weights of the screen (the
// device states no perspective-correct colour), and stage 0 modulates the two. Random triangles of
// both families (pre-transformed with their own 1/w, and transformed by a perspective projection,
// some reaching in front of the near plane), with and without a texture, must come out within two
// levels of it on every pixel both cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/soft_device.h"

namespace {

using namespace Gfx;

constexpr int kW = 96, kH = 72;
constexpr int kTex = 32;

struct TVertex {  // FVF 0x144: pre-transformed
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct MVertex {  // FVF 0x142: transformed by the device
  float x, y, z;
  uint32_t color;
  float u, v;
};

// A vertex as the reference sees it: homogeneous screen position (x w, y w, z w, w) and attributes.
struct RefVertex {
  double X, Y, Z, W;
  double c[4];  // a, r, g, b in 0..255
  double u, v;
};

uint32_t Texel(int i, int j) {
  // Smooth in both directions, so a texture coordinate a hair off moves the result by a hair.
  const uint32_t r = uint32_t(i * 8), g = uint32_t(j * 8), b = uint32_t(255 - (i + j) * 4), a = 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Bilinear filtering with clamped addresses: texel centres at half-integer coordinates.
void Filter(double u, double v, double out[4]) {
  const double s = u * kTex - 0.5, t = v * kTex - 0.5;
  const double fs = std::floor(s), ft = std::floor(t);
  const double ws = s - fs, wt = t - ft;
  auto clampi = [](int k) { return std::clamp(k, 0, kTex - 1); };
  for (int ch = 0; ch < 4; ++ch) out[ch] = 0;
  for (int dj = 0; dj < 2; ++dj)
    for (int di = 0; di < 2; ++di) {
      const double w = (di ? ws : 1 - ws) * (dj ? wt : 1 - wt);
      const uint32_t tx = Texel(clampi(int(fs) + di), clampi(int(ft) + dj));
      for (int ch = 0; ch < 4; ++ch) out[ch] += w * double((tx >> (24 - 8 * ch)) & 0xFF);
    }
}

// The reference picture of one triangle over a cleared target; -1 where the pixel is not surely inside
// (pixels within a small margin of an edge or of the near plane are left out, as rounding may go either way).
std::vector<int64_t> Reference(const RefVertex v[3], bool textured) {
  std::vector<int64_t> out(size_t(kW) * kH, -1);
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px) {
      // Weights b with sum b_i (X_i - px W_i) = 0, sum b_i (Y_i - py W_i) = 0, sum b_i = 1.
      double m[3][4];
      for (int i = 0; i < 3; ++i) {
        m[0][i] = v[i].X - px * v[i].W;
        m[1][i] = v[i].Y - py * v[i].W;
        m[2][i] = 1;
      }
      m[0][3] = 0, m[1][3] = 0, m[2][3] = 1;
      auto det3 = [&](int c0, int c1, int c2) {
        return m[0][c0] * (m[1][c1] * m[2][c2] - m[1][c2] * m[2][c1]) -
               m[0][c1] * (m[1][c0] * m[2][c2] - m[1][c2] * m[2][c0]) +
               m[0][c2] * (m[1][c0] * m[2][c1] - m[1][c1] * m[2][c0]);
      };
      const double D = det3(0, 1, 2);
      if (std::fabs(D) < 1e-12) continue;
      const double b[3] = {det3(3, 1, 2) / D, det3(0, 3, 2) / D, det3(0, 1, 3) / D};
      const double W = b[0] * v[0].W + b[1] * v[1].W + b[2] * v[2].W;
      const double Z = b[0] * v[0].Z + b[1] * v[1].Z + b[2] * v[2].Z;
      if (!(W > 0) || Z < 0.002 * W || Z > W) continue;
      // Screen-space weights (b_i W_i / W) tell how far the pixel is from each edge.
      bool inside = true;
      for (int i = 0; i < 3; ++i) inside = inside && b[i] * v[i].W / W > 0.03;
      if (!inside) continue;
      // Texture coordinates mix with the point's own weights (perspective-correct); Gouraud colour with the
      // screen's (linear on the screen, as a device without perspective-correct colour has it).
      double c[4], t[4] = {255, 255, 255, 255};
      for (int ch = 0; ch < 4; ++ch) c[ch] = (b[0] * v[0].W * v[0].c[ch] + b[1] * v[1].W * v[1].c[ch] + b[2] * v[2].W * v[2].c[ch]) / W;
      if (textured) Filter(b[0] * v[0].u + b[1] * v[1].u + b[2] * v[2].u, b[0] * v[0].v + b[1] * v[1].v + b[2] * v[2].v, t);
      uint32_t pixel = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const double value = std::clamp(c[ch] * t[ch] / 255.0, 0.0, 255.0);
        pixel |= uint32_t(std::lround(value)) << (24 - 8 * ch);
      }
      out[size_t(py) * kW + px] = pixel;
    }
  return out;
}

Ref<SoftDevice> MakeDevice() {
  PresentParameters p;
  p.BackBufferWidth = kW;
  p.BackBufferHeight = kH;
  p.BackBufferFormat = FMT_A8R8G8B8;
  return SoftDevice::Create(p);
}

void SetUp(SoftDevice* d, Texture* texture) {
  d->SetRenderState(RS_CULLMODE, CULL_NONE);
  d->SetRenderState(RS_LIGHTING, 0);
  d->SetRenderState(RS_ZENABLE, 0);
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
  d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
  d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
  d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
  d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
  d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
  d->SetTexture(0, texture);
}

Ref<Texture> MakeTexture(Device* d) {
  Ref<Texture> t;
  EXPECT_EQ(d->CreateTexture(kTex, kTex, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.Out()), D3D_OK);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int j = 0; j < kTex; ++j)
    for (int i = 0; i < kTex; ++i)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + j * lr.Pitch)[i] = Texel(i, j);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

struct Stats {
  int compared = 0, worst = 0;
  std::vector<int> diffs;
  int Percentile(double p) {
    if (diffs.empty()) return 0;
    std::sort(diffs.begin(), diffs.end());
    return diffs[std::min(diffs.size() - 1, size_t(p * double(diffs.size())))];
  }
};

void Compare(SoftDevice* d, const std::vector<int64_t>& ref, Stats& stats) {
  SoftFrame f = d->BackBuffer();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int64_t want = ref[size_t(y) * kW + x];
      if (want < 0) continue;
      const uint32_t got = f.pixels[y * f.pitch + x];
      int worst = 0;
      for (int sh = 0; sh < 32; sh += 8)
        worst = std::max(worst, std::abs(int((got >> sh) & 0xFF) - int((uint64_t(want) >> sh) & 0xFF)));
      stats.worst = std::max(stats.worst, worst);
      stats.diffs.push_back(worst);
      ++stats.compared;
    }
}

uint32_t RandomColor(std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> byte(0, 255);
  return (byte(rng) << 24) | (byte(rng) << 16) | (byte(rng) << 8) | byte(rng);
}

struct Family {
  const char* name;
  bool transformed, textured;
};

// Draws `count` random triangles of a family, one at a time on a cleared target, and compares each.
Stats DrawFamily(const Family& fam, int count, unsigned seed) {
  Stats stats;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Ref<SoftDevice> d = MakeDevice();
  Ref<Texture> texture = fam.textured ? MakeTexture(d.Get()) : Ref<Texture>();
  // The transformed family: w = z, the near plane at z = 1, the far one at z = 100, 90 degrees of view.
  Matrix proj;
  const double n = 1, fz = 100;
  proj.m[0][0] = 1;
  proj.m[1][1] = 1;
  proj.m[2][2] = float(fz / (fz - n));
  proj.m[2][3] = 1;
  proj.m[3][2] = float(-n * fz / (fz - n));
  proj.m[3][3] = 0;
  for (int k = 0; k < count; ++k) {
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    SetUp(d.Get(), texture.Get());
    RefVertex r[3];
    if (!fam.transformed) {
      TVertex t[3];
      for (int i = 0; i < 3; ++i) {
        // Depths spread over a range of eight to one, as a tilted plane seen in perspective has.
        const double rhw = 1.0 / (1.0 + 7.0 * unit(rng));
        t[i] = {float(-8 + unit(rng) * (kW + 16)), float(-8 + unit(rng) * (kH + 16)), float(unit(rng)), float(rhw),
                RandomColor(rng), float(unit(rng)), float(unit(rng))};
        const double w = 1.0 / double(t[i].rhw);
        r[i] = {t[i].x * w, t[i].y * w, t[i].z * w, w, {}, t[i].u, t[i].v};
      }
      for (int i = 0; i < 3; ++i)
        for (int ch = 0; ch < 4; ++ch) r[i].c[ch] = double((t[i].color >> (24 - 8 * ch)) & 0xFF);
      d->SetFVF(0x144);
      EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, t, sizeof(TVertex)), D3D_OK);
    } else {
      d->SetTransform(TS_PROJECTION, &proj);
      MVertex m[3];
      for (int i = 0; i < 3; ++i) {
        // Every third triangle has a corner between the eye and the near plane, so it is cut there.
        const double z = (k % 3 == 0 && i == 0) ? 0.2 + 0.6 * unit(rng) : 1.5 + 10.0 * unit(rng);
        m[i] = {float((unit(rng) * 2.4 - 1.2) * z), float((unit(rng) * 2.4 - 1.2) * z), float(z), RandomColor(rng),
                float(unit(rng)), float(unit(rng))};
      }
      for (int i = 0; i < 3; ++i) {
        // Clip space, then the viewport's mapping to pixels (centres at integers) in homogeneous form.
        const double cx = m[i].x * double(proj.m[0][0]), cy = m[i].y * double(proj.m[1][1]);
        const double cz = m[i].z * double(proj.m[2][2]) + double(proj.m[3][2]), cw = m[i].z;
        r[i].W = cw;
        r[i].X = (cw + cx) * kW * 0.5;
        r[i].Y = (cw - cy) * kH * 0.5;
        r[i].Z = cz;
        r[i].u = m[i].u, r[i].v = m[i].v;
        for (int ch = 0; ch < 4; ++ch) r[i].c[ch] = double((m[i].color >> (24 - 8 * ch)) & 0xFF);
      }
      d->SetFVF(0x142);
      EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, m, sizeof(MVertex)), D3D_OK);
    }
    d->EndScene();
    Compare(d.Get(), Reference(r, fam.textured), stats);
  }
  return stats;
}

TEST(SoftReference, BothFamiliesMatchTheReference) {
  // The rules the reference follows are the ones the device states.
  Caps caps;
  ASSERT_EQ(MakeDevice()->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.RasterCaps & CapsBits::PRASTERCAPS_COLORPERSPECTIVE, 0u);
  EXPECT_NE(caps.ShadeCaps & CapsBits::PSHADECAPS_COLORGOURAUDRGB, 0u);
  EXPECT_NE(caps.TextureCaps & CapsBits::PTEXTURECAPS_PERSPECTIVE, 0u);
  const Family families[] = {{"pre-transformed, untextured", false, false},
                             {"pre-transformed, textured", false, true},
                             {"transformed, untextured", true, false},
                             {"transformed, textured", true, true}};
  for (const Family& fam : families) {
    Stats s = DrawFamily(fam, 60, 1234);
    EXPECT_GT(s.compared, 5000) << fam.name;
    EXPECT_LE(s.worst, 2) << fam.name << ": p99 " << s.Percentile(0.99);
  }
}

}  // namespace
