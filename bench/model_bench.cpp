// The demo's hero on the software device at 1024 x 768 with a depth buffer: posed from two weighted tracks
// ("walk" and "wave"), skinned on the CPU and drawn. Prints the milliseconds of each stage of the
// toon-and-ink frame (pose, skin, outline, and the whole frame with its drawing), and of a frame of the same
// posed body lit and textured. Next to the lit frame, the same frame drawn by Mesa's off-screen renderer
// (OSMesa), when it was found at build time, with the same bones, light, material and texture and the
// skinning in its vertex shader: once on one thread (LP_NUM_THREADS=0) and once as shipped, each in a child
// process (Mesa reads its thread setting once per process) timed in turns with our frame. Every timed frame is
// posed anew, as in play. The two pictures are compared first: the same
// coverage away from the edges of the body, and the share of pixels within one level. The toon-and-ink frame has
// the same peer on one thread: the toon program in its shaders (the same ramp, light and material, the model
// effect's culling and depth) and the frame's ink outline drawn over it with the ink effect's depth states, its
// picture checked the same way.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "core/model3d/container_file.h"
#include "core/model3d/effects3d.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/silhouette.h"
#include "core/model3d/skeletal_animation.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/image_codec.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/thread_index.h"
#include "platform/paths.h"
#include "platform/soft_device.h"
#include "platform/soft_spans.h"
#include "platform/soft_spans_3d.h"

#ifdef HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#endif

using namespace QB50;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr uint32_t kBackground = 0xFF8090A0u;
// The lit frame's light and material: one white directional light and a grey global ambient.
constexpr float kLightDir[3] = {0.4f, -0.5f, 0.77f};
constexpr float kLightDiffuse = 0.9f, kAmbient = 0.25f;

// Everything the lit frame draws, as both renderers take it.
struct LitScene {
  std::vector<TNormalVertex> vertices;  // the base mesh (the peer skins it)
  std::vector<uint16_t> indices;
  std::vector<float> slots, weights;  // four per vertex
  std::vector<float> bones;           // 16 per bone: the posed skin matrices, rows of the column-vector form
  std::vector<uint32_t> texels;
  int texW = 0, texH = 0;
  float view[16], projection[16];  // row-vector form
  // The toon frame: the ramp, the light's direction towards it and light x material, and the ink outline's
  // triangles in pixels (x, y, with pixel centres on integers, and the depth z from 0 to 1).
  std::vector<uint32_t> ramp;
  int rampW = 0, rampH = 0;
  float toLight[3] = {}, lightMaterial[3] = {};
  std::vector<float> ink;
  // The toon effect's states: its cull mode (2 clockwise, 3 counter-clockwise, else none) and depth.
  int toonCull = 0;
  bool toonDepthTest = false, toonDepthWrite = false;
  // The ink effect's depth states (its outline is drawn without culling).
  bool inkDepthTest = false, inkDepthWrite = false;
};

#ifdef HAVE_OSMESA
const char* kVertexShader = R"(#version 120
attribute vec3 position; attribute vec3 normal; attribute vec2 uv; attribute vec4 slots; attribute vec4 weights;
uniform mat4 bones[30]; uniform mat4 view; uniform mat4 projection; uniform vec2 halfPixel;
uniform vec3 toLight; uniform float ambient; uniform float diffuse;
varying vec2 texCoord; varying vec4 color;
void main() {
  mat4 m = bones[int(slots.x)] * weights.x;
  if (weights.y != 0.0) { m += bones[int(slots.y)] * weights.y;
    if (weights.z != 0.0) { m += bones[int(slots.z)] * weights.z;
      if (weights.w != 0.0) m += bones[int(slots.w)] * weights.w; } }
  vec3 n = normalize(mat3(m) * normal);
  vec4 clip = projection * (view * (m * vec4(position, 1.0)));
  // Pixel centres: the device's lie on integer coordinates, GL's half a pixel further.
  clip.xy += halfPixel * clip.w;
  gl_Position = clip;
  color = vec4(vec3(clamp(ambient + diffuse * max(dot(n, toLight), 0.0), 0.0, 1.0)), 1.0);
  texCoord = uv;
})";
const char* kFragmentShader = R"(#version 120
uniform sampler2D skin; varying vec2 texCoord; varying vec4 color;
void main() { gl_FragColor = texture2D(skin, texCoord) * color; })";

// The toon program as the device runs it: the normal normalised at each corner and at each pixel, both light
// terms clamped, the ramp's nearest texel at (term, term), times the texel and light x material.
const char* kToonVertexShader = R"(#version 120
attribute vec3 position; attribute vec3 normal; attribute vec2 uv; attribute vec4 slots; attribute vec4 weights;
uniform mat4 bones[30]; uniform mat4 view; uniform mat4 projection; uniform vec2 halfPixel;
varying vec2 texCoord; varying vec3 n;
void main() {
  mat4 m = bones[int(slots.x)] * weights.x;
  if (weights.y != 0.0) { m += bones[int(slots.y)] * weights.y;
    if (weights.z != 0.0) { m += bones[int(slots.z)] * weights.z;
      if (weights.w != 0.0) m += bones[int(slots.w)] * weights.w; } }
  n = normalize(mat3(m) * normal);
  vec4 clip = projection * (view * (m * vec4(position, 1.0)));
  clip.xy += halfPixel * clip.w;
  gl_Position = clip;
  texCoord = uv;
})";
const char* kToonFragmentShader = R"(#version 120
uniform sampler2D skin; uniform sampler2D ramp; uniform vec3 toLight; uniform vec3 lightMaterial;
varying vec2 texCoord; varying vec3 n;
void main() {
  float term = clamp(dot(toLight, normalize(n)), 0.0, 1.0);
  vec3 c = lightMaterial * texture2D(skin, texCoord).rgb * texture2D(ramp, vec2(term, term)).rgb;
  gl_FragColor = vec4(c, 1.0);
})";
// The ink: triangles in pixels, one colour; its depth, as the body's, is the device's z taken as GL's.
const char* kInkVertexShader = R"(#version 120
attribute vec3 inkPosition; uniform vec2 size;
void main() {
  gl_Position = vec4((inkPosition.x + 0.5) * 2.0 / size.x - 1.0, 1.0 - (inkPosition.y + 0.5) * 2.0 / size.y,
                     inkPosition.z, 1.0);
})";
const char* kInkFragmentShader = R"(#version 120
void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); })";

GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "bench_model: shader: %s\n", log);
  }
  return shader;
}

// Draws the lit frames in this process; the picture goes to `picture` with the top row first.
GLuint Link(const char* vertex, const char* fragment) {
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, vertex));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fragment));
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "normal");
  glBindAttribLocation(program, 2, "uv");
  glBindAttribLocation(program, 3, "slots");
  glBindAttribLocation(program, 4, "weights");
  glBindAttribLocation(program, 5, "inkPosition");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

// Sets up the lit frame (or the toon-and-ink one) in this process and hands it to `serve`, which draws it as often
// as it times it; the last picture drawn goes to `picture` with the top row first. False when Mesa cannot draw it.
bool RunMesa(const LitScene& scene, bool toon, uint32_t* picture, char* renderer, size_t n,
             const std::function<void(const std::function<void()>&)>& serve) {
  std::vector<uint32_t> buffer(size_t(kW) * kH);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
  if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) return false;
  std::snprintf(renderer, n, "%s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  const GLuint program = toon ? Link(kToonVertexShader, kToonFragmentShader) : Link(kVertexShader, kFragmentShader);
  const GLuint inkProgram = toon ? Link(kInkVertexShader, kInkFragmentShader) : 0;
  if (!program || (toon && !inkProgram)) return false;
  glUseProgram(program);
  // A wrapping texture of the bound unit, filtered as given.
  auto upload = [](const std::vector<uint32_t>& texels, int w, int h, GLint filter) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return tex;
  };
  upload(scene.texels, scene.texW, scene.texH, GL_LINEAR);
  glUniform1i(glGetUniformLocation(program, "skin"), 0);
  if (toon) {
    glActiveTexture(GL_TEXTURE1);
    upload(scene.ramp, scene.rampW, scene.rampH, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(program, "ramp"), 1);
    glUniform3fv(glGetUniformLocation(program, "toLight"), 1, scene.toLight);
    glUniform3fv(glGetUniformLocation(program, "lightMaterial"), 1, scene.lightMaterial);
  }
  // GL reads the row-vector matrices' 16 floats as the same transforms.
  glUniformMatrix4fv(glGetUniformLocation(program, "view"), 1, GL_FALSE, scene.view);
  glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE, scene.projection);
  glUniform2f(glGetUniformLocation(program, "halfPixel"), 1.0f / kW, -1.0f / kH);
  if (!toon) {
    glUniform3f(glGetUniformLocation(program, "toLight"), -kLightDir[0], -kLightDir[1], -kLightDir[2]);
    glUniform1f(glGetUniformLocation(program, "ambient"), kAmbient);
    glUniform1f(glGetUniformLocation(program, "diffuse"), kLightDiffuse);
  }
  const GLint bones = glGetUniformLocation(program, "bones");
  glViewport(0, 0, kW, kH);
  // The toon frame takes the states of the model's effect.
  const bool depth = !toon || scene.toonDepthTest || scene.toonDepthWrite;
  if (depth) glEnable(GL_DEPTH_TEST);
  glDepthMask(!toon || scene.toonDepthWrite ? GL_TRUE : GL_FALSE);
  glDepthFunc(!toon || scene.toonDepthTest ? GL_LEQUAL : GL_ALWAYS);
  // The device keeps triangles clockwise on its screen; with the same matrices GL sees them clockwise too.
  const int cull = toon ? scene.toonCull : 3;
  if (cull == 2 || cull == 3) glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(cull == 2 ? GL_CCW : GL_CW);
  const GLsizei stride = sizeof(TNormalVertex);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glEnableVertexAttribArray(3);
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, &scene.vertices[0].position);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, &scene.vertices[0].normal);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, &scene.vertices[0].u);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 0, scene.slots.data());
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 0, scene.weights.data());
  glClearColor(0x80 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1);
  if (toon) {
    glUseProgram(inkProgram);
    glUniform2f(glGetUniformLocation(inkProgram, "size"), float(kW), float(kH));
    glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, 0, scene.ink.data());
    glUseProgram(program);
  }
  const std::function<void()> frame = [&] {
    glUniformMatrix4fv(bones, GLsizei(scene.bones.size() / 16), GL_TRUE, scene.bones.data());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, GLsizei(scene.indices.size()), GL_UNSIGNED_SHORT, scene.indices.data());
    if (toon) {
      // The ink over the body with its effect's depth states: its own program reading its own attribute, then
      // the body's program and states again.
      glUseProgram(inkProgram);
      glDisable(GL_CULL_FACE);
      if (scene.inkDepthTest || scene.inkDepthWrite) glEnable(GL_DEPTH_TEST);
      else glDisable(GL_DEPTH_TEST);
      glDepthMask(scene.inkDepthWrite ? GL_TRUE : GL_FALSE);
      glDepthFunc(scene.inkDepthTest ? GL_LEQUAL : GL_ALWAYS);
      for (GLuint a = 0; a < 5; ++a) glDisableVertexAttribArray(a);
      glEnableVertexAttribArray(5);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(scene.ink.size() / 3));
      glDisableVertexAttribArray(5);
      for (GLuint a = 0; a < 5; ++a) glEnableVertexAttribArray(a);
      glUseProgram(program);
      if (cull == 2 || cull == 3) glEnable(GL_CULL_FACE);
      if (depth) glEnable(GL_DEPTH_TEST);
      else glDisable(GL_DEPTH_TEST);
      glDepthMask(!toon || scene.toonDepthWrite ? GL_TRUE : GL_FALSE);
      glDepthFunc(!toon || scene.toonDepthTest ? GL_LEQUAL : GL_ALWAYS);
    }
    glFinish();
  };
  serve(frame);
  for (int y = 0; y < kH; ++y)
    std::memcpy(picture + size_t(y) * kW, &buffer[size_t(kH - 1 - y) * kW], kW * 4);  // bottom row first in GL
  OSMesaDestroyContext(ctx);
  return true;
}

// A peer's figures, and ours timed in turns with it (ms a frame), in memory shared with its process.
struct PeerResult {
  double ms = -1, oursMs = -1;
  char renderer[128] = {};
  uint32_t picture[kW * kH];
};

// One peer in a child process with LP_NUM_THREADS set (threads >= 0) or left as the environment has it, timed in
// turns with our frame `ours`: once the child has set its frame up, each request has it draw a batch and answer
// its time per frame on its clock (its thread's on one thread, the wall's with Mesa's threads), and this process
// draws a batch of ours between. The machine's load then meets both alike; apart, minutes apart on a shared
// machine, the two figures were a different machine's each.
bool RunPeer(const LitScene& scene, bool toon, int threads, const std::function<void()>& ours, PeerResult* out) {
  int request[2], answer[2];
  if (pipe(request) != 0) return false;
  if (pipe(answer) != 0) return close(request[0]), close(request[1]), false;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {request[0], request[1], answer[0], answer[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    close(request[1]), close(answer[0]);
    if (threads >= 0) setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    double (*const now)() = threads == 0 ? Bench::ThreadMs : Bench::WallMs;
    const bool drawn = RunMesa(scene, toon, out->picture, out->renderer, sizeof out->renderer,
                               [&](const std::function<void()>& frame) {
                                 const int frames = Bench::FramesPerBatch(frame, now);
                                 for (char c = 0; read(request[0], &c, 1) == 1;) {
                                   const double ms = Bench::BatchMs(frame, frames, now);
                                   if (write(answer[1], &ms, sizeof ms) != sizeof ms) break;
                                 }
                               });
    _exit(drawn ? 0 : 1);
  }
  close(request[0]), close(answer[1]);
  // A child that could not set up leaves: its pipe's end answers the first request, and the write to it fails
  // instead of ending this process.
  signal(SIGPIPE, SIG_IGN);
  bool answered = true;
  const Bench::TwoTimes t = Bench::TimeInTurnsWithMs(ours, [&] {
    double ms = -1;
    answered = answered && write(request[1], "b", 1) == 1 && read(answer[0], &ms, sizeof ms) == sizeof ms;
    return answered ? ms : -1;
  });
  close(request[1]), close(answer[0]);  // the child's next read ends its frames
  int status = 0;
  waitpid(pid, &status, 0);
  out->ms = t.second, out->oursMs = t.first;
  return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The comparison: pixels whose 3 x 3 neighbourhood is all background or all body on both sides must agree
// on coverage (the edges themselves may fall either way); of the pixels both cover, the share within one
// level on every channel.
void Compare(const std::vector<uint32_t>& ours, const uint32_t* peer, int* coverageApart, double* withinOne,
             size_t* covered) {
  auto bg = [](uint32_t c) { return (c & 0xFFFFFFu) == (kBackground & 0xFFFFFFu); };
  *coverageApart = 0;
  size_t both = 0, close = 0;
  for (int y = 1; y + 1 < kH; ++y)
    for (int x = 1; x + 1 < kW; ++x) {
      const size_t i = size_t(y) * kW + x;
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (bg(ours[i + dy * kW + dx]) != bg(ours[i])) uniform = false;
      if (uniform && bg(ours[i]) != bg(peer[i])) ++*coverageApart;
      if (bg(ours[i]) || bg(peer[i])) continue;
      ++both;
      bool near = true;
      for (int sh = 0; sh < 24; sh += 8)
        if (std::abs(int((ours[i] >> sh) & 0xFF) - int((peer[i] >> sh) & 0xFF)) > 1) near = false;
      close += near;
    }
  *withinOne = both ? double(close) / double(both) : 0;
  *covered = both;
}

// The comparison as the result lines print it: "equal" or "NOT equal", and its figures.
std::string CheckLine(const std::vector<uint32_t>& ours, const uint32_t* peer, bool* same) {
  int coverageApart = 0;
  double withinOne = 0;
  size_t covered = 0;
  Compare(ours, peer, &coverageApart, &withinOne, &covered);
  const bool equal = coverageApart == 0 && withinOne >= 0.995;
  *same = equal;
  char line[160];
  std::snprintf(line, sizeof line, "%s: coverage apart off the edges %d pixels, %.2f%% of the %zu pixels both cover "
                "within 1 level", equal ? "equal" : "NOT equal", coverageApart, 100.0 * withinOne, covered);
  return line;
}
#endif

class Track : public TAnimationTrack {
 public:
  void Update() override {}
  float GetTime() const override { return time; }
  float time = 0;
};

}  // namespace

int main() {
  AssignThreadIndex();
  const std::string assets = (std::filesystem::path(Platform::GetExecutablePath()).parent_path() / "assets").string();
  SetAssetFolder(str(assets.c_str()));
  BuildAssetIndex();
  TAssetManager manager;
  manager.FlushLoader();
  InstallModelAssets();

  Gfx::PresentParameters pp;
  pp.BackBufferWidth = kW;
  pp.BackBufferHeight = kH;
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = Gfx::FMT_D16;
  static Gfx::Ref<Gfx::SoftDevice> device = Gfx::SoftDevice::Create(pp);
  TRendererPlatform platform;
  platform.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  platform.hasDriver = [] { return true; };
  platform.rootScreenRect = [] { return TRect(0, 0, kW, kH); };
  platform.letterboxOffset = [] { return TPoint(0, 0); };
  TRendererImpl::SetPlatform(platform);
  TTextureDeviceAccess access;
  access.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  SetTextureDeviceAccess(access);
  Gfx::Ref<Gfx::Direct3D> d3d = Gfx::CreateSoftDirect3D();
  TDxTextureData::SelectTextureFormats(d3d.Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  TRenderer* renderer = TRenderer::GetInstance();
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", "1024");
  renderer->SetOption("height", "768");
  renderer->GetImpl().SetScreenSize(kW, kH);
  renderer->PushClipRect(TRect(0, 0, kW, kH));
  renderer->SetViewport(TRect(0, 0, kW, kH));

  TContainerFilePtr file = TContainerFile::LoadByExtension("models/hero.q3d", true);
  auto hero = file ? std::dynamic_pointer_cast<TSkinnedModel>(file->GetModel("hero")) : nullptr;
  auto body = std::dynamic_pointer_cast<TSkinMesh>(manager.FindAsset("models/hero<body>"));
  if (!hero || !body || !file->GetAnimation("walk") || !file->GetAnimation("wave")) {
    std::printf("workload model: the demo's hero (%s/models/hero.q3d) cannot be loaded\n", assets.c_str());
    return 1;
  }
  TTexturePtr skin = TTexture::Get("models/hero_skin.png");
  if (skin && skin->loadState == TAsset::NotLoaded) skin->LoadAndWait();
  for (const auto& entry : hero->GetMeshList())
    if (entry.effect && entry.effect->IsKindOf(&TToonShadingEffect::GetClassId)) {
      const TTexturePtr& ramp = static_cast<TToonShadingEffect&>(*entry.effect).GetShadingTexture();
      if (ramp && ramp->loadState == TAsset::NotLoaded) ramp->LoadAndWait();
    }

  // Walk and wave blended 0.7 : 0.3, a third of the way through.
  TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
  std::vector<std::shared_ptr<Track>> made;
  const char* names[2] = {"walk", "wave"};
  const float weights[2] = {0.7f, 0.3f};
  for (int i = 0; i < 2; ++i) {
    auto track = std::make_shared<Track>();
    track->animation = file->GetAnimation(names[i]);
    track->weight = weights[i];
    track->time = 0.33f;
    tracks.PushBack(track);
    made.push_back(track);
  }
  // A timed frame is posed anew, as a frame of play is (a skin drawn again in the same pose keeps its skinned
  // vertices): the frames take turns at two times a hundredth of a second apart. The pictures are of the first.
  auto poseAt = [&](float time) {
    for (const auto& track : made) track->time = time;
  };
  bool later = false;
  auto nextPose = [&] {
    later = !later;
    poseAt(later ? 0.34f : 0.33f);
  };

  // The eye 4.5 units before the middle of the body, a 45-degree perspective.
  const TMat4 view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.45f, 4.5f, 1);
  const float zn = 0.5f, zf = 20, ys = 2.4142f, xs = ys * kH / kW;
  const TMat4 projection(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
  TLight light;
  light.direction = TVec3(0.4f, -0.5f, 0.77f);
  renderer->GetData().stateCache.lights = {light};

  std::shared_ptr<TSkeleton> skeleton = hero->GetSkeleton();
  const double poseMs = Bench::TimeMs([&] {
    skeleton->ApplyAnimations(tracks);
    skeleton->UpdateWorldTransforms();
  });
  // Skinned to the two poses in turn.
  poseAt(0.34f);
  skeleton->ApplyAnimations(tracks);
  skeleton->UpdateWorldTransforms();
  const auto otherPose = std::make_shared<TSkeleton>(*skeleton);
  poseAt(0.33f);
  skeleton->ApplyAnimations(tracks);
  skeleton->UpdateWorldTransforms();
  bool other = false;
  const double skinMs = Bench::TimeMs([&] {
    other = !other;
    body->ApplySkeleton(other ? otherPose : skeleton);
  });
  body->ApplySkeleton(skeleton);
  // The outline is built with the frame's matrices, as the inking effect builds it.
  renderer->SetViewMatrix(view);
  renderer->SetProjectionMatrix(projection);
  unsigned quads = 0;
  const double outlineMs = Bench::TimeMs([&] {
    TSilhouette outline(3, TColor(0, 0, 0, 1));
    outline.Build(body->GetNormalVertices(), unsigned(body->GetVertexCount()), body->GetIndices(),
                  unsigned(body->GetIndexCount()), &quads);
  });

  // The model's own frame: posed, skinned, toon-shaded and inked; `picture`, when given, takes what it drew.
  auto drawToon = [&](std::vector<uint32_t>* picture) {
    if (!renderer->BeginDraw()) return;
    device->Clear(0, nullptr, Gfx::CLEAR_TARGET | Gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
    if (renderer->Begin3d()) {
      renderer->SetViewMatrix(view);
      renderer->SetProjectionMatrix(projection);
      hero->Draw(hero->GetMeshList(), tracks, TMat4());
      renderer->SetEffect(TEffectPtr());
      renderer->End3d();
    }
    if (picture) {
      const Gfx::SoftFrame f = device->BackBuffer();
      for (int y = 0; y < kH; ++y) std::memcpy(&(*picture)[size_t(y) * kW], f.pixels + size_t(y) * f.pitch, kW * 4);
    }
    renderer->EndDraw(0);
  };
  const std::function<void()> toonFrame = [&] {
    nextPose();
    drawToon(nullptr);
  };
  const double toonMs = Bench::TimeMs(toonFrame);
  // Its picture, for the peer's check.
  std::vector<uint32_t> toonPicture(size_t(kW) * kH);
  poseAt(0.33f);
  drawToon(&toonPicture);
  // The same body lit and textured, drawn on the device with the states both renderers are given: pose,
  // skin and one draw.
  LitScene scene;
  {
    const TNormalVertex* base = body->GetBaseMesh()->GetNormalVertices();
    scene.vertices.assign(base, base + body->GetVertexCount());
    scene.indices.assign(body->GetIndices(), body->GetIndices() + body->GetIndexCount());
    for (const TVertexInfluence& f : body->GetInfluences())
      for (int k = 0; k < 4; ++k) {
        // A vertex uses its slots up to the first zero weight.
        const bool used = f.weights[k] != 0 && (k == 0 || scene.weights.back() != 0);
        scene.slots.push_back(used ? float(f.boneSlots[k]) : 0);
        scene.weights.push_back(used ? f.weights[k] : 0);
      }
    std::memcpy(scene.view, &view, sizeof scene.view);
    std::memcpy(scene.projection, &projection, sizeof scene.projection);
    uint8_t* pixels = nullptr;
    bool alpha = false;
    if (LoadPngImage("models/hero_skin.png", &pixels, &scene.texW, &scene.texH, &alpha)) {
      const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels);
      scene.texels.assign(words, words + size_t(scene.texW) * size_t(scene.texH));
      FreePngImage(pixels);
    }
  }
  // The toon frame's ramp, light and material, and its ink (the same outline the frame draws).
  {
    uint8_t* pixels = nullptr;
    bool alpha = false;
    if (LoadPngImage("models/hero_ramp.png", &pixels, &scene.rampW, &scene.rampH, &alpha)) {
      const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels);
      scene.ramp.assign(words, words + size_t(scene.rampW) * size_t(scene.rampH));
      FreePngImage(pixels);
    }
    TMaterial material;
    for (const auto& entry : hero->GetMeshList())
      if (entry.effect && entry.effect->IsKindOf(&TToonShadingEffect::GetClassId))
      {
        material = static_cast<TToonShadingEffect&>(*entry.effect).GetMaterial();
        scene.toonCull = entry.effect->GetCullMode();
        scene.toonDepthTest = entry.effect->GetDepthTest(), scene.toonDepthWrite = entry.effect->GetDepthWrite();
      } else if (entry.effect && entry.effect->IsKindOf(&TInkingEffect::GetClassId)) {
        scene.inkDepthTest = entry.effect->GetDepthTest(), scene.inkDepthWrite = entry.effect->GetDepthWrite();
      }
    const float lightColor[3] = {light.diffuse.r, light.diffuse.g, light.diffuse.b};
    const float diffuse[3] = {material.diffuse.r, material.diffuse.g, material.diffuse.b};
    const float direction[3] = {light.direction.x, light.direction.y, light.direction.z};
    for (int i = 0; i < 3; ++i) scene.lightMaterial[i] = lightColor[i] * diffuse[i], scene.toLight[i] = -direction[i];
    renderer->SetViewMatrix(view);
    renderer->SetProjectionMatrix(projection);
    TSilhouette outline(3, TColor(0, 0, 0, 1));
    unsigned count = 0;
    const T2dVertex* ink = outline.Build(body->GetNormalVertices(), unsigned(body->GetVertexCount()), body->GetIndices(),
                                         unsigned(body->GetIndexCount()), &count);
    for (unsigned i = 0; i < count; ++i) scene.ink.insert(scene.ink.end(), {ink[i].x, ink[i].y, ink[i].z});
  }
  if (scene.texels.empty() || scene.ramp.empty()) {
    std::printf("workload model: the hero's skin or ramp texture cannot be read\n");
    return 1;
  }
  // The bones as the frame posed them (the lit frame poses the same tracks).
  for (const TSkinBone& bone : body->GetSkinBones())
    for (int r = 0; r < 4; ++r)
      for (float v : {bone.skinMatrix[r].x, bone.skinMatrix[r].y, bone.skinMatrix[r].z, bone.skinMatrix[r].w})
        scene.bones.push_back(v);
#ifdef HAVE_OSMESA
  // The toon-and-ink frame beside Mesa drawing the same body, ramp and ink on one thread, timed in turns before
  // the lit frame sets the device's states apart from the renderer's.
  void* shared = mmap(nullptr, 2 * sizeof(PeerResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* toonPeer = new (shared) PeerResult();
  auto* litPeer = new (toonPeer + 1) PeerResult();
  const bool toonPeerRan = RunPeer(scene, true, 0, toonFrame, toonPeer);
#endif
  Gfx::Device* d = device.Get();
  Gfx::Ref<Gfx::Texture> texture;
  d->CreateTexture(uint32_t(scene.texW), uint32_t(scene.texH), 1, 0, Gfx::FMT_A8R8G8B8, Gfx::POOL_MANAGED, texture.Out());
  Gfx::LockedRect lr;
  texture->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < scene.texH; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &scene.texels[size_t(y) * scene.texW], size_t(scene.texW) * 4);
  texture->UnlockRect(0);
  Gfx::Matrix identity, deviceView, deviceProjection;
  std::memcpy(&deviceView, scene.view, sizeof scene.view);
  std::memcpy(&deviceProjection, scene.projection, sizeof scene.projection);
  auto setStates = [&] {
    d->SetTransform(Gfx::TS_WORLD, &identity);
    d->SetTransform(Gfx::TS_VIEW, &deviceView);
    d->SetTransform(Gfx::TS_PROJECTION, &deviceProjection);
    const Gfx::Viewport viewport{0, 0, kW, kH, 0, 1};
    d->SetViewport(&viewport);
    d->SetRenderState(Gfx::RS_CULLMODE, Gfx::CULL_CCW);
    d->SetRenderState(Gfx::RS_LIGHTING, 1);
    d->SetRenderState(Gfx::RS_ZENABLE, 1);
    d->SetRenderState(Gfx::RS_ZWRITEENABLE, 1);
    d->SetRenderState(Gfx::RS_ZFUNC, Gfx::CMP_LESSEQUAL);
    d->SetRenderState(Gfx::RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(Gfx::RS_ALPHATESTENABLE, 0);
    d->SetRenderState(Gfx::RS_SHADEMODE, Gfx::SHADE_GOURAUD);
    const uint32_t ambient = uint32_t(kAmbient * 255 + 0.5f);
    d->SetRenderState(Gfx::RS_AMBIENT, 0xFF000000u | ambient << 16 | ambient << 8 | ambient);
    Gfx::Material m;
    m.Diffuse = Gfx::ColorValue{1, 1, 1, 1};
    m.Ambient = Gfx::ColorValue{1, 1, 1, 1};
    d->SetMaterial(&m);
    Gfx::Light l;
    l.Type = Gfx::LIGHT_DIRECTIONAL;
    l.Diffuse = Gfx::ColorValue{kLightDiffuse, kLightDiffuse, kLightDiffuse, 1};
    l.Direction = Gfx::Vector3{kLightDir[0], kLightDir[1], kLightDir[2]};
    d->SetLight(0, &l);
    d->LightEnable(0, true);
    for (uint32_t i = 1; i < 8; ++i) d->LightEnable(i, false);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(0x112);
    d->SetTexture(0, texture.Get());
    for (uint32_t stage = 1; stage < 4; ++stage) d->SetTexture(stage, nullptr);
    d->SetTextureStageState(0, Gfx::TSS_COLORARG1, Gfx::TA_TEXTURE);
    d->SetTextureStageState(0, Gfx::TSS_COLORARG2, Gfx::TA_CURRENT);
    d->SetTextureStageState(0, Gfx::TSS_COLOROP, Gfx::TOP_MODULATE);
    d->SetTextureStageState(0, Gfx::TSS_ALPHAARG1, Gfx::TA_TEXTURE);
    d->SetTextureStageState(0, Gfx::TSS_ALPHAOP, Gfx::TOP_SELECTARG1);
    d->SetTextureStageState(1, Gfx::TSS_COLOROP, Gfx::TOP_DISABLE);
    d->SetSamplerState(0, Gfx::SAMP_MAGFILTER, Gfx::TEXF_LINEAR);
    d->SetSamplerState(0, Gfx::SAMP_MINFILTER, Gfx::TEXF_LINEAR);
    d->SetSamplerState(0, Gfx::SAMP_ADDRESSU, Gfx::TADDRESS_WRAP);
    d->SetSamplerState(0, Gfx::SAMP_ADDRESSV, Gfx::TADDRESS_WRAP);
  };
  auto drawLit = [&] {
    skeleton->ApplyAnimations(tracks);
    skeleton->UpdateWorldTransforms();
    body->ApplySkeleton(skeleton);
    setStates();
    d->Clear(0, nullptr, Gfx::CLEAR_TARGET | Gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
    d->BeginScene();
    d->DrawIndexedPrimitiveUP(Gfx::PT_TRIANGLELIST, 0, uint32_t(body->GetVertexCount()), uint32_t(body->GetIndexCount() / 3),
                              body->GetIndices(), Gfx::FMT_INDEX16, body->GetNormalVertices(), sizeof(TNormalVertex));
    d->EndScene();
  };
  const std::function<void()> litFrame = [&] {
    nextPose();
    drawLit();
  };
  const double litMs = Bench::TimeMs(litFrame);
  std::vector<uint32_t> ours(size_t(kW) * kH);
  {
    poseAt(0.33f);
    drawLit();
    const Gfx::SoftFrame f = device->BackBuffer();
    for (int y = 0; y < kH; ++y) std::memcpy(&ours[size_t(y) * kW], f.pixels + size_t(y) * f.pitch, kW * 4);
  }

  std::printf("software device, 1024 x 768 with depth, the demo hero: %d triangles on %zu bones, posed from two "
              "weighted tracks, one core, kernels: %s, 3D kernel: %s\n",
              body->GetIndexCount() / 3, skeleton->GetBones().size(), Gfx::Soft::HasAvx2() ? "AVX2" : "SSE2",
              Gfx::Soft::HasSpan3dWide() ? "AVX-512" : Gfx::Soft::HasSpan3d() ? "AVX2" : "none (general rows)");
  std::printf("workload model toon+ink: pose %.3f ms, skin %.3f ms, outline %.3f ms (%u quads); pose + skin + "
              "outline %.3f ms (goal < 1 ms); whole frame %.3f ms\n",
              poseMs, skinMs, outlineMs, quads / 6, poseMs + skinMs + outlineMs, toonMs);
  std::printf("workload model lit+textured: ours %.3f ms (pose, skin, draw)\n", litMs);
  std::printf("workload model toon+ink against lit: %.2f (goal <= 2)\n", toonMs / litMs);
  Bench::Goal("model_toon_ink_pose", "pose, skin and outline of the toon-and-ink frame (ms)",
              poseMs + skinMs + outlineMs, Bench::kNoPeer, 0, "<1");
  Bench::Goal("model_toon_ink_vs_lit", "the toon-and-ink frame over the lit frame of the same body (ms a frame)",
              toonMs, litMs, toonMs / litMs, "<=2");
#ifdef HAVE_OSMESA
  // Each peer timed in turns with our frame (see RunPeer): both figures printed are of those turns.
  for (int threads : {0, -1}) {
    const char* label = threads == 0 ? "one thread (LP_NUM_THREADS=0)" : "as shipped";
    if (!RunPeer(scene, false, threads, litFrame, litPeer)) {
      std::printf("workload model lit+textured: OSMesa %s could not run\n", label);
      continue;
    }
    bool equal = false;
    std::printf("workload model lit+textured: OSMesa %s [%s] in turns with ours: ours %.3f ms, peer %.3f ms, "
                "speedup %.2f (goal >= 1.5 on one thread); output %s\n",
                label, litPeer->renderer, litPeer->oursMs, litPeer->ms, litPeer->ms / litPeer->oursMs,
                CheckLine(ours, litPeer->picture, &equal).c_str());
    if (threads == 0)
      Bench::Goal("model_lit", "speed-up over OSMesa on one thread, in turns (ms a frame)", litPeer->oursMs,
                  litPeer->ms, litPeer->ms / litPeer->oursMs, ">=1.5", equal);
  }
  if (!toonPeerRan) {
    std::printf("workload model toon+ink: OSMesa one thread could not run\n");
  } else {
    bool equal = false;
    std::printf("workload model toon+ink: OSMesa one thread (LP_NUM_THREADS=0) [%s] in turns with ours: ours %.3f "
                "ms, peer %.3f ms, speedup %.2f (goal >= 1.5); output %s\n",
                toonPeer->renderer, toonPeer->oursMs, toonPeer->ms, toonPeer->ms / toonPeer->oursMs,
                CheckLine(toonPicture, toonPeer->picture, &equal).c_str());
    Bench::Goal("model_toon_ink",
                "speed-up over OSMesa on one thread drawing the same toon ramp and ink, in turns (ms a frame)",
                toonPeer->oursMs, toonPeer->ms, toonPeer->ms / toonPeer->oursMs, ">=1.5", equal);
  }
  munmap(shared, 2 * sizeof(PeerResult));
#else
  std::printf("workload model lit+textured: OSMesa not found at build time, no peer\n");
#endif

  // Loading the hero's two files from the asset tree: the model file and its Collada twin.
  for (const char* name : {"models/hero.q3d", "models/hero.dae"}) {
    bool loaded = true;
    const double loadMs = Bench::TimeMs([&] {
      TContainerFilePtr fresh;
      if (std::strstr(name, ".dae"))
        fresh = std::make_shared<TDaeFile>(str(name));
      else
        fresh = std::make_shared<TQ3dFile>(str(name));
      loaded = fresh->Load() && loaded;
    });
    if (loaded)
      std::printf("workload model load %s: %.3f ms\n", name, loadMs);
    else
      std::printf("workload model load %s: cannot be loaded\n", name);
  }

  file.reset();
  hero.reset();
  body.reset();
  TRenderer::DestroyInstance();
  SetTextureDeviceAccess(TTextureDeviceAccess());
  TRendererImpl::SetPlatform(TRendererPlatform());
  device.Reset();
  return 0;
}
