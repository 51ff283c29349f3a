// The notebook's layout from the game's tasks: leaves, faces and their pages for books of several sizes, the
// open task and where the book opens, the texts of task pages and their formats, strikes, missing templates,
// and the face test that hides a page turned away.
#include "game/notebook/notebook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/content/state_objects.h"
#include "game/mesh/update_states.h"
#include "game/shell/scene_store.h"
#include "tests/core/render/image_files.h"
#include "tests/core/render/soft_renderer_setup.h"
#include "tests/game/notebook/notebook_fixture.h"

namespace QB50::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(NotebookTest, BooksOfSeveralSizesLayContentsThenOneSpreadPerTask) {
  struct Case {
    int tasks;
    int leaves;
    Strings faceIds;  // front and back of each of the first leaves
    int firstPageLines;
  };
  const Case cases[] = {
      {0, 0, {}, 0},
      {1, 3, {"", "__1", "__2", "t1", "", ""}, 1},
      {16, 18, {"", "__1", "__2", "t1", "", "t2"}, 15},
      {31, 34, {"", "__1", "__2", "__3", "__4", "t1", "", "t2"}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tasks);
    GameObject::Instance().ActiveTasks().clear();
    AddTasks(c.tasks);
    TNotebook* book = LoadBook();
    ASSERT_EQ(book->Children().Count(), c.leaves);
    Strings ids;
    for (size_t i = 0; i < c.faceIds.size(); ++i) ids.push_back(Face(book, int(i / 2) + 1, int(i % 2))->Id().CStr());
    EXPECT_EQ(ids, c.faceIds);
    if (c.tasks == 0) {
      EXPECT_EQ(NotebookCurrentLeaf, nullptr);
      continue;
    }
    EXPECT_EQ(Texts(Face(book, 1, 1)).size(), size_t(c.firstPageLines));
    // Leaves are numbered; the last leaf's back face is always empty.
    EXPECT_STREQ(Leaf(book, 2)->Id().CStr(), "2");
    EXPECT_STREQ(Face(book, c.leaves, 1)->Id().CStr(), "");
    EXPECT_TRUE(Texts(Face(book, c.leaves, 1)).empty());
  }
}

TEST_F(NotebookTest, OneTaskOpensAtItsSpreadWithTheDepthsOfThePiles) {
  WriteStrings(Row("task_header_t1", "First") + Row("todo_t1", "Do it") + Row("task_description_t1", "About"));
  AddTasks(1);
  TNotebook* book = LoadBook();
  EXPECT_EQ(Texts(Face(book, 1, 1)), (Strings{"1. First"}));
  EXPECT_TRUE(Texts(Face(book, 2, 0)).empty());
  EXPECT_EQ(Texts(Face(book, 2, 1)), (Strings{"Task 1", "First|About|Do it"}));
  EXPECT_EQ(Texts(Face(book, 3, 0)), (Strings{"(no help)", "(no help)", "[Hints]"}));
  // The open task is t1: leaves 1 and 2 lie turned left, leaf 3 on the right, and leaf 2 is current.
  EXPECT_EQ(NotebookCurrentLeaf, Leaf(book, 2));
  EXPECT_EQ(Cos(Leaf(book, 1)), -1.0f);
  EXPECT_EQ(Cos(Leaf(book, 2)), -1.0f);
  EXPECT_EQ(Cos(Leaf(book, 3)), 1.0f);
  EXPECT_FLOAT_EQ(Face(book, 2, 0)->Depth(), 2.0f / 3);
  EXPECT_FLOAT_EQ(Face(book, 2, 1)->Depth(), 1.0f / 3);
  EXPECT_FLOAT_EQ(Leaf(book, 2)->Depth(), 1.0f / 3);
  EXPECT_FLOAT_EQ(Face(book, 3, 0)->Depth(), 0.0f);
  // The back texts lie a half turn round, at 1 - d.
  EXPECT_FLOAT_EQ(Face(book, 2, 1)->Children().At(0)->Depth(), 1.0f / 3);
  EXPECT_EQ(Cos(Face(book, 2, 1)->Children().At(0)), -1.0f);
  // Leaf 1 carries the contents lines' state-update object, which lists them.
  TSceneObject* updater = Leaf(book, 1)->Children().FindById(str("UpdateStatesObject"));
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(static_cast<TUpdateStatesObject*>(updater)->Names(), (std::vector<str>{str("1")}));
  // The face test: the back face of a left-lying leaf faces the viewer, its front face does not.
  EXPECT_GT(EffectiveXzRotation(Face(book, 2, 1)).x, 0);
  EXPECT_LT(EffectiveXzRotation(Face(book, 2, 0)).x, 0);
  EXPECT_GT(EffectiveXzRotation(Face(book, 3, 0)).x, 0);
}

TEST_F(NotebookTest, TheLeavesAndTheirTextsStandWhereTheBookStands) {
  AddTasks(2);
  TNotebook* book = LoadBook("p=\"512,320\"");
  for (int number : {1, 2, 4}) {
    SCOPED_TRACE(number);
    TSceneObject* leaf = Leaf(book, number);
    EXPECT_FLOAT_EQ(leaf->WorldTransform()[2].x, 512 + leaf->Position().x);
    EXPECT_FLOAT_EQ(leaf->WorldTransform()[2].y, 320 + leaf->Position().y);
  }
  TSceneObject* text = Face(book, 1, 1)->Children().At(0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->WorldTransform()[2].x, 0.0f);
}

TEST_F(NotebookTest, TheSecondContentsPageCarriesItsLineNumberAndFrame) {
  AddTasks(16);
  TNotebook* book = LoadBook();
  TSceneObject* page2 = Face(book, 2, 0);
  ASSERT_EQ(Texts(page2).size(), 1u);
  TSceneObject* line = page2->Children().FindById(str("16"));
  ASSERT_NE(line, nullptr);
  EXPECT_NE(line->Children().FindById(str("line16")), nullptr);
  ASSERT_NE(line->CurrentFrame(), nullptr);
  EXPECT_STREQ(line->CurrentFrame()->id.CStr(), "nb_cont_right_line_400x50_1");
  // Leaf 2's state-update object lists the line of its front face.
  auto* updater = static_cast<TUpdateStatesObject*>(Leaf(book, 2)->Children().FindById(str("UpdateStatesObject")));
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->Names(), (std::vector<str>{str("16")}));
}

TEST_F(NotebookTest, TheOpenTaskIsPreferredThenStoredThenRememberedThenTheLastOpen) {
  RegisterStateSceneClasses();
  std::vector<TGameTask*> tasks = AddTasks(4);
  GameObject& game = GameObject::Instance();
  TScene* room = LoadScene(R"(<scene id="room"><objects><object type="TStoreSceneTasksObject" id="SceneTasksObject"
      st="s"><states><st id="s"/></states><tasks><task id="s">t2</task></tasks></object></objects></scene>)");
  SceneStore::Create();
  SceneSlot slot;
  slot.id = str("room");
  SceneStore::Instance()->AddScene(slot.id, slot);
  game.Scenes().StateEntry(str("room"));
  game.Scenes().SelectState(str("room"), false);
  SceneSlot* stored = game.FindSceneSlot(str("room"));
  ASSERT_NE(stored, nullptr);
  NotebookLastPage() = str("t3");
  stored->preferredTasks = str("t9,t1");
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "t1");
  tasks[0]->complete = true;  // a complete preferred task is passed over
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "t3");
  stored->scene = room;
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "t2");
  tasks[1]->complete = true;
  stored->scene = nullptr;
  NotebookLastPage() = str();
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "t4");
  tasks[3]->complete = true;
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "t3");
  tasks[2]->complete = true;
  EXPECT_STREQ(TNotebook::ChooseOpenTask().CStr(), "");
  SceneStore::Instance()->Clear();
}

TEST_F(NotebookTest, AllTasksCompleteOpenAtTheEndWithEveryLineStruck) {
  WriteStrings(Row("task_header_t1", "A rather long first header") + Row("task_header_t2", "Second"));
  for (TGameTask* task : AddTasks(2)) task->complete = true;
  TNotebook* book = LoadBook();
  ASSERT_EQ(book->Children().Count(), 4);
  EXPECT_EQ(NotebookCurrentLeaf, nullptr);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Cos(Leaf(book, i)), -1.0f) << i;
  EXPECT_EQ(Cos(Leaf(book, 4)), 1.0f);
  // Each line's strike shows, turned with the left page and stretched to its text.
  float widths[2] = {0, 0};
  for (int line = 1; line <= 2; ++line) {
    TSceneObject* text = Face(book, 1, 1)->Children().FindById(str(std::to_string(line).c_str()));
    ASSERT_NE(text, nullptr);
    TSceneObject* strike = text->Children().FindById(str("strike"));
    EXPECT_STREQ(strike->CurrentStateName().CStr(), "visible");
    EXPECT_EQ(Cos(strike), -1.0f);
    widths[line - 1] = strike->Scale().x;
  }
  EXPECT_GT(widths[0], widths[1]);
  // Completed tasks show the done stamp on their right page.
  EXPECT_EQ(Texts(Face(book, 3, 0)).back(), "done");
}

TEST_F(NotebookTest, TaskPagesUseTheirFallbacksAndJoinFormats) {
  WriteStrings(Row("task_to_do_t1", "Fallback") + Row("hint_a", "A") + Row("hint_b", "B"));
  std::vector<TGameTask*> tasks = AddTasks(3);
  // t1: to-do label missing; five hints, two shown. t2: hints, none shown. t3: no hints.
  for (int i = 0; i < 5; ++i) tasks[0]->hints.push_back({str(i % 2 ? "hint_b" : "hint_a"), i < 2});
  tasks[1]->hints.push_back({str("hint_a"), false});
  TNotebook* book = LoadBook();
  // c = 2: task k's left page is on leaf k + 1's back, its right page on leaf k + 2's front.
  EXPECT_EQ(Texts(Face(book, 2, 1))[1], "#####|#####|Fallback");
  EXPECT_EQ(Texts(Face(book, 3, 0)), (Strings{"1] A;2] B;", "1] A;2] B;", "[Hints]"}));
  EXPECT_EQ(Texts(Face(book, 4, 0))[0], "");
  EXPECT_EQ(Texts(Face(book, 5, 0))[0], "(no help)");
  // The header counts the task pages.
  EXPECT_EQ(Texts(Face(book, 4, 1))[0], "Task 3");
}

TEST_F(NotebookTest, AMissingTemplateMakesNoTextAndIsLoggedOnce) {
  AddTasks(3);
  const std::string text = SceneText("lines_pp=\"0\"");
  std::string without = text;
  const std::string name = "notebook_left_contents_line_template";
  const size_t at = without.find("<t name=\"" + name);
  without.erase(at, without.find("</t>", at) + 4 - at);
  TTemplateStore::Destroy(TTemplateStore::Instance());
  TScene* scene = LoadSceneText(without);
  auto* book = static_cast<TNotebook*>(scene->FindById(str("notebook")));
  // "lines_pp" below 1 counts as 1: three contents pages, made four.
  EXPECT_EQ(book->LinesPerPage(), 1);
  EXPECT_EQ(book->Children().Count(), 4 / 2 + 3 + 1);
  EXPECT_TRUE(Texts(Face(book, 1, 1)).empty());
  EXPECT_EQ(Texts(Face(book, 2, 0)).size(), 1u);
  const std::string log = ReadLog();
  const std::string line = "Notebook template '" + name + "' is missing";
  ASSERT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}

// A frame of the book: as it draws itself, or with every face and text of its draw list (made by an earlier frame)
// that faces the viewer drawn whole.
void DrawBook(TRenderer* renderer, TScene* scene, bool whole) {
  ASSERT_TRUE(renderer->BeginDraw());
  ASSERT_TRUE(renderer->Begin2d());
  renderer->FillRect(TRect(0, 0, 640, 480), TColor(0.2f, 0.3f, 0.4f, 1));
  TDrawList& list = scene->DrawList();
  for (int i = 0; whole && i < list.Count(); ++i) {
    TSceneObject* o = list.At(i);
    const bool facing = EffectiveXzRotation(o).x > 0;
    if (dynamic_cast<TNoteParent*>(o)) {
      o->Draw();  // a leaf draws nothing of its own
    } else if (auto* face = dynamic_cast<TNoteImage*>(o)) {
      if (facing) face->TPseudo3DImage::Draw();
    } else if (auto* text = dynamic_cast<TNoteText*>(o)) {
      if (facing) text->TPseudo3DText::Draw();
    } else {
      o->Draw();
    }
  }
  if (!whole) scene->Draw();
  renderer->End2d();
  renderer->EndDraw(0);
}

// The open book of three tasks on an opaque page picture, in the three ways its pages may lie: as laid out (the
// pages of a pile lie under its top leaf, a face of the same corners or a wider box), with every face translucent,
// and with the leaves a little turned (no face covers a rectangle). Returns the book's scene.
enum class Pages { AsLaidOut, Translucent, Turned };
TScene* ArrangeBook(NotebookTest& test, Pages pages) {
  TScene* scene = test.LoadSceneText(test.SceneText("p=\"320,240\""));
  auto* book = static_cast<TNotebook*>(scene->FindById(str("notebook")));
  for (int i = 0; i < book->Children().Count(); ++i) {
    TSceneObject* leaf = book->Children().At(i);
    if (pages == Pages::Turned) {
      const float angle = EffectiveXzRotation(leaf).x > 0 ? 0.2f : 2.9f;
      static_cast<TNoteParent*>(leaf)->SetXzRotation(TVec2(std::cos(angle), std::sin(angle)));
    }
    for (int j = 0; pages == Pages::Translucent && j < leaf->Children().Count(); ++j)
      if (dynamic_cast<TNoteImage*>(leaf->Children().At(j))) leaf->Children().At(j)->SetAlpha(0.75f);
  }
  return scene;
}

// Quads the device was asked to draw since its calls were cleared (four triangles each).
size_t QuadsDrawn(const Gfx::RecordingDevice& device) {
  size_t triangles = 0;
  for (const Gfx::RecordedCall& c : device.CallsNamed("DrawIndexedPrimitiveUP")) triangles += size_t(c.values[3]);
  return triangles / 4;
}

TEST_F(NotebookTest, PagesUnderOpaqueLeavesAreNotDrawnUnlessTheyShow) {
  SolidPng("box.png", 16, 16);
  AddTasks(3);
  for (Pages pages : {Pages::AsLaidOut, Pages::Translucent, Pages::Turned}) {
    SCOPED_TRACE(int(pages));
    TScene* scene = ArrangeBook(*this, pages);
    DrawBook(renderer_, scene, false);  // the pictures are asked for
    assets_->FlushLoader();
    device_->ClearCalls();
    DrawBook(renderer_, scene, true);
    const size_t whole = QuadsDrawn(*device_);
    ASSERT_GT(whole, 10u);
    device_->ClearCalls();
    DrawBook(renderer_, scene, false);
    const size_t drawn = QuadsDrawn(*device_);
    if (pages == Pages::AsLaidOut) {
      EXPECT_LT(drawn, whole);
      // The texts of the lower leaves of the right pile reach past it onto the left page: they are drawn, clipped
      // to the columns left of the spine.
      bool clipped = false;
      for (const Gfx::RecordedCall& c : device_->CallsNamed("SetScissorRect")) clipped |= c.values[2] <= 320 + 2;
      EXPECT_TRUE(clipped);
    } else {
      EXPECT_EQ(drawn, whole);
    }
  }
}

// The notebook drawn for real: the notebook tests' set-up with the renderer on the software device, and an opaque
// page picture whose every texel differs.
class NotebookPictureTest : public NotebookTest {
 public:
  void SetUp() override {
    NotebookTest::SetUp();
    TRenderer::DestroyInstance();
    soft_ = MakeSoftDevice(kWidth, kHeight);
    ASSERT_TRUE(soft_);
    current_ = this;
    renderer_ = StartRendererOnSoftDevice([] { return static_cast<Gfx::Device*>(current_->soft_.Get()); }, kWidth,
                                          kHeight, true);
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) texels.push_back(0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | ((x ^ y) * 8));
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + "box.png", 32, 32, texels));
  }
  void TearDown() override {
    NotebookTest::TearDown();
    soft_.Reset();
    current_ = nullptr;
  }

  static inline NotebookPictureTest* current_ = nullptr;
  Gfx::Ref<Gfx::SoftDevice> soft_;
};

// Leaving out and clipping what lies under opaque leaves changes no pixel of the frame.
TEST_F(NotebookPictureTest, PagesLeftOutUnderOpaqueLeavesLeaveTheFrameAsDrawnWhole) {
  // Texts wider than their boxes: their letters reach every column of them.
  std::string rows;
  for (const char* key : {"task_header_t", "todo_t", "task_description_t"})
    for (int i = 1; i <= 3; ++i) rows += Row(key + std::to_string(i), std::string(40, 'M'));
  WriteStrings(rows);
  AddTasks(3);
  for (Pages pages : {Pages::AsLaidOut, Pages::Translucent, Pages::Turned}) {
    SCOPED_TRACE(int(pages));
    TScene* scene = ArrangeBook(*this, pages);
    DrawBook(renderer_, scene, false);
    assets_->FlushLoader();
    DrawBook(renderer_, scene, true);
    const std::vector<uint32_t> whole = BackBufferColors(*soft_.Get());
    DrawBook(renderer_, scene, false);
    EXPECT_EQ(BackBufferColors(*soft_.Get()), whole);
    // The pages were drawn: the page picture's corner texel shows.
    EXPECT_NE(std::count(whole.begin(), whole.end(), 0x000000u), ptrdiff_t(whole.size()));
  }
}

TEST_F(NotebookTest, TheCurrentLeafIsClearedWithItsScene) {
  AddTasks(2);
  auto scene = std::make_unique<TScene>();
  TiXmlDocument doc;
  doc.Parse(SceneText("").c_str());
  ASSERT_TRUE(scene->LoadXml(doc.RootElement(), {}));
  EXPECT_NE(NotebookCurrentLeaf, nullptr);
  scene.reset();
  EXPECT_EQ(NotebookCurrentLeaf, nullptr);
}

}  // namespace
}  // namespace QB50::test
