// The demo's hero on the software device at 1024 x 768 with a depth buffer: posed from two weighted tracks
// ("walk" and "wave"), skinned on the CPU and drawn. Prints the milliseconds of each stage of the
// toon-and-ink frame (pose, skin, outline, and the whole frame with its drawing), and of a frame of the same
// posed body lit and textured.
#include <cstdio>
#include <filesystem>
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
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/thread_index.h"
#include "platform/paths.h"
#include "platform/soft_device.h"
#include "platform/soft_spans.h"

using namespace QB50;

namespace {

constexpr int kW = 1024, kH = 768;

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
  const char* names[2] = {"walk", "wave"};
  const float weights[2] = {0.7f, 0.3f};
  for (int i = 0; i < 2; ++i) {
    auto track = std::make_shared<Track>();
    track->animation = file->GetAnimation(names[i]);
    track->weight = weights[i];
    track->time = 0.33f;
    tracks.PushBack(track);
  }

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
  const double skinMs = Bench::TimeMs([&] { body->ApplySkeleton(skeleton); });
  // The outline is built with the frame's matrices, as the inking effect builds it.
  renderer->SetViewMatrix(view);
  renderer->SetProjectionMatrix(projection);
  unsigned quads = 0;
  const double outlineMs = Bench::TimeMs([&] {
    TSilhouette outline(3, TColor(0, 0, 0, 1));
    outline.Build(body->GetNormalVertices(), unsigned(body->GetVertexCount()), body->GetIndices(),
                  unsigned(body->GetIndexCount()), &quads);
  });

  auto frame = [&](const std::function<void()>& draw) {
    return Bench::TimeMs([&] {
      if (!renderer->BeginDraw()) return;
      device->Clear(0, nullptr, Gfx::CLEAR_TARGET | Gfx::CLEAR_ZBUFFER, 0xFF8090A0u, 1.0f, 0);
      if (renderer->Begin3d()) {
        renderer->SetViewMatrix(view);
        renderer->SetProjectionMatrix(projection);
        draw();
        renderer->SetEffect(TEffectPtr());
        renderer->End3d();
      }
      renderer->EndDraw(0);
    });
  };
  // The model's own frame: posed, skinned, toon-shaded and inked.
  const double toonMs = frame([&] { hero->Draw(hero->GetMeshList(), tracks, TMat4()); });
  // The same body lit and textured: pose, skin and one draw.
  auto lit = T3dEffect::CreateShared();
  lit->SetTexture(skin);
  TMaterial material;
  material.diffuse = TColor(1, 1, 1, 1);
  material.ambient = TColor(1, 1, 1, 1);
  lit->SetMaterial(material);
  const double litMs = frame([&] {
    skeleton->ApplyAnimations(tracks);
    skeleton->UpdateWorldTransforms();
    body->ApplySkeleton(skeleton);
    renderer->SetWorldMatrix(TMat4());
    renderer->SetEffect(lit);
    body->Draw();
  });

  std::printf("software device, 1024 x 768 with depth, the demo hero: %d triangles on %zu bones, posed from two "
              "weighted tracks, one core, kernels: %s\n",
              body->GetIndexCount() / 3, skeleton->GetBones().size(), Gfx::Soft::HasAvx2() ? "AVX2" : "SSE2");
  std::printf("workload model toon+ink: pose %.3f ms, skin %.3f ms, outline %.3f ms (%u quads); pose + skin + "
              "outline %.3f ms (goal < 1 ms); whole frame %.3f ms\n",
              poseMs, skinMs, outlineMs, quads / 6, poseMs + skinMs + outlineMs, toonMs);
  std::printf("workload model lit+textured: whole frame %.3f ms (pose, skin, draw)\n", litMs);

  file.reset();
  hero.reset();
  body.reset();
  TRenderer::DestroyInstance();
  SetTextureDeviceAccess(TTextureDeviceAccess());
  TRendererImpl::SetPlatform(TRendererPlatform());
  device.Reset();
  return 0;
}
