// Drawing through the window manager: back to front, clipped, nothing under an opaque full-screen cover.
#include "core/ui/window_manager.h"
#include "tests/core/render/render_fixture.h"
#include "tests/core/ui/ui_fixture.h"

namespace QB50::test {
namespace {

// Notes its name with the clip rectangle and the viewport it was drawn in.
class Painter : public TWindow {
 public:
  Painter(Log* log, const char* name, int x, int y, int w, int h, uint32_t flags = 0) : log_(log) {
    SetName(name);
    SetPosition(x, y);
    SetSize(w, h);
    SetFlags(GetFlags() | flags);
  }
  void Draw() override {
    TRenderer* r = TRenderer::GetInstance();
    const TRect c = r->GetClipRect(), v = r->GetViewport();
    log_->push_back(std::string(GetName().CStr()) + " clip " + Text(c) + " view " + Text(v));
  }
  static std::string Text(const TRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

 private:
  Log* log_;
};

class WindowDraw : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    app_.wm = new TWindowManager();
    SetAppServices(&app_);
    wm_ = app_.wm;
    screen_ = new TScreen();
    wm_->SetScreen(screen_);
  }
  void TearDown() override {
    delete app_.wm;
    SetAppServices(nullptr);
    RenderTest::TearDown();
  }
  Painter* Add(TWindow* parent, const char* name, int x, int y, int w, int h, uint32_t flags = 0) {
    auto* p = new Painter(&log_, name, x, y, w, h, flags);
    parent->AddChild(p, true);
    return p;
  }
  TModalWindow* Push(const char* name) {
    auto* dialog = new TModalWindow();
    dialog->SetName(name);
    wm_->PushModal(dialog);
    Add(dialog, (std::string(name) + ".body").c_str(), 0, 0, 10, 10);
    return dialog;
  }
  Log Frame() {
    log_.clear();
    EXPECT_TRUE(wm_->Draw());
    Log out;
    out.swap(log_);
    return out;
  }

  FakeApp app_;
  TWindowManager* wm_ = nullptr;
  TScreen* screen_ = nullptr;
  Log log_;
};

TEST_F(WindowDraw, TreesDrawBackToFrontInTheirOwnCoordinatesClipped) {
  // The screen takes the renderer's viewport size when installed.
  EXPECT_EQ(screen_->GetWidth(), kWidth);
  EXPECT_EQ(screen_->GetHeight(), kHeight);
  Painter* back = Add(screen_, "back", 10, 10, 100, 100);
  Painter* front = Add(screen_, "front", 50, 50, 100, 100);
  Add(front, "spill", 80, 80, 50, 50);  // reaches past its parent: cut at the parent's edge
  Painter* away = Add(screen_, "away", 700, 10, 50, 50);
  Add(away, "awayChild", -690, 0, 50, 50);  // on screen, but inside a window that is not
  Painter* hidden = Add(screen_, "hidden", 0, 0, 50, 50);
  hidden->SetFlags(hidden->GetFlags() & ~kWindowVisible);
  EXPECT_TRUE(wm_->IsInvalid());

  EXPECT_EQ(Frame(), (Log{"back clip 10,10,110,110 view 10,10,110,110", "front clip 50,50,150,150 view 50,50,150,150",
                          "spill clip 130,130,150,150 view 130,130,180,180"}));
  EXPECT_FALSE(wm_->IsInvalid());
  EXPECT_TRUE(away->DrawTree(0));
  EXPECT_FALSE(hidden->DrawTree(0));
  EXPECT_EQ(renderer_->GetClipRect().right, kWidth);  // every push was popped
  (void)back;
}

TEST_F(WindowDraw, NothingUnderTheHighestOpaqueFullScreenModalWindowIsDrawn) {
  Add(screen_, "screen.body", 0, 0, 10, 10);
  TModalWindow* lower = Push("lower");
  TModalWindow* upper = Push("upper");
  EXPECT_EQ(Frame(), (Log{"screen.body clip 0,0,10,10 view 0,0,10,10", "lower.body clip 0,0,10,10 view 0,0,10,10",
                          "upper.body clip 0,0,10,10 view 0,0,10,10"}));

  // A child that paints the whole of its modal window makes it opaque.
  Painter* lowerCover = Add(lower, "lower.cover", 0, 0, kWidth, kHeight, kWindowOpaque);
  EXPECT_TRUE(lower->HasFlags(kWindowOpaque));
  Painter* upperCover = Add(upper, "upper.cover", 0, 0, kWidth, kHeight, kWindowOpaque);
  EXPECT_EQ(Frame(),
            (Log{"upper.body clip 0,0,10,10 view 0,0,10,10", "upper.cover clip 0,0,640,480 view 0,0,640,480"}));

  // Shrunk, the upper cover no longer hides the lower window.
  upperCover->SetSize(kWidth, kHeight - 1);
  EXPECT_FALSE(upper->HasFlags(kWindowOpaque));
  Log frame = Frame();
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(frame[0], "lower.body clip 0,0,10,10 view 0,0,10,10");
  EXPECT_EQ(frame[1], "lower.cover clip 0,0,640,480 view 0,0,640,480");

  // Only the top modal window, when asked.
  wm_->SetTopModalOnly(true);
  EXPECT_EQ(Frame().size(), 2u);
  wm_->SetTopModalOnly(false);

  // A lost device draws no window.
  app_.deviceReady = false;
  EXPECT_TRUE(Frame().empty());
  app_.deviceReady = true;

  // Taking the cover out of its modal window takes the opacity with it.
  lower->RemoveChild(lowerCover);
  EXPECT_FALSE(lower->HasFlags(kWindowOpaque));
  delete lowerCover;
}

}  // namespace
}  // namespace QB50::test
