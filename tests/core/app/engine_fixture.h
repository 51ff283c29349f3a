// A whole engine in memory for the tests of the window procedure, the frame loop and the facade: a framework
// with an in-memory window, a scripted message source and the recording device, a platform and an application.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "core/app/application.h"
#include "core/app/frame_loop.h"
#include "core/app/platform.h"
#include "core/runtime/settings.h"
#include "platform/framework.h"
#include "platform/recording_device.h"
#include "platform/window.h"

namespace QB50Test {

struct EngineFixture : ::testing::Test {
  Platform::Framework fw;
  Platform::ScriptedMessageSource source;
  Platform::MemoryWindow* window = nullptr;
  Gfx::Ref<Gfx::RecordingDevice> device = Gfx::RecordingDevice::Create();
  QB50::TPlatform* platform = nullptr;
  QB50::TApplication* app = nullptr;
  std::filesystem::path folder;

  static std::vector<QB50::TInputEvent>& Events() {
    static std::vector<QB50::TInputEvent> events;
    return events;
  }
  static bool& EventResult() {
    static bool result = true;
    return result;
  }
  static bool RecordEvent(QB50::TInputEvent* e) {
    Events().push_back(*e);
    return EventResult();
  }

  void SetUp() override {
    Events().clear();
    EventResult() = true;
    Platform::Framework::SetInstance(&fw);
    fw.SetWindowFactory([this](const std::string&, int, int, std::string&) {
      auto w = std::make_unique<Platform::MemoryWindow>();
      window = w.get();
      return w;
    });
    fw.SetMessageSource(&source);
    fw.SetDirect3D(device->Driver().Get());
    fw.SetDesktopSize(1920, 1080);
    fw.SetSleep([](unsigned) {});
    folder = std::filesystem::temp_directory_path() /
             ("qb-engine-" + std::to_string(std::random_device()()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder / "assets");
    QB50::SetSetting("programdir", (folder.string() + "/").c_str());
    QB50::SetSetting("exepath", (folder / "game").string().c_str());
    platform = QB50::CreatePlatform(nullptr, nullptr, "", 1, true);
    platform->eventCallback = RecordEvent;
    app = new QB50::TApplication(platform);
    QB50::RegisterFrameworkCallbacks(platform);
    fw.CreateWindow("test");
  }

  void TearDown() override {
    delete app;
    Platform::Framework::SetInstance(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // One message through the framework's procedure, as the main loop dispatches it.
  std::intptr_t Send(unsigned message, std::uintptr_t w = 0, std::intptr_t l = 0, unsigned held = 0) {
    Platform::WindowMessage m;
    m.window = 1;
    m.message = message;
    m.wparam = w;
    m.lparam = l;
    m.held = held;
    return fw.DispatchMessage(m);
  }
};

}  // namespace QB50Test
