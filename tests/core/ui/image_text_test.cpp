// Picture, text and layered windows: sizes from textures, scales and turns, autoscale, label translation,
// zero-sized texts, layer switching, links that press buttons, and a draw pass over all of them.
#include "core/ui/image.h"

#include <gtest/gtest.h>

#include "core/render/text_graphic.h"
#include "core/render/texture.h"
#include "core/ui/button.h"
#include "core/ui/layered_window.h"
#include "core/ui/text.h"
#include "tests/core/ui/widget_fixture.h"

namespace QB50::test {
namespace {

std::string Size(TWindow* w) { return std::to_string(w->GetWidth()) + "x" + std::to_string(w->GetHeight()); }

class ImageTextTest : public WidgetTest {};

TEST_F(ImageTextTest, BitmapSizeFollowsTextureScaleAndTurn) {
  SolidPng("wide.png", 200, 100);
  SolidPng("half.png", 512, 384);
  // At scale 0.5 the 200 x 100 picture gives 100x50 for a, and the turn swaps the sides to 50x100
  // for b.
  Dialog("Bitmap{ name = 'a', image = '$wide.png', scale = 0.5 },\n"
         "Bitmap{ name = 'b', image = '$wide.png', scale = 0.5, rotate = true, hflip = true },\n"
         "Bitmap{ name = 'c', image = '$half.png', autoscale = true },\n"
         "Bitmap{ name = 'd', image = '$half.png', autoscale = true, scale = 2 },\n"
         "Bitmap{ name = 'e', image = '$wide.png', w = 30, h = 40 },\n"
         "Bitmap{ name = 'f', image = '$absent.png', w = 7, h = 8 }");
  EXPECT_EQ(Size(Find<TImage>("a")), "100x50");
  EXPECT_EQ(Size(Find<TImage>("b")), "50x100");
  EXPECT_EQ(Find<TImage>("b")->GetDrawFlags(), TImage::kFlipH);
  // 1024 x 768 over 512 x 384: the vertical ratio 2 wins.
  EXPECT_FLOAT_EQ(Find<TImage>("c")->GetScale(), 2.0f);
  EXPECT_EQ(Size(Find<TImage>("c")), "1024x768");
  // The scale given does not multiply the autoscale ratio: 2 stays 2 and does not become 4.
  EXPECT_FLOAT_EQ(Find<TImage>("d")->GetScale(), 2.0f);
  // The layout fills in sizes that are still 0 only: the texture's size stays.
  EXPECT_EQ(Size(Find<TImage>("e")), "200x100");
  // With no texture to measure, the size from the script stands.
  EXPECT_EQ(Size(Find<TImage>("f")), "7x8");
  EXPECT_TRUE(Eval("ImageLoaded('a') and not ImageLoaded('f') and not ImageLoaded('nobody')"));
  // The new picture replaces the 7x8 from the script: 200 x 100 at 0.1 is 20x10.
  ASSERT_TRUE(Run("_SetBitmap('f', '$wide.png', 0.1)"));
  EXPECT_EQ(Size(Find<TImage>("f")), "20x10");
  // A window that has no label answers with this marker text, not with an empty string or a Lua
  // error.
  EXPECT_TRUE(Eval("ImageLoaded('f') and GetLabel('a') == 'a_is_not_a_TText_window_or_TButton'"));
  EXPECT_TRUE(wm_->Draw());
}

TEST_F(ImageTextTest, TranslatedLabelsKeepLiteralsAndVersionNumbers) {
  // The unnamed stream closes at the end of this statement, so the file is complete before Load
  // reads it.
  std::ofstream(folder_.Path() + "/strings.xml")
      << "<Workbook><Table><Row><Cell><Data ss:Type=\"String\">HELLO</Data></Cell>"
         "<Cell><Data ss:Type=\"String\">hello world</Data></Cell></Row></Table></Workbook>";
  TStringTable table;
  ASSERT_TRUE(table.Load(str("user:strings.xml")));
  // The table is a local, so the app's pointer has to be cleared before the test returns.
  app_.strings = &table;
  wm_->SetTranslateLabels(true);
  Dialog("Text{ name = 'lit', w = 100, h = 20, label = '#HELLO' },\n"
         "Text{ name = 'ver', w = 100, h = 20, label = '1.0.2' },\n"
         "Text{ name = 'key', w = 100, h = 20, label = 'HELLO' },\n"
         "Text{ name = 'flat', label = 'HELLO' }");
  // The leading '#' is dropped and the rest is kept as it stands, although HELLO is a key in the
  // table.
  EXPECT_EQ(Find<TText>("lit")->GetLabel(), str("HELLO"));
  EXPECT_EQ(Find<TText>("ver")->GetLabel(), str("1.0.2"));
  EXPECT_EQ(Find<TText>("key")->GetLabel(), str("hello world"));
  // No size, no text: the label reads empty and the log says why.
  EXPECT_EQ(Find<TText>("flat")->GetLabel(), str());
  // The log quotes the translated text, so the translation comes before the size check.
  EXPECT_NE(LogText().find("ERROR: Attempting to create text window of size(0,0): named 'flat', label 'hello world'"),
            std::string::npos);
  ASSERT_TRUE(Run("SetLabel('ver', 'new')"));
  EXPECT_TRUE(Eval("GetLabel('ver') == 'new' and GetLabel('flat') == ''"));
  app_.strings = nullptr;
}

TEST_F(ImageTextTest, LayersShowTheirOwnChildrenAndSharedOnesAlways) {
  auto* layered = new TLayeredWindow(3);
  screen_->AddChild(layered, true);
  // A child joins the layer selected at the moment it is added, so the SelectLayer calls between
  // the adds decide where each one belongs.
  auto add = [&](const char* name) {
    auto* w = new TWindow();
    w->SetName(str(name));
    layered->AddChild(w, true);
    return w;
  };
  TWindow* zero = add("zero");
  // Children added under -1 belong to all three layers, 0 to 2.
  layered->SelectLayer(-1);
  TWindow* shared = add("shared");
  layered->SelectLayer(1);
  TWindow* one = add("one");
  EXPECT_FALSE(zero->HasFlags(kWindowVisible));
  EXPECT_TRUE(shared->HasFlags(kWindowVisible));
  EXPECT_TRUE(one->HasFlags(kWindowVisible));
  // Selecting the current layer again changes nothing.
  zero->SetFlags(zero->GetFlags() | kWindowVisible);
  // zero was just made visible by hand; if this call applied the layer's visibility again, it
  // would be hidden.
  layered->SelectLayer(1);
  EXPECT_TRUE(zero->HasFlags(kWindowVisible));
  layered->SelectLayer(0);
  EXPECT_TRUE(zero->HasFlags(kWindowVisible) && shared->HasFlags(kWindowVisible));
  EXPECT_FALSE(one->HasFlags(kWindowVisible));
  layered->RemoveChild(shared);
  // shared was held by every layer, so removing it must clear it from layers that are not selected
  // too.
  EXPECT_FALSE(layered->LayerHolds(0, shared) || layered->LayerHolds(2, shared));
  // After RemoveChild the window no longer belongs to the tree, so the test deletes it.
  delete shared;
}

TEST_F(ImageTextTest, ALinkPressesTheButtonItNames) {
  Dialog("Button{ name = 'ok', w = 10, h = 10 },\n"
         "Window{ name = 'box', w = 10, h = 10 },\n"
         "Text{ name = 't', w = 300, h = 40,\n"
         "  label = '<a id=\"ok\">HHHH</a> <a id=\"box\">HHHH</a> <a id=\"none\">HHHH</a>' }");
  TText* t = Find<TText>("t");
  ASSERT_NE(t, nullptr);
  const TTextLine& line = *t->GetTextGraphic()->GetLines()[0];
  // Finds the middle of a link's run in window coordinates. Run positions count from the start of
  // the line: with the line starting at 20, a run from 10 to 50 gives x = 20 + 30 = 50. The y of 5
  // lies in the first line, which must hold all three links.
  auto linkPoint = [&](const char* id) {
    for (const TTextRun& run : line.runs)
      if (run.linkId == str(id)) return TPoint(int(float(line.anchorX) + line.startX) + (run.startX + run.endX) / 2, 5);
    // A fatal ASSERT cannot be used here because the lambda returns a value.
    ADD_FAILURE() << id;
    return TPoint();
  };
  // Drops the notes gathered so far, so that the list below holds only the presses of links.
  Notes();
  for (const char* id : {"ok", "box", "none"}) {
    const TPoint p = linkPoint(id);
    EXPECT_TRUE(t->OnMouseMove(p));  // the hot link changed
    // The text takes the click on a link even when its target is no button or does not exist;
    // those two cases only log an error.
    EXPECT_TRUE(t->OnMouseDown(p));
    EXPECT_TRUE(t->OnMouseUp(p));
  }
  EXPECT_EQ(Notes(), (NoteList{"3:ok"}));
  EXPECT_NE(LogText().find("ERROR: Command window box not a derived class of TButton"), std::string::npos);
  EXPECT_NE(LogText().find("ERROR: Command window none not found"), std::string::npos);
  // The last link was still hot, so leaving changes something and returns true.
  EXPECT_TRUE(t->OnMouseLeave());
  // The bottom right pixel of the 300 x 40 text lies on no link, so the click is not taken.
  EXPECT_FALSE(t->OnMouseDown(TPoint(299, 39)));
  EXPECT_TRUE(wm_->Draw());
}

}  // namespace
}  // namespace QB50::test
