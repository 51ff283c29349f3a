// The engine side of a hosting page: host records reach the bridge through the window procedure (and nothing
// but WM_USER passes), the application timer stands still while the host holds the game, and a scripted run
// lists the links it would open instead of opening them.
#include "engine_fixture.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/app/state_report.h"
#include "core/services/game_state.h"
#include "core/services/portal_bridge.h"
#include "platform/host_link.h"

using namespace QB50;
using QB50Test::EngineFixture;

namespace {

struct PortalHost : EngineFixture {
  Platform::FakeHostSystem host;
  Platform::MemoryHostLink* link = nullptr;

  void SetUp() override {
    host.tick = 500000;
    PortalSetHostSystem(&host);
    EngineFixture::SetUp();
    link = new Platform::MemoryHostLink();
    PortalSetHostLink(std::unique_ptr<Platform::HostLink>(link));
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    PortalShutdown();
    EngineFixture::TearDown();
    PortalSetHostSystem(nullptr);
  }
  void Host(uint32_t message, uint32_t wparam) {
    link->incoming.push_back({message, wparam, 0});
    OnBeforeMessage(nullptr);
  }
};

TEST_F(PortalHost, HostCommandsPassTheWindowProcedureAndHoldTheTimer) {
  PortalSetCommandLine("-zylom");
  PortalStartZylom();
  TGameState* state = TGameState::GetInstance();
  state->SetState(str("cmdline"), str("-zylom"));
  Host(0x0400, 7);
  const uint32_t before = app->GetTimer();
  Host(0x0400, 4);
  EXPECT_EQ(state->GetState(str("windowmessage")), str("4"));
  host.tick += 6000;
  EXPECT_EQ(app->GetTimer(), before);
  Host(0x0400, 5);
  EXPECT_EQ(PortalGetPausedTotal(), 6000u);
  EXPECT_EQ(app->GetTimer(), before);
  host.tick += 1000;
  EXPECT_EQ(app->GetTimer(), before + 1000);
  // A key message from the host is not let in.
  Events().clear();
  Host(0x0100, 'A');
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(state->GetState(str("windowmessage")), str("5"));
}

TEST_F(PortalHost, AScriptedRunListsWebLinksInsteadOfOpeningThem) {
  const std::string path = (folder / "report.json").string();
  platform->stateReport = std::make_unique<TStateReport>(str(path.c_str()));
  app->OpenUrl(str("ftp://files.example/game"));
  app->OpenUrl(str("https://games.example/2"));
  app->OpenUrl(str("javascript:alert(1)"));
  app->OpenUrl(str(""));
  ASSERT_TRUE(platform->stateReport->Add(1, 1, "click"));
  std::ifstream in(path);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("\"opened_urls\":[\"https://games.example/2\"]"), std::string::npos) << report;
}

}  // namespace
