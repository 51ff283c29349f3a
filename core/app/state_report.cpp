// The scripted run: reading the input script, and the state report's snapshots.
#include "core/app/state_report.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>

#include "core/app/engine_main.h"
#include "core/resources/file.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"
#include "platform/framework.h"
#include "platform/input_script.h"

namespace QB50 {

namespace {
std::atomic<TStateReportHook> gHook{nullptr};
}  // namespace

void SetStateReportHook(TStateReportHook hook) { gHook.store(hook); }

nlohmann::ordered_json ReportNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
  return value;
}

bool TStateReport::Add(int frame, int step, const std::string& input) {
  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
  snapshot["frame"] = frame;
  snapshot["step"] = step;
  snapshot["input"] = input;
  // The modal windows open, the top one first.
  nlohmann::ordered_json& modal = snapshot["modal_windows"] = nlohmann::ordered_json::array();
  if (TWindowManager* wm = TWindowManager::Instance()) {
    for (TWindow* w : wm->GetModalStack()) modal.push_back(w ? w->GetName().CStr() : "");
  }
  if (TStateReportHook hook = gHook.load()) hook(snapshot);
  // The sound output: its driver and how far it has played, which places each step in captured audio.
  Platform::SoundDevice* audio = GetDirectSound();
  nlohmann::ordered_json sounds = nlohmann::ordered_json::array();
  if (TSoundManager* sound = TSoundManager::Instance()) {
    for (const TSoundInstanceRef& instance : sound->GetLiveInstances()) {
      TSoundRef owner = instance->GetOwnerSound();
      sounds.push_back({{"name", std::string(owner ? owner->GetFileName().CStr() : "")},
                        {"group", instance->GetGroup()},
                        {"volume", ReportNumber(instance->GetVolume())},
                        {"paused", instance->IsUserPaused() || instance->IsSystemPaused()}});
    }
  }
  snapshot["audio"] = {{"driver", audio ? audio->GetDriverName() : std::string("none")},
                       {"frames", audio ? static_cast<long long>(audio->GetFramesOut()) : 0LL}};
  // The live sound instances.
  snapshot["sounds"] = std::move(sounds);
  snapshot["opened_urls"] = openedUrls_;
  // Texts from game files may hold bytes that are no UTF-8: they show as U+FFFD instead of failing the report.
  snapshots_.push_back(snapshot.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));

  std::string text = "[\n";
  for (std::size_t i = 0; i < snapshots_.size(); ++i) text += snapshots_[i] + (i + 1 < snapshots_.size() ? ",\n" : "\n");
  text += "]\n";
  TFileHandle file;
  if (!file.Open(str("::") + path_, FileModeWrite) || file.Write(text.data(), int(text.size())) != int(text.size())) {
    LogWrite(StrPrintf("ERROR: cannot write the state report %s", path_.CStr()));
    return false;
  }
  return true;
}

void TStateReport::ReportSteps(const Platform::InputPlayer& player, int frame) {
  while (reportedSteps_ < player.StepsDone()) {
    const Platform::InputStep* step = player.GetStep(reportedSteps_);
    ++reportedSteps_;
    Add(frame, reportedSteps_, step ? step->text : std::string());
  }
}

namespace {
// A relative path on the command line names a file in the folder the program was started from, not in the
// program's own folder, which the start-up has moved to since.
str InCallersFolder(const str& path) {
  if (path.IsEmpty() || path.CStr()[0] == '/') return path;
  const str folder = GetSetting("startupdir", "");
  return folder.IsEmpty() ? path : folder + str("/") + path;
}
}  // namespace

// The longest input script read.
constexpr std::size_t kInputScriptMaxBytes = 1 << 20;

bool SetUpScriptedRun(const char* commandLine, std::shared_ptr<Platform::InputPlayer>& player,
                      std::unique_ptr<TStateReport>& report) {
  str path;
  if (ParseSwitchPath(commandLine, "--report ", path)) report = std::make_unique<TStateReport>(InCallersFolder(path));
  if (!ParseSwitchPath(commandLine, "--input ", path)) return true;
  path = InCallersFolder(path);

  std::string script;
  TFileHandle file;
  if (!file.Open(str("::") + path, FileModeRead)) {
    LogWrite(StrPrintf("ERROR: cannot read the input script %s", path.CStr()));
    return false;
  }
  // A script of inputs is a few lines; a file that goes on past the bound (a device, say) is refused rather
  // than read for ever.
  char buffer[4096];
  for (int n; (n = file.Read(buffer, int(sizeof buffer))) > 0;) {
    script.append(buffer, std::size_t(n));
    if (script.size() > kInputScriptMaxBytes) {
      LogWrite(StrPrintf("ERROR: input script %s, larger than %d bytes", path.CStr(), int(kInputScriptMaxBytes)));
      return false;
    }
  }
  std::vector<Platform::InputStep> steps;
  std::string error;
  if (!Platform::ParseInputScript(script, steps, error)) {
    LogWrite(StrPrintf("ERROR: input script %s, %s", path.CStr(), error.c_str()));
    return false;
  }
  player = std::make_shared<Platform::InputPlayer>(std::move(steps));
  Platform::PlayInputScript(Platform::Framework::Instance(), player);
  return true;
}

}  // namespace QB50
