// Window manager (start-up subset).
#include "core/ui/window_manager.h"

#include "core/resources/asset_manager.h"
#include "core/runtime/app_services.h"
#include "core/ui/window.h"
#include "core/ui/window_script.h"

namespace QB50 {

TWindowManager::TWindowManager() = default;
TWindowManager::~TWindowManager() = default;

TWindowManager* TWindowManager::Instance() {
  TAppServices* app = AppServices();
  return app ? app->GetWindowManager() : nullptr;
}

void TWindowManager::DestroyAll() { screen_.reset(); }

void TWindowManager::SetScript(TWindowScript* script) { script_.reset(script); }

bool TWindowManager::SetTranslateLabels(bool on) {
  if (!script_) return false;
  const bool was = script_->GetTranslateLabels();
  script_->SetTranslateLabels(on);
  return was;
}

void TWindowManager::SetScreen(TScreen* screen) { screen_.reset(screen); }

bool TWindowManager::HandleEvent(TInputEvent* event) {
  if (TAssetManager* assets = GetAssetManager()) assets->FlushLoader();
  (void)event;
  return false;
}

void TWindowManager::Update(float seconds) {
  (void)seconds;
  if (TAppServices* app = AppServices()) app->GetFrameTaskList().Run(0);
}

void TWindowManager::Draw() {
  if (TAppServices* app = AppServices()) app->GetFrameTaskList().Run(1);
  invalid_ = false;
}

}  // namespace QB50
