// The set-up the scene benchmarks share: the renderer on a software device of 1024 x 768, as the program makes
// it, and a file layer whose data folders are a temporary folder.
#pragma once

#include <filesystem>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "core/resources/file_map.h"
#include "core/runtime/thread_index.h"
#include "platform/soft_device.h"

namespace Bench {

constexpr int kSoftWidth = 1024, kSoftHeight = 768;

// Returns the renderer, its frame cleared to the full screen, with the texture formats the program picks at
// start-up (without them no picture gets device storage and every textured draw is a flat quad); folderName
// names the temporary data folder.
inline QB50::TRenderer* StartSoftRenderer(const char* folderName) {
  using namespace QB50;
  AssignThreadIndex();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / folderName;
  std::filesystem::create_directories(folder);
  ClearFileMap();
  SetDataFolders(str(folder.c_str()), str(folder.c_str()), str(folder.c_str()));

  Gfx::PresentParameters pp;
  pp.BackBufferWidth = kSoftWidth;
  pp.BackBufferHeight = kSoftHeight;
  static Gfx::Ref<Gfx::SoftDevice> device = Gfx::SoftDevice::Create(pp);
  TRendererPlatform platform;
  platform.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  platform.hasDriver = [] { return true; };
  platform.rootScreenRect = [] { return TRect(0, 0, kSoftWidth, kSoftHeight); };
  platform.letterboxOffset = [] { return TPoint(0, 0); };
  TRendererImpl::SetPlatform(platform);
  TTextureDeviceAccess access;
  access.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
  SetTextureDeviceAccess(access);
  TDxTextureData::SelectTextureFormats(Gfx::CreateSoftDirect3D().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  TRenderer* renderer = TRenderer::GetInstance();
  renderer->SetOption(str("initcache"), str("1"));
  renderer->SetOption(str("width"), str("1024"));
  renderer->SetOption(str("height"), str("768"));
  renderer->GetImpl().SetScreenSize(kSoftWidth, kSoftHeight);
  renderer->PushClipRect(TRect(0, 0, kSoftWidth, kSoftHeight));
  renderer->SetViewport(TRect(0, 0, kSoftWidth, kSoftHeight));
  return renderer;
}

// Undoes StartSoftRenderer: the renderer goes, the file layer forgets the data folder, which is removed.
inline void StopSoftRenderer(const char* folderName) {
  using namespace QB50;
  TRenderer::DestroyInstance();
  SetTextureDeviceAccess(TTextureDeviceAccess());
  ClearFileMap();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / folderName, ec);
}

}  // namespace Bench
