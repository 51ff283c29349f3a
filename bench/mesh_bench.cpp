// Speed of the software graphics device on a 3D workload: a lit, textured sphere of 5,000 triangles at
// 1024 x 768 with a depth buffer, as the 3D effects draw models. Next to it the same frame drawn by Mesa's
// off-screen renderer (OSMesa, fixed-function GL), when it was found at build time: once on one thread
// (LP_NUM_THREADS=0) and once as shipped. Each peer run happens in a child process, because Mesa reads its
// thread setting once per process. Prints milliseconds per frame and how far the two pictures differ.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/soft_device.h"
#include "platform/soft_spans.h"

#ifdef HAVE_OSMESA
#include <GL/osmesa.h>
#endif

namespace {

using namespace Gfx;

constexpr int kW = 1024, kH = 768;
constexpr int kStacks = 50, kSlices = 50;  // 2 x 50 x 50 = 5,000 triangles
constexpr int kTex = 256;
constexpr float kRadius = 1.3f;

struct LitVertex {  // FVF 0x112: position, normal, u, v
  float x, y, z, nx, ny, nz, u, v;
};

struct Mesh {
  std::vector<LitVertex> vertices;
  std::vector<uint16_t> indices;
};

Mesh MakeSphere() {
  Mesh m;
  const double pi = std::acos(-1.0);
  for (int i = 0; i <= kStacks; ++i) {
    const double lat = pi * i / kStacks;  // 0 at the top
    for (int j = 0; j <= kSlices; ++j) {
      const double lon = 2 * pi * j / kSlices;
      const float nx = float(std::sin(lat) * std::cos(lon)), ny = float(std::cos(lat)), nz = float(std::sin(lat) * std::sin(lon));
      m.vertices.push_back({kRadius * nx, kRadius * ny, kRadius * nz, nx, ny, nz, float(j) / kSlices * 4, float(i) / kStacks * 2});
    }
  }
  for (int i = 0; i < kStacks; ++i)
    for (int j = 0; j < kSlices; ++j) {
      const uint16_t a = uint16_t(i * (kSlices + 1) + j), b = uint16_t(a + kSlices + 1);
      // Clockwise on the screen seen from outside (y down): kept by counter-clockwise culling.
      for (uint16_t k : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)}) m.indices.push_back(k);
    }
  return m;
}

std::vector<uint32_t> MakeTexels() {
  std::vector<uint32_t> t(size_t(kTex) * kTex);
  std::mt19937 rng(7);
  for (int y = 0; y < kTex; ++y)
    for (int x = 0; x < kTex; ++x) {
      const bool check = ((x / 32) + (y / 32)) % 2 == 0;
      const uint32_t noise = rng() % 24;
      const uint32_t r = (check ? 220 : 60) + noise % 20, g = (check ? 180 : 90) + noise, b = check ? 90 : 200;
      t[size_t(y) * kTex + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return t;
}

// Row-vector matrices, left-handed: the device's convention. GL reads the same 16 floats as the same
// transform (its column-major storage of the transposed matrix).
struct Views {
  Matrix world, view, projection;
};

Views MakeViews(double turn) {
  Views v;
  const float c = float(std::cos(turn)), s = float(std::sin(turn));
  v.world.m[0][0] = c, v.world.m[0][2] = -s, v.world.m[2][0] = s, v.world.m[2][2] = c;
  v.view.m[3][2] = 3.0f;
  const float zn = 0.5f, zf = 10.0f, yScale = float(1.0 / std::tan(std::acos(-1.0) / 6)), xScale = yScale * kH / kW;
  Matrix& p = v.projection;
  p.m[0][0] = xScale, p.m[1][1] = yScale, p.m[2][2] = zf / (zf - zn), p.m[2][3] = 1, p.m[3][2] = -zn * zf / (zf - zn);
  p.m[3][3] = 0;
  return v;
}

// Light and material shared by both sides: one white directional light, a grey global ambient.
constexpr float kLightDir[3] = {0.5f, -0.6f, 0.62f};
constexpr float kLightDiffuse = 0.9f, kAmbient = 0.25f;

// --- Our side

double RunOurs(const Mesh& mesh, const std::vector<uint32_t>& texels, std::vector<uint32_t>* picture) {
  PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.BackBufferFormat = FMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = FMT_D16;
  Ref<SoftDevice> dev = SoftDevice::Create(pp);
  Device* d = dev.Get();
  Ref<Texture> texture;
  d->CreateTexture(kTex, kTex, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, texture.Out());
  LockedRect lr;
  texture->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < kTex; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[size_t(y) * kTex], kTex * 4);
  texture->UnlockRect(0);

  const Views v = MakeViews(0.4);
  d->SetTransform(TS_WORLD, &v.world);
  d->SetTransform(TS_VIEW, &v.view);
  d->SetTransform(TS_PROJECTION, &v.projection);
  d->SetRenderState(RS_CULLMODE, CULL_CCW);
  d->SetRenderState(RS_LIGHTING, 1);
  d->SetRenderState(RS_ZENABLE, 1);
  d->SetRenderState(RS_ZWRITEENABLE, 1);
  d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
  const uint32_t ambient = uint32_t(std::lround(kAmbient * 255));
  d->SetRenderState(RS_AMBIENT, 0xFF000000u | ambient << 16 | ambient << 8 | ambient);
  Material m;
  m.Diffuse = ColorValue{1, 1, 1, 1};
  m.Ambient = ColorValue{1, 1, 1, 1};
  d->SetMaterial(&m);
  Light l;
  l.Type = LIGHT_DIRECTIONAL;
  l.Diffuse = ColorValue{kLightDiffuse, kLightDiffuse, kLightDiffuse, 1};
  l.Direction = Vector3{kLightDir[0], kLightDir[1], kLightDir[2]};
  d->SetLight(0, &l);
  d->LightEnable(0, true);
  d->SetFVF(0x112);
  d->SetTexture(0, texture.Get());
  d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
  d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
  d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
  d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
  d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);

  auto frame = [&] {
    d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
    d->BeginScene();
    d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, uint32_t(mesh.vertices.size()), uint32_t(mesh.indices.size() / 3),
                              mesh.indices.data(), FMT_INDEX16, mesh.vertices.data(), sizeof(LitVertex));
    d->EndScene();
  };
  const double ms = Bench::TimeMs(frame, 300, Bench::WallMs);
  SoftFrame f = dev->BackBuffer();
  picture->resize(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y) std::memcpy(&(*picture)[size_t(y) * kW], f.pixels + size_t(y) * f.pitch, kW * 4);
  return ms;
}

// --- Mesa's side (in a child process)

#ifdef HAVE_OSMESA
// Draws the frames in this process; the picture goes to `picture` with the top row first.
double RunMesa(const Mesh& mesh, const std::vector<uint32_t>& texels, uint32_t* picture, char* renderer, size_t n) {
  std::vector<uint32_t> buffer(size_t(kW) * kH);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
  if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) return -1;
  std::snprintf(renderer, n, "%s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTex, kTex, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);

  const Views v = MakeViews(0.4);
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&v.projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&v.view.m[0][0]);
  // The light is placed in world space: with the view alone on the matrix stack.
  const GLfloat toLight[4] = {-kLightDir[0], -kLightDir[1], -kLightDir[2], 0};
  const GLfloat diffuse[4] = {kLightDiffuse, kLightDiffuse, kLightDiffuse, 1}, none[4] = {0, 0, 0, 1};
  const GLfloat ambient[4] = {kAmbient, kAmbient, kAmbient, 1}, white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, toLight);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glMultMatrixf(&v.world.m[0][0]);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Counter-clockwise culling on the device keeps triangles clockwise on its screen; with the same matrices
  // GL sees them clockwise too.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(LitVertex), &mesh.vertices[0].x);
  glNormalPointer(GL_FLOAT, sizeof(LitVertex), &mesh.vertices[0].nx);
  glTexCoordPointer(2, GL_FLOAT, sizeof(LitVertex), &mesh.vertices[0].u);
  glClearColor(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1);

  auto frame = [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_SHORT, mesh.indices.data());
    glFinish();
  };
  const double ms = Bench::TimeMs(frame, 300, Bench::WallMs);
  for (int y = 0; y < kH; ++y)
    std::memcpy(picture + size_t(y) * kW, &buffer[size_t(kH - 1 - y) * kW], kW * 4);  // bottom row first in GL
  OSMesaDestroyContext(ctx);
  return ms;
}

struct PeerResult {
  double ms = -1;
  char renderer[128] = {};
  uint32_t picture[kW * kH];
};

// One peer run in a child process with LP_NUM_THREADS set (threads >= 0) or left as the environment has it.
bool RunPeer(const Mesh& mesh, const std::vector<uint32_t>& texels, int threads, PeerResult* out) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (threads >= 0) setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    out->ms = RunMesa(mesh, texels, out->picture, out->renderer, sizeof out->renderer);
    _exit(out->ms < 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Share of the pixels where some channel differs by more than `tolerance`.
double DifferentShare(const std::vector<uint32_t>& a, const uint32_t* b, int tolerance) {
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      if (std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF)) > tolerance) {
        ++differ;
        break;
      }
  return double(differ) / double(a.size());
}
#endif

}  // namespace

int main() {
  const Mesh mesh = MakeSphere();
  const std::vector<uint32_t> texels = MakeTexels();
  std::vector<uint32_t> ours;
  const double oursMs = RunOurs(mesh, texels, &ours);
  size_t covered = 0;
  for (uint32_t p : ours) covered += (p & 0xFFFFFFu) != 0x202020u;
  std::printf("software device, 1024 x 768, lit textured mesh of %zu triangles with depth, one core, kernels: %s\n",
              mesh.indices.size() / 3, Soft::HasAvx2() ? "AVX2" : "SSE2");
  std::printf("workload mesh3d: ours %.3f ms (%.1f Mpix/s covered)\n", oursMs, double(covered) / (oursMs * 1000.0));
#ifdef HAVE_OSMESA
  // Shared with the children, which write their timing and picture into it.
  void* shared = mmap(nullptr, sizeof(PeerResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* peer = new (shared) PeerResult();
  for (int threads : {0, -1}) {
    const char* label = threads == 0 ? "one thread (LP_NUM_THREADS=0)" : "as shipped";
    if (!RunPeer(mesh, texels, threads, peer)) {
      std::printf("workload mesh3d: OSMesa %s could not run\n", label);
      continue;
    }
    std::printf("workload mesh3d: OSMesa %s [%s] %.3f ms, speedup %.2f; pixels differing by more than 8 levels: %.2f%%\n",
                label, peer->renderer, peer->ms, peer->ms / oursMs, 100.0 * DifferentShare(ours, peer->picture, 8));
  }
  munmap(shared, sizeof(PeerResult));
#else
  std::printf("workload mesh3d: OSMesa not found at build time, no peer\n");
#endif
  return 0;
}
