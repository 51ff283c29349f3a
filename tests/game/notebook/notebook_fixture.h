// Shared set-up of the notebook tests: the shell fixture with the mesh and notebook classes, a string table of
// the notebook's formats, active tasks made in the test, and the notebook scene: page frames, the templates
// of the page texts (contents lines carrying a strike line) and a book whose leaves turn in one step.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/resources/string_table.h"
#include "game/mesh/mesh_image.h"
#include "game/notebook/note_screen.h"
#include "game/notebook/notebook.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {

// Builds everything a notebook scene reads out of strings, so a test can vary one part and keep
// the rest. SetUp writes the font, the resources and a base string table into the test's files,
// and SceneText joins templates, states and objects into one scene. The book takes its pages from
// the game's active tasks while it loads, so a test calls WriteStrings and AddTasks before
// LoadBook and only then looks into leaves, faces and texts. The tasks and the remembered page
// live in game-wide state that outlasts a test, which is why set-up and tear-down reset them.
class NotebookTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterMeshSceneClasses();
    RegisterNotebookSceneClasses();
    // The remembered page outlives a test and takes part in choosing the open task, so a value
    // such as "t3" left by an earlier test would change where this book opens.
    NotebookLastPage() = str();
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
    // Both pages hinge on the spine: px is the full width of 400 on the left page and 0 on the
    // right one, while py is half the height on each. All the images share one texture, whose
    // picture box.png is written by the tests that draw.
    Write("res.xml", Expand(R"(<resources><textures><texture id="box" file="$box.png"/></textures><images>
      <image id="page_left" w="400" h="600" px="400" py="300" texture="box"/>
      <image id="page_right" w="400" h="600" px="0" py="300" texture="box"/>
      <image id="line" w="50" h="4" px="0" py="2" texture="box"/>
      <image id="nb_cont_right_line_400x50_1" w="300" h="30" px="150" py="15" texture="box"/><image id="box" w="100" h="100" texture="box"/>
      </images></resources>)"));
    // Loads the plain formats for tests that need no texts of their own; a test wanting more calls
    // WriteStrings again before it loads its book.
    WriteStrings("");
    app_.strings = &strings_;
  }
  void TearDown() override {
    app_.strings = nullptr;
    // The active list holds pointers to entries of Tasks(), so it is emptied first and never
    // points at a task already gone.
    GameObject::Instance().ActiveTasks().clear();
    GameObject::Instance().Tasks().clear();
    ShellTest::TearDown();
  }

  // The text goes into the XML as it stands, so markup characters must come escaped, as in the
  // outline font row below.
  static std::string Row(const std::string& key, const std::string& text) {
    return "<Row><Cell><Data ss:Type=\"String\">" + key + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
           "</Data></Cell></Row>";
  }
  // The notebook's formats, with extra rows of the test.
  void WriteStrings(const std::string& extra) {
    // Each format has its own punctuation, so a page's text tells which one made it: "1] A;2] B;"
    // can come only from the second help format, since the first writes "1) A;". The percent signs
    // are doubled in the table; "%%d. %%s" shows as "1. First".
    Write("strings.xml", "<Workbook><Table>" + Row("notebook_contents_line_format", "%%d. %%s") +
                             Row("task_condition_hdr_join_format", "%%s %%d") + Row("task_condition_hdr_text", "Task") +
                             Row("task_condition_hdr2_format", "[%%s]") + Row("task_condition_hdr2_text", "Hints") +
                             Row("task_condition_inf_join_format", "%%s|%%s|%%s") +
                             Row("task_condition_rec_join_format", "%%s|%%s|%%s|%%s|%%s") +
                             Row("task_condition_r_br_join_format", "%%d:%%s") +
                             Row("task_condition_no_help_join_format", "(%%s)") +
                             Row("task_condition_no_help_text", "no help") +
                             Row("task_condition_help_join_format", "%%d) %%s;") +
                             Row("task_condition_help_join_format_2", "%%d] %%s;") +
                             Row("task_condition_help2_format", "Hint: %%s") +
                             Row("outline_2_000000_font", "&lt;%%s&gt;") + extra + "</Table></Workbook>");
    // A failed ASSERT leaves only this method; the failure is recorded, but the calling test runs
    // on.
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
  }

  // Active tasks t1 .. tn, in order.
  std::vector<TGameTask*> AddTasks(int n) {
    GameObject& game = GameObject::Instance();
    for (int i = 1; i <= n; ++i) {
      const str id(("t" + std::to_string(i)).c_str());
      // The subscript makes the entry or finds the one already there, so a test that cleared only
      // the active list gets the same tasks back with their flags as they were.
      TGameTask& task = game.Tasks()[id];
      task.id = id;
      task.to_do = str(("todo_t" + std::to_string(i)).c_str());
      game.ActiveTasks().push_back(&task);
    }
    // The caller gets a copy of the list, but its pointers lead to the game's own tasks, so
    // setting complete through them changes the game.
    return game.ActiveTasks();
  }

  static std::string Templates() {
    const std::string text = "fn=\"$font.mvec\" sz=\"300,30\" ht=\"0\"";
    const std::string visible = "<states><st id=\"visible\"/><st id=\"invisible\"/><st id=\"on\"/><st id=\"off\"/>"
                                "<st id=\"appear\"/><st id=\"disappear\"/></states>";
    const std::string line = "<t name=\"%s\" type=\"TNoteText\" " + text +
                             " f=\"%text_frame%\">" + visible +
                             "<objects><object type=\"TPseudo3DImage\" id=\"strike\" f=\"line\" st=\"invisible\">"
                             "<states><st id=\"visible\"/><st id=\"invisible\"/></states></object>"
                             "<object type=\"TImageObject\" id=\"line%script_id%\"/></objects></t>";
    std::string out = "<templates><internal>";
    for (const char* name : {"notebook_left_contents_line_template", "notebook_right_contents_line_template"}) {
      std::string t = line;
      t.replace(t.find("%s"), 2, name);
      out += t;
    }
    for (const char* name : {"notebook_left_page_header_template", "notebook_left_page_contents_template",
                             "notebook_right_page_text_template", "notebook_right_page_header_template"})
      out += std::string("<t name=\"") + name + "\" " + text + ">" + visible + "</t>";
    out += "<t name=\"notebook_right_page_done_template\" txt=\"done\" " + text + ">" + visible + "</t>";
    out += "<t name=\"update_states_object_template\"><states><st id=\"on\"/><st id=\"off\"/></states></t>";
    return out + "</internal></templates>";
  }
  // The book's states: a turn is one interval of the xz animator; at its end the leaf rests, then calls the window.
  static std::string BookStates() {
    std::string out = "<states><st id=\"notebook_normal\"/><st id=\"notebook_idle\"/><st id=\"hidden_idle\"/>";
    for (const char* side : {"left", "right"}) {
      // The keys are angles: at 0 the cosine is 1 and the leaf lies on the right, at pi it is -1
      // and the leaf lies on the left. A left turn therefore runs from 0 to pi, a right turn back.
      const std::string s = side, keys = s == "left" ? "0,3.1415927" : "3.1415927,0";
      out += "<st id=\"rotate_" + s + "\" sn=\"rotate_" + s + "_end\" sc=\"TRotateXZAnimator\"><animators>"
             "<animator type=\"TRotateXZAnimator\" delay=\"30\" key=\"" + keys + "\"/></animators></st>"
             "<st id=\"rotate_" + s + "_end\" st=\"notebook_normal\"><script>OnReinitPage(\"rotate_" + s +
             "_end\")</script></st>";
    }
    return out + "</states>";
  }
  static std::string Button(const std::string& id) {
    return "<object type=\"TImageObject\" id=\"" + id + "\" f=\"box\" st=\"normal\"><states><st id=\"normal\"/>"
           "<st id=\"disabled\"/></states></object>";
  }
  // The notebook scene's text: the templates, the book (with extra attributes) and the other objects given.
  std::string SceneText(const std::string& bookAttributes, const std::string& others = "") {
    // Expand runs over the joined text, so the "$" names inside the templates, such as the font's,
    // are resolved together with the resource file's.
    return Expand("<scene id=\"note\"><resources><r file=\"$res.xml\"/></resources>" + Templates() +
                  "<objects><object type=\"TNotebook\" id=\"notebook\" " + bookAttributes + ">" + BookStates() +
                  "</object>" + others + "</objects></scene>");
  }
  TNotebook* LoadBook(const std::string& bookAttributes = "") {
    TScene* scene = LoadSceneText(SceneText(bookAttributes));
    return static_cast<TNotebook*>(scene->FindById(str("notebook")));
  }

  // Leaves count from 1 as in their ids, children from 0: leaf 2 is child 1.
  static TSceneObject* Leaf(TNotebook* book, int number) { return book->Children().At(number - 1); }
  // Side 0 is the front and 1 the back. Other children of a leaf, such as its state-update object,
  // are found by id instead.
  static TSceneObject* Face(TNotebook* book, int number, int side) { return Leaf(book, number)->Children().At(side); }
  // The texts of a face, in order.
  static std::vector<std::string> Texts(TSceneObject* face) {
    std::vector<std::string> out;
    // Only direct children count, and those that are no text are skipped, so a contents line adds
    // one entry whatever objects it carries.
    for (int i = 0; i < face->Children().Count(); ++i)
      if (auto* text = dynamic_cast<TTextObject*>(face->Children().At(i))) out.push_back(text->Text().CStr());
    return out;
  }
  // Reads the object's own turn, not the one combined with its parents: 1 is unturned, -1 a half
  // turn. The object must have a pseudo-3D part, as the result is used unchecked.
  static float Cos(TSceneObject* object) { return Pseudo3DPartOf(object)->XzRotation().x; }

  // The application holds only this table's address, so TearDown takes it back before the fixture
  // goes.
  TStringTable strings_;
};

}  // namespace QB50::test
