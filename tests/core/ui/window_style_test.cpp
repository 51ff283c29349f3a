// Styles and layout: the lookup order through the default style chain, the getters' conversions, and the
// layout encoding (centred, far-edge, aligned and fitted windows) over the two layout passes.
#include "core/ui/window_style.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "core/runtime/lua_object.h"
#include "core/ui/modal_window.h"
#include "core/ui/script.h"
#include "core/ui/window.h"
#include "tests/core/ui/script_fixture.h"

namespace QB50 {
namespace {

class WindowStyleTest : public ScriptTest {
 protected:
  // A table made from the Lua expression, on the script's state.
  std::unique_ptr<TLuaTable> Table(const std::string& expression) {
    EXPECT_TRUE(script_.DoLuaString(str(("t = " + expression).c_str()))) << expression;
    lua_getglobal(script_.GetLuaState(), "t");
    return std::make_unique<TLuaTable>(script_.GetLuaState());
  }

  TScript script_;
};

struct LayoutCase {
  const char* style;
  int presetLeft;
  int firstLeft, firstWidth;    // after Init
  int secondLeft, secondWidth;  // after PostChildrenInit
};

TEST_F(WindowStyleTest, LayoutResolvesTheEncodingInTwoPasses) {
  const LayoutCase cases[] = {
      {"{x = 80000, w = 200}", 0, 412, 200, 412, 200},                      // centred
      {"{x = 80000 + 12, w = 200}", 0, 424, 200, 424, 200},                 // offset from centred
      {"{x = 160000 - 10, w = 100, align = 2}", 0, 914, 100, 914, 100},     // right edge 10 from the far edge
      {"{x = 0, w = 160000}", 0, 0, 1024, 0, 1024},                         // fills the width
      {"{x = 20, w = 160000 - 20}", 0, 20, 984, 20, 984},                   // 20 on both sides
      {"{x = 80000, w = 160000 - 40}", 0, 20, 984, 20, 984},                // centred, reaching the far edge
      {"{x = 160000 - 300, w = 160000 - 10}", 0, 724, 290, 724, 290},      // from the far edge to the far edge
      {"{x = 500, w = -100}", 0, 400, 100, 400, 100},                       // ends at the position
      {"{x = 100, w = 50, align = 1}", 0, 75, 50, 75, 50},                  // x names the centre
      {"{x = 100, align = 1}", 0, 0, 0, 100, 0},                            // no size: only the second pass
      {"{x = 80000}", 0, 0, 0, 512, 0},                                     // centred without a size
      {"{x = 300, w = 10}", 50, 50, 10, 50, 10},                            // placed by code: keeps its left
      {"{x = 2.9, w = -2.9 * -10}", 0, 2, 29, 2, 29},                       // truncated toward zero
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.style);
    TWindow parent;
    parent.SetSize(1024, 768);
    auto* window = new TWindow();
    parent.AddChild(window, false);
    window->SetPosition(c.presetLeft, 0);
    auto table = Table(c.style);
    TWindowStyle style(table.get());
    window->SetFlags(window->GetFlags() | kWindowInitPending | kWindowPostInitPending);
    window->Init(style);
    EXPECT_EQ(window->GetWindowRect().left, c.firstLeft);
    EXPECT_EQ(window->GetWidth(), c.firstWidth);
    window->PostChildrenInit(style);
    EXPECT_EQ(window->GetWindowRect().left, c.secondLeft);
    EXPECT_EQ(window->GetWidth(), c.secondWidth);
  }
}

TEST_F(WindowStyleTest, VerticalLayoutUsesTheHeightAndTheVerticalBits) {
  TWindow parent;
  parent.SetSize(1024, 768);
  auto* window = new TWindow();
  parent.AddChild(window, false);
  auto table = Table("{name = 'w', y = 160000, h = 40, align = 8, x = 80000, w = 100}");
  TWindowStyle style(table.get());
  window->Init(style);
  EXPECT_EQ(window->GetName(), str("w"));
  EXPECT_EQ(window->GetWindowRect().top, 728);
  EXPECT_EQ(window->GetWindowRect().bottom, 768);
  EXPECT_EQ(window->GetWindowRect().left, 462);
}

// Any number a style gives is laid out without overflow, within 2^24 of the origin: an infinity reads as the
// largest int, and the far-edge resolution adds the parent's size to it.
TEST_F(WindowStyleTest, HugeNumbersAreLaidOutWithinTheLimit) {
  TWindow parent;
  parent.SetSize(1024, 768);
  auto* window = new TWindow();
  parent.AddChild(window, false);
  auto table = Table("{x = 1/0, w = 200, y = -1/0, h = 1/0}");
  TWindowStyle style(table.get());
  window->Init(style);
  const TRect r = window->GetWindowRect();
  EXPECT_EQ(r.left, 1 << 24);
  EXPECT_EQ(r.right, (1 << 24) + 200);
  EXPECT_EQ(r.top, -(1 << 24));
  EXPECT_EQ(r.bottom, 0);
}

TEST_F(WindowStyleTest, RelativeGeometryWaitsForTheParentsSize) {
  TWindow parent;
  auto* window = new TWindow();
  parent.AddChild(window, false);
  auto table = Table("{x = 80000, w = 200, y = 10, h = 160000}");
  TWindowStyle style(table.get());
  window->Init(style);
  EXPECT_EQ(window->GetWidth(), 0);
  EXPECT_EQ(window->GetHeight(), 0);
  parent.SetSize(1000, 500);
  window->PostChildrenInit(style);
  EXPECT_EQ(window->GetWindowRect().left, 400);
  EXPECT_EQ(window->GetWindowRect().top, 10);
  EXPECT_EQ(window->GetHeight(), 490);
}

TEST_F(WindowStyleTest, LookupGoesFromTheStyleToTheDefaultStyleAndItsParents) {
  ASSERT_TRUE(script_.DoLuaString(str("gCurrentDefaultStyle = {a = 1, parent = {b = 2, parent = {c = 3}}}")));
  auto table = Table("{own = 'x', a = 10, parent = {d = 4}}");
  TWindowStyle style(table.get());
  lua_State* L = style.State();
  const int top = lua_gettop(L);
  EXPECT_EQ(style.GetInt("a", -1), 10);   // the own table first
  EXPECT_EQ(style.GetInt("b", -1), 2);    // the default style's parent
  EXPECT_EQ(style.GetInt("c", -1), 3);    // and its parent
  EXPECT_EQ(style.GetInt("d", -1), -1);   // the own table's parent is not followed
  EXPECT_EQ(style.GetString("own"), str("x"));
  EXPECT_EQ(style.GetString("a"), str("10"));
  EXPECT_EQ(style.GetString("missing", str("def")), str("def"));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(style.Lookup("c", true));
  EXPECT_EQ(lua_gettop(L), top + 2);  // the value above the own table
  lua_settop(L, top);
  EXPECT_FALSE(style.Lookup("nowhere", true));
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(WindowStyleTest, GettersConvertAsLuaDoes) {
  ASSERT_TRUE(script_.DoLuaString(str("gCurrentDefaultStyle = {}")));
  auto table = Table("{f = 2.9, g = -2.9, s = 'text', yes = true, one = 1, zero = 0, sub = {k = 5}, fn = print}");
  TWindowStyle style(table.get());
  EXPECT_EQ(style.GetInt("f", 0), 2);
  EXPECT_EQ(style.GetInt("g", 0), -2);
  EXPECT_EQ(style.GetNumber("s", 7), 0);  // not a number
  EXPECT_EQ(style.GetString("yes", str("d")), str(""));
  EXPECT_TRUE(style.GetBool("yes", false));
  EXPECT_TRUE(style.GetBool("one", false));
  EXPECT_FALSE(style.GetBool("zero", true));
  EXPECT_FALSE(style.GetBool("s", true));  // a string reads as false, with a log line
  EXPECT_TRUE(style.GetBool("missing", true));
  std::unique_ptr<TLuaTable> sub(style.GetTable("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetNumber("k"), 5);
  EXPECT_EQ(style.GetTable("missing"), nullptr);
  std::unique_ptr<TLuaFunction> fn(style.GetFunction("fn"));
  EXPECT_NE(fn, nullptr);
  EXPECT_NE(Log().find("PopBool used on lua string text"), std::string::npos);
}

TEST_F(WindowStyleTest, FitAndTheModalWindowsFitToTheirChildren) {
  ASSERT_TRUE(script_.DoLuaString(str("gCurrentDefaultStyle = {}")));
  auto fit = Table("{fit = true}");
  TWindowStyle style(fit.get());

  TWindow empty;
  empty.SetSize(30, 40);
  empty.SetFlags(empty.GetFlags() | kWindowPostInitPending);
  empty.PostChildrenInit(style);
  EXPECT_EQ(empty.GetWidth(), 30);
  EXPECT_EQ(empty.GetHeight(), 40);

  auto plain = Table("{}");
  TWindowStyle plainStyle(plain.get());
  TModalWindow dialog;
  auto* child = new TWindow();
  child->SetPosition(10, 20);
  child->SetSize(100, 50);
  dialog.AddChild(child, false);
  dialog.PostChildrenInit(plainStyle);  // not pending: logged, and laid out all the same
  EXPECT_EQ(dialog.GetWidth(), 110);
  EXPECT_EQ(dialog.GetHeight(), 70);
  EXPECT_NE(Log().find("TWindow["), std::string::npos);
  EXPECT_NE(Log().find(":TModalWindow:]::PostChildrenInit()"), std::string::npos);
}

}  // namespace
}  // namespace QB50
