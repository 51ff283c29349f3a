// Draws one model of a 3D file into a PNG picture, headless, on the software device.
// Usage: render_model FILE OUT.png [--model M] [--animation A] [--time S]
// The model is the file's first unless --model names one; it is posed by the file's first animation (or
// the one --animation names) at S seconds (0 by default). The view is the file's first camera (its matrix
// is the view matrix), else one that looks down +z at the model's bounds. Textures are found in the game's
// asset tree next to the program ("assets"), as the game finds them.
// Exit status: 0 written; 1 the file, its model or its animation cannot be used, or the picture cannot be
// written (one line on stderr saying which); 2 bad arguments.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/model3d/container_file.h"
#include "core/model3d/effects3d.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/skeletal_animation.h"
#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/system_helpers.h"
#include "core/runtime/thread_index.h"
#include "platform/paths.h"
#include "platform/png_writer.h"
#include "platform/soft_device.h"

using namespace QB50;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kBackground = 0xFF8090A0u;

int Fail(const std::string& line) {
  std::fprintf(stderr, "render_model: %s\n", line.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr, "usage: render_model FILE OUT.png [--model M] [--animation A] [--time S]\n");
  return 2;
}

class FixedTrack : public TAnimationTrack {
 public:
  void Update() override {}
  float GetTime() const override { return time; }
  float time = 0;
};

// The engine name of a disk file: its name inside the asset tree when it lies there, else a disk path.
str EngineName(const std::string& file, const std::string& assets) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
  const fs::path root = fs::weakly_canonical(fs::path(assets), ec);
  const fs::path inside = full.lexically_relative(root);
  if (!ec && !inside.empty() && *inside.begin() != "..") return str(inside.generic_string().c_str());
  return str(("::" + full.string()).c_str());
}

// Loads every texture of the model's effects now, so that the picture never shows one half loaded.
void LoadTextures(TModel& model) {
  auto wait = [](const TTexturePtr& texture) {
    if (texture && texture->loadState == TAsset::NotLoaded) texture->LoadAndWait();
  };
  for (const auto& entry : model.GetMeshList()) {
    if (!entry.effect) continue;
    wait(entry.effect->GetTexture());
    if (entry.effect->IsKindOf(&TToonShadingEffect::GetClassId))
      wait(static_cast<TToonShadingEffect&>(*entry.effect).GetShadingTexture());
  }
}

// A view down +z onto the middle of the model's vertices (the meshes as loaded, in model space moved by
// the model's transform), far enough back for its bounds to fill about four fifths of the picture.
void FrameBounds(TModel& model, TMat4& view, TMat4& projection) {
  TVec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  const TMat4 transform = model.GetTransform();
  for (const auto& entry : model.GetMeshList()) {
    if (!entry.mesh) continue;
    const TNormalVertex* normal = entry.mesh->GetNormalVertices();
    const TMeshColorVertex* color = entry.mesh->GetColorVertices();
    for (int i = 0; i < entry.mesh->GetVertexCount(); ++i) {
      const TVec3 p = TransformCoord(normal ? normal[i].position : color[i].position, transform);
      lo = TVec3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
      hi = TVec3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
  }
  if (lo.x > hi.x) lo = TVec3(-1, -1, -1), hi = TVec3(1, 1, 1);
  const TVec3 centre((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
  const float radius = std::fmax(0.001f, (hi - lo).Length() / 2);
  // 45 degrees vertically; the bounding sphere takes 80% of the height.
  const float yScale = 1 / std::tan(0.3927f);
  const float xScale = yScale * float(kHeight) / float(kWidth);
  const float distance = radius * yScale / 0.8f + radius;
  const float zNear = std::fmax(distance - radius * 2, distance / 100), zFar = distance + radius * 2;
  view = TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -centre.x, -centre.y, -centre.z + distance, 1);
  projection = TMat4(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0,
                     -zNear * zFar / (zFar - zNear), 0);
}

TMat4 CameraProjection() {
  const float yScale = 1 / std::tan(0.3927f);
  const float zNear = 0.1f, zFar = 1000;
  return TMat4(yScale * float(kHeight) / float(kWidth), 0, 0, 0, 0, yScale, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0,
               -zNear * zFar / (zFar - zNear), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string file = argv[1], out = argv[2];
  std::string modelName, animationName;
  float time = 0;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[i + 1];
    if (option == "--model") {
      modelName = value;
    } else if (option == "--animation") {
      animationName = value;
    } else if (option == "--time") {
      char* end = nullptr;
      time = std::strtof(value, &end);
      if (end == value || *end || !std::isfinite(time)) return Usage();
    } else {
      return Usage();
    }
  }

  // The file layer as the game has it: the asset tree next to the program.
  AssignThreadIndex();
  const std::string assets = (std::filesystem::path(Platform::GetExecutablePath()).parent_path() / "assets").string();
  SetAssetFolder(str(assets.c_str()));
  BuildAssetIndex();
  TAssetManager manager;
  manager.FlushLoader();
  InstallModelAssets();

  // The renderer on a software device with a depth buffer.
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = kWidth;
  pp.BackBufferHeight = kHeight;
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = Gfx::FMT_D32;
  static Gfx::Ref<Gfx::SoftDevice> device = Gfx::SoftDevice::Create(pp);
  if (!device) return Fail("the software device cannot be made");
  TRendererPlatform platform;
  platform.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  platform.hasDriver = [] { return true; };
  platform.rootScreenRect = [] { return TRect(0, 0, kWidth, kHeight); };
  platform.letterboxOffset = [] { return TPoint(0, 0); };
  TRendererImpl::SetPlatform(platform);
  TTextureDeviceAccess access;
  access.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  SetTextureDeviceAccess(access);
  Gfx::Ref<Gfx::Direct3D> d3d = Gfx::CreateSoftDirect3D();
  TDxTextureData::SelectTextureFormats(d3d.Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  TRenderer* renderer = TRenderer::GetInstance();
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", str(std::to_string(kWidth).c_str()));
  renderer->SetOption("height", str(std::to_string(kHeight).c_str()));
  renderer->GetImpl().SetScreenSize(kWidth, kHeight);
  renderer->PushClipRect(TRect(0, 0, kWidth, kHeight));
  renderer->SetViewport(TRect(0, 0, kWidth, kHeight));

  int status = 0;
  {
    TContainerFilePtr container = TContainerFile::LoadByExtension(EngineName(file, assets), true);
    if (!container || container->loadState != TAsset::Loaded) {
      status = Fail("cannot read the model file " + file);
    } else {
      TModelPtr model;
      if (!modelName.empty()) {
        model = container->GetModel(str(modelName.c_str()));
      } else if (!container->GetModels().empty()) {
        model = container->GetModels().front();
      }
      TAnimationPtr animation;
      if (!animationName.empty()) {
        animation = container->GetAnimation(str(animationName.c_str()));
      } else if (!container->GetAnimations().empty()) {
        animation = container->GetAnimations().front();
      }
      if (!model) {
        status = Fail(modelName.empty() ? file + " holds no model" : file + " has no model named " + modelName);
      } else if (!animationName.empty() && !animation) {
        status = Fail(file + " has no animation named " + animationName);
      } else {
        LoadTextures(*model);
        TMat4 view, projection;
        if (!container->GetCameras().empty()) {
          view = container->GetCameras().front()->GetMatrix();
          projection = CameraProjection();
        } else {
          FrameBounds(*model, view, projection);
        }
        TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
        if (animation) {
          auto track = std::make_shared<FixedTrack>();
          track->animation = animation;
          track->time = time;
          tracks.PushBack(track);
        }
        // One white light from above left, behind the eye.
        TLight light;
        light.type = 0;
        light.direction = TVec3(0.4f, -0.5f, 0.77f);
        renderer->GetData().stateCache.lights = {light};

        if (!renderer->BeginDraw()) {
          status = Fail("the frame cannot be begun");
        } else {
          device->Clear(0, nullptr, Gfx::CLEAR_TARGET | Gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
          if (renderer->Begin3d()) {
            renderer->SetViewMatrix(view);
            renderer->SetProjectionMatrix(projection);
            model->Draw(model->GetMeshList(), tracks, TMat4());
            renderer->SetEffect(TEffectPtr());
            renderer->End3d();
          }
          renderer->EndDraw(0);
          const Gfx::SoftFrame frame = device->BackBuffer();
          if (!Platform::WritePng(out, frame.pixels, int(frame.width), int(frame.height), int(frame.pitch * 4), false))
            status = Fail("cannot write the picture " + out);
        }
      }
    }
  }
  TRenderer::DestroyInstance();
  SetTextureDeviceAccess(TTextureDeviceAccess());
  TRendererImpl::SetPlatform(TRendererPlatform());
  device.Reset();
  return status;
}
