// The record chooser and list boxes: scrolling and snapping to whole rows, choosing from Lua, empty rows, and
// the list box's column of items.
#include "game/scene/list_box.h"

#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/scene/text_object.h"
#include "tests/game/scene/slider_fixture.h"

namespace QB50::test {
namespace {

// The chooser: eight rows 20 pixels apart, each with a cover, a vertical slider of 100 pixels.
std::string ChooserScene() {
  // Row n sits at y = 20 * n, so the rows run from 20 to 160 and the list can measure a step of 20
  // from them. With max_vis_am at 3, eight records leave five rows to scroll through. Every cover
  // has the same id, so covers are told apart by the row that holds them.
  std::string rows;
  for (int n = 1; n <= 8; ++n)
    rows += "<object type='TTextObject' id='text" + std::to_string(n) + "' p='0," + std::to_string(20 * n) +
            "'><objects><object type='TImageObject' id='chooserec' f='bar'/></objects></object>";
  return std::string("<scene id='chooser'><resources><r file='$res.xml'/></resources><objects>") +
         "<object type='TListBoxImage' id='list' max_vis_am='3' items_offset='4'><objects>" +
         "<object type='TImageObject' id='texts_states'>" + kStates + "</object>" +
         "<object type='TImageObject' id='highlighted_texts_states'>" + kStates + "</object>" +
         "<object type='TImageObject' id='cover_states'>" + kStates + "</object>" +
         "<object type='TImageObject' id='highlighted_cover_states'>" + kStates + "</object>" +
         SliderParts("0,100", "300,0") + "<object type='TImageObject' id='wrapper_texts'><objects>" + rows +
         "</objects></object></objects></object></objects></scene>";
}

class ListBoxTest : public SliderTest {
 public:
  // Names count from 1 while rows count from 0: Records(8) puts "Save 1" in row 0 and "Save 8" in
  // row 7.
  static std::vector<str> Records(int n) {
    std::vector<str> records;
    for (int i = 0; i < n; ++i) records.push_back(StrPrintf("Save %d", i + 1));
    return records;
  }
};

// A collected item that counts its notices.
struct Tagged : CollectedByTag<Tagged> {
  void SetTag(CollectorByTag<Tagged>* collector, const str& tag, int index) override {
    // The base call comes first because it stores the tag that Tag() returns; the index is kept
    // here only so that the tests can read it.
    CollectedByTag<Tagged>::SetTag(collector, tag, index);
    this->index = index;
  }
  void OnRemoved(CollectorByTag<Tagged>*) override { ++removed; }
  int index = -1;
  int removed = 0;
};

TEST(CollectorByTag, AddKeepsTheFirstOfATagCollectTakesItOverAndRemoveHandsItBack) {
  CollectorByTag<Tagged> collector;
  Tagged a, b, c;
  collector.Add(str("x"), &a);
  // The second "x" still joins the list at index 1 and carries its tag, but lookups by "x" go on
  // returning the first item.
  collector.Add(str("x"), &b);
  collector.Add(str("y"), &c);
  EXPECT_EQ(collector.Collected(), (std::vector<Tagged*>{&a, &b, &c}));
  EXPECT_EQ(b.index, 1);
  EXPECT_EQ(b.Tag(), str("x"));
  EXPECT_EQ(collector.Find(str("x")), &a);
  EXPECT_EQ(collector.Remove(str("x")), &a);
  EXPECT_EQ(a.removed, 1);
  // Removing by tag takes out only the item the lookup knows. b stays collected and still has the
  // tag "x", yet it does not inherit the lookup, so the next Find and Remove for "x" both return
  // null.
  EXPECT_EQ(collector.Collected(), (std::vector<Tagged*>{&b, &c}));
  EXPECT_EQ(collector.Find(str("x")), nullptr);
  EXPECT_EQ(collector.Remove(str("x")), nullptr);
  // Unlike Add, Collect replaces the item found under a tag already in use: "y" now leads to a
  // instead of c. The list holds b and c at this point, so a is appended at index 2.
  collector.Collect(str("y"), &a);
  EXPECT_EQ(collector.Find(str("y")), &a);
  EXPECT_EQ(a.index, 2);
}

TEST_F(ListBoxTest, ChooserScrollsAndSnapsToWholeRows) {
  TScene* scene = LoadScene(ChooserScene());
  auto* list = Find<TListBoxImage>(scene, "list");
  ASSERT_EQ(list->Rows().size(), 8u);
  ASSERT_EQ(list->Covers().size(), 8u);
  EXPECT_FLOAT_EQ(list->RowStep(), 20);
  ASSERT_NE(list->Slider(), nullptr);
  ASSERT_NE(list->Wrapper(), nullptr);

  list->SetRecords(Records(8));
  // Eight records against three visible rows leave something to scroll, so the slider is enabled.
  EXPECT_STREQ(list->Slider()->CurrentStateName().CStr(), "normal");
  EXPECT_STREQ(list->Rows()[7]->Text().CStr(), "Save 8");

  list->Slider()->SetValue(TVec2(0, 0.5f));
  // The wrapper moves up by the hidden rows times the row step times the slider value, plus
  // items_offset: 5 * 20 * 0.5 + 4 = 54, where 5 is 8 records less 3 visible.
  EXPECT_FLOAT_EQ(list->Wrapper()->Position().y, -(5 * 20 * 0.5f + 4));

  // 0.45 of five hidden rows is 2.25 rows. Releasing the knob snaps that to 2 whole rows, which
  // puts the slider at 2 / 5 = 0.4 and the wrapper at -44.
  list->Slider()->SetValue(TVec2(0, 0.45f));
  list->Slider()->Knob()->DragOn(TPoint(0, 0), nullptr);  // released
  EXPECT_NEAR(list->Slider()->GetValue().y, 0.4f, 1e-6);
  EXPECT_FLOAT_EQ(list->Wrapper()->Position().y, -(5 * 20 * 0.4f + 4));
  EXPECT_EQ(list->FindText(str("Save 3")), 2);
  // An index past the last row gives an empty string rather than reading outside the list.
  EXPECT_STREQ(list->GetText(9).CStr(), "");
}

TEST_F(ListBoxTest, ChoosingFromLuaHighlightsTheRowAndScrollsItIntoView) {
  TScene* scene = LoadScene(ChooserScene());
  auto* list = Find<TListBoxImage>(scene, "list");
  list->SetRecords(Records(8));
  // Lua passes a floating-point number; its fraction is dropped, so 4.7 chooses record 4, counted
  // from 0.
  ASSERT_TRUE(scene->Script()->DoLuaString(str("ChooseRecord(4.7)"), -1, 0));
  EXPECT_EQ(list->Chosen(), 4);
  // One row of the five that can be scrolled: 1 / 5 = 0.2.
  EXPECT_NEAR(list->Slider()->GetValue().y, 0.2f, 1e-6);
  // The row's text and its cover change state together, and exactly one pair may be pressed.
  for (size_t i = 0; i < 8; ++i) {
    const char* expected = i == 4 ? "pressed" : "normal";
    EXPECT_STREQ(list->Covers()[i]->CurrentStateName().CStr(), expected) << i;
    EXPECT_STREQ(list->Rows()[i]->CurrentStateName().CStr(), expected) << i;
  }
  // Choosing an earlier record never scrolls back.
  list->ChooseRecord(3);
  EXPECT_NEAR(list->Slider()->GetValue().y, 0.2f, 1e-6);

  // Once the chooser is gone the Lua function calls nothing.
  scene->Roots().DeleteAll();
  EXPECT_TRUE(scene->Script()->DoLuaString(str("ChooseRecord(1)"), -1, 0));
}

TEST_F(ListBoxTest, FewRecordsDisableTheSliderAndEmptyTheRest) {
  TScene* scene = LoadScene(ChooserScene());
  auto* list = Find<TListBoxImage>(scene, "list");
  // Two records fit in the three visible rows, so the slider has nothing to scroll and goes to its
  // disabled state.
  list->SetRecords({str("HELLO"), str("Anna")});
  EXPECT_STREQ(list->Slider()->CurrentStateName().CStr(), "disable");
  EXPECT_STREQ(list->Rows()[0]->Text().CStr(), "HELLO");  // a name, never a label
  // The scene still has all eight rows. Those beyond the records are blanked, and their covers
  // stop taking hits so that an empty row can't be clicked.
  for (size_t i = 2; i < 8; ++i) {
    EXPECT_STREQ(list->Rows()[i]->Text().CStr(), "") << i;
    EXPECT_EQ(list->Covers()[i]->HitTestMode(), kHitTestNone) << i;
  }
  EXPECT_EQ(list->Covers()[1]->HitTestMode(), kHitTestMask);
  EXPECT_FLOAT_EQ(list->Wrapper()->Position().y, 0);  // fewer records than rows: no scrolling
}

// Takes up two lines of the column, so the item after it must be placed two delta_pos steps
// further down.
class TwoLineItem : public TListBoxItem {
 public:
  int LineCount() const override { return 2; }
};

// Logs the list's two notifications in call order, with a rebuild written as 1 and a plain update
// as 0.
class ChoosingList : public TListBox {
 public:
  void OnItemChosen(int index) override { chosen.push_back(index); }
  void UpdateList(bool rebuild) override { rebuilds.push_back(rebuild ? 1 : 0); }
  std::vector<int> chosen, rebuilds;
};

TEST_F(ListBoxTest, ListBoxLaysItsItemsOutInAColumn) {
  // Both registrations must come before LoadScene: the scene names the list class in its type
  // attribute and the item class in list_item_type.
  RegisterSceneObjectClass("TestChoosingList", &CreateSceneObjectOf<ChoosingList>);
  CreatorById<TListBoxItem>::Instance().Register(str("test_two_lines"),
                                                 [] { return static_cast<TListBoxItem*>(new TwoLineItem); });
  TScene* scene = LoadScene(
      "<scene><objects><object type='TestChoosingList' id='box' p='100,0' list_item_type='test_two_lines' "
      "begin_pos='10,10' delta_pos='0,30'><states><st id='update_list'/></states></object></objects></scene>");
  auto* box = Find<ChoosingList>(scene, "box");
  // Loading the scene has already caused one full rebuild, so every later expectation starts with
  // this 1.
  EXPECT_EQ(box->rebuilds, std::vector<int>{1});
  // A plain item is made directly, while CreateItem goes through list_item_type and gives two-line
  // items.
  auto* one = new TListBoxItem;
  TListBoxItem* two = box->CreateItem();
  ASSERT_NE(two, nullptr);
  TListBoxItem* three = box->CreateItem();
  box->AddItem(one, str("first"));
  box->AddItem(two, str("second"));
  box->AddItem(three, str("third"));
  box->LayoutItems();
  EXPECT_FLOAT_EQ(one->Position().x, 10);
  // The column starts at begin_pos and moves down by 30 for each line of the item before: 10, then
  // 10 + 30 = 40 after the plain item, then 40 + 2 * 30 = 100 after the two-line one.
  EXPECT_FLOAT_EQ(one->Position().y, 10);
  EXPECT_FLOAT_EQ(two->Position().y, 40);
  EXPECT_FLOAT_EQ(three->Position().y, 100);
  // Items are placed relative to the box: its x of 100 plus the item's 10.
  EXPECT_FLOAT_EQ(two->WorldTransform()[2].x, 110);
  // AddItem uses the one name both as the item's id in the scene and as its tag in the collector.
  EXPECT_STREQ(two->Id().CStr(), "second");
  EXPECT_STREQ(two->Tag().CStr(), "second");
  EXPECT_EQ(box->Find(str("third")), three);
  EXPECT_EQ(two->Scene(), scene);

  // A press on an item reports its index to the box that holds it, then asks for an update without
  // a rebuild.
  two->OnMouseDown(TPoint(0, 0));
  EXPECT_EQ(box->chosen, std::vector<int>{1});
  EXPECT_EQ(box->rebuilds, (std::vector<int>{1, 0}));
  // Setting this state by name also asks for an update without a rebuild, and chooses nothing.
  box->SetObjectState(str("update_list"));
  EXPECT_EQ(box->rebuilds, (std::vector<int>{1, 0, 0}));
  // The framework's names reach the same overrides.
  box->ItemChosen(2);
  box->Rebuild(1);
  // ItemChosen reports the choice alone: the single new entry in rebuilds comes from Rebuild(1).
  EXPECT_EQ(box->chosen, (std::vector<int>{1, 2}));
  EXPECT_EQ(box->rebuilds, (std::vector<int>{1, 0, 0, 1}));

  // An item outside a list box only runs its own actions.
  TListBoxItem loose;
  EXPECT_TRUE(loose.OnMouseDown(TPoint(0, 0)));
}

}  // namespace
}  // namespace QB50::test
