// Image objects and their states: what entering a state does and in which order, shared state sets, the hand-over
// to the next state when the completion animator ends, saved state indexes, and scripts that name the object.
#include "game/scene/image_object.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "core/ui/script.h"
#include "game/scene/action.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "tests/core/ui/ui_fixture.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Loads small scenes and watches what image objects do as their states change. A state is entered
// either through SetObjectState, through the file's st attribute or by the end of a completion
// animator, and the tests compare what each way applies. Scripts leave their traces in Lua
// globals, which are read back as text through the scene's script host. Other tests follow the
// state sets themselves, as they are shared, counted, saved and written back to XML.
class ImageObjectTest : public SceneTest {
 public:
  // The value of a global of the scene's script host as text ("nil" when unset).
  std::string Global(TScene* scene, const char* name) {
    TScript* host = scene->Script();
    // tostring makes an unset global come back as the text "nil", so a test can compare it like
    // any other value. The one result is left for PopString to take.
    EXPECT_TRUE(host->DoLuaString(str((std::string("return tostring(") + name + ")").c_str()), -1, 1));
    return host->PopString().CStr();
  }
  // The cast is unchecked, so the id has to belong to a TImageObject. A missing id records a
  // failure but does not stop the test, and null is returned.
  TImageObject* Object(TScene* scene, const char* id) {
    TSceneObject* object = scene->FindById(str(id));
    EXPECT_NE(object, nullptr) << id;
    return static_cast<TImageObject*>(object);
  }
};

// A door that opens: the state's parameters, a rotation animator, a set on the lamp and a script.
const char* const kDoorScene = R"(<scene id="s"><objects>
  <object type="TImageObject" id="lamp"/>
  <object type="TImageObject" id="door" %s>
    <states>
      <st id="idle"/>
      <st id="open" a="0.5" p="5,6">
        <animators><animator type="TRotateAnimator" delay="100" key="0,1"/></animators>
        <sets><set object="lamp" v="0"/></sets>
        <script>trace = (trace or "") .. $this.id .. "=" .. $this.state .. ";"</script>
      </st>
    </states>
  </object>
</objects></scene>)";

// The scene text is a format string: it may hold one %s, and a literal percent sign added to it
// would have to be doubled. The filled text must fit into 2048 bytes, as snprintf cuts off the
// rest.
std::string DoorScene(const char* attributes) {
  char text[2048];
  std::snprintf(text, sizeof text, kDoorScene, attributes);
  return text;
}

TEST_F(ImageObjectTest, EnteringAStateAppliesItsPartsAndReenteringSetsNothing) {
  TScene* scene = LoadSceneText(DoorScene(R"(st="idle")"));
  TImageObject* door = Object(scene, "door");
  TImageObject* lamp = Object(scene, "lamp");
  EXPECT_EQ(door->CurrentStateIndex(), 0);

  // Entering "open" has to apply five things: alpha, position, the animator, the set on the lamp
  // and the script. The checks below take them one by one.
  door->SetObjectState(str("open"));
  EXPECT_EQ(door->CurrentStateIndex(), 1);
  EXPECT_EQ(std::string(door->CurrentStateName().CStr()), "open");
  EXPECT_FLOAT_EQ(door->Alpha(), 0.5f);
  EXPECT_FLOAT_EQ(door->Position().x, 5);
  EXPECT_FLOAT_EQ(door->Position().y, 6);
  ASSERT_EQ(door->RunningAnimators().Count(), 1);
  TAnimator* running = door->RunningAnimators().At(0);
  EXPECT_NE(running, door->CurrentState()->Animators().At(0)) << "a clone runs, not the template";
  EXPECT_EQ(running->Target(), door);
  // The running clone has been started while the state's own animator is still fresh, so the state
  // can be entered again, or by another object, from an unused template.
  EXPECT_FALSE(running->IsFresh());
  EXPECT_TRUE(door->CurrentState()->Animators().At(0)->IsFresh());
  // An object with a running animator has to be in the scene's tick list, otherwise the animator
  // would never advance.
  EXPECT_GE(scene->TickList().IndexOf(door), 0);
  EXPECT_FALSE(lamp->IsVisible());
  EXPECT_EQ(Global(scene, "trace"), "door=open;");

  // Undoes two effects of the first entry, so that the second one shows which of them are applied
  // again: alpha goes back to 0.5, but the lamp stays visible.
  lamp->SetVisible(true);
  door->SetAlpha(1);
  door->SetObjectState(str("open"));
  EXPECT_FLOAT_EQ(door->Alpha(), 0.5f) << "parameters apply again";
  EXPECT_EQ(Global(scene, "trace"), "door=open;door=open;") << "scripts run again";
  EXPECT_TRUE(lamp->IsVisible()) << "sets do not apply again";
}

// Uses the same scene as the test above but lets the st attribute choose the state. Parameters,
// animator and script take effect as before, while the lamp keeps its visibility because the sets
// are left out.
TEST_F(ImageObjectTest, TheStateNamedByTheFileIsEnteredWithoutItsSets) {
  TScene* scene = LoadSceneText(DoorScene(R"(st="open")"));
  TImageObject* door = Object(scene, "door");
  EXPECT_EQ(door->CurrentStateIndex(), 1);
  EXPECT_FLOAT_EQ(door->Alpha(), 0.5f);
  EXPECT_EQ(door->RunningAnimators().Count(), 1);
  EXPECT_EQ(Global(scene, "trace"), "door=open;");
  EXPECT_TRUE(Object(scene, "lamp")->IsVisible());
}

TEST_F(ImageObjectTest, ASharedSetIsReadOnceAndHeldByEveryObject) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TImageObject" id="one"><states global_name="$look"><st id="a"/><st id="b"/></states></object>
    <object type="TImageObject" id="two"><states global_name="$look"><st id="other"/></states></object>
  </objects></scene>)");
  TImageObject* one = Object(scene, "one");
  TImageObject* two = Object(scene, "two");
  ASSERT_NE(one->States(), nullptr);
  EXPECT_EQ(one->States(), two->States());
  // The registry holds a reference of its own besides those of the objects.
  EXPECT_EQ(one->States()->RefCount(), 3) << "two objects and the registry";
  EXPECT_EQ(two->StateCount(), 2) << "the second element is not read";
  two->SetObjectState(str("b"));
  EXPECT_EQ(two->CurrentStateIndex(), 1);
  // Only the set is shared. The index of the current state belongs to each object, so "one" still
  // has no state after "two" has entered "b".
  EXPECT_EQ(one->CurrentStateIndex(), -1);

  TSceneObjectStates* found = TSceneObjectStates::FindShared(str(Expand("$look").c_str()));
  EXPECT_EQ(found, one->States());
  // FindShared hands out a reference that the caller must give back. Without this call the count
  // would not be 3 again below.
  TSceneObjectStates::Release(found);
  EXPECT_EQ(one->States()->RefCount(), 3);
}

// The template has first="x" as its default and the object passes first="a", so %first% becomes
// "a" and the first state can be found under that id. The st element written next to the params is
// not read.
TEST_F(ImageObjectTest, StatesFromATemplateAndStatesTakenOver) {
  TScene* scene = LoadScene(R"(<scene>
    <templates><internal><look name="$look" first="x"><st id="%first%" sn="b"/><st id="b" a="0.5"/></look></internal>
    </templates><objects>
    <object type="TImageObject" id="one" st="b"><states template="$look"><params first="a"/><st id="ignored"/></states>
    </object>
    <object type="TImageObject" id="two"><states><st id="own"/></states></object>
  </objects></scene>)");
  TImageObject* one = Object(scene, "one");
  TImageObject* two = Object(scene, "two");
  ASSERT_EQ(one->StateCount(), 2);
  EXPECT_NE(one->FindState(str("a")), nullptr);
  EXPECT_EQ(one->FindState(str("ignored")), nullptr);
  // The sn="b" of the first state has become index 1, although "b" stands after it in the
  // template.
  EXPECT_EQ(one->StateAt(0)->NextIndex(), 1);
  EXPECT_EQ(one->CurrentStateIndex(), 1);

  two->ShareStates(one);
  EXPECT_EQ(two->States(), one->States());
  // Only the two objects hold this set. It came from a template and has no global_name, so the
  // registry's third reference of the test above is not there.
  EXPECT_EQ(one->States()->RefCount(), 2);
  EXPECT_EQ(two->CurrentStateIndex(), -1);
  two->SetObjectState(str("b"));
  EXPECT_FLOAT_EQ(two->Alpha(), 0.5f);
  // Taking over a set replaces the object's own states and does not merge them, so "own" is gone.
  EXPECT_EQ(two->FindState(str("own")), nullptr);
}

TEST_F(ImageObjectTest, TheCompletionAnimatorHandsOverInTheSameTick) {
  TScene* scene = LoadSceneText(R"(<scene><objects>
    <object type="TImageObject" id="o" st="a"><states>
      <st id="a" sc="TPauseAnimator" sn="b"><animators>
        <animator type="TPauseAnimator" delay="30"/>
        <animator type="TRotateAnimator" delay="1000" key="0,1"/>
      </animators></st>
      <st id="b" a="0.25"><script>reached = $this.state</script></st>
      <st id="c" sc="TPauseAnimator"><animators><animator type="TPauseAnimator" delay="30" loop="1"/></animators></st>
    </states></object>
  </objects></scene>)");
  TImageObject* o = Object(scene, "o");
  scene->Tick(15);
  EXPECT_EQ(o->CurrentStateIndex(), 0);
  // The rotation runs from 0 to 1 in 1000, so a tick of 15 gives 15 / 1000 = 0.015. The pause of
  // 30 is half over.
  EXPECT_FLOAT_EQ(o->Rotation(), 0.015f);
  // The second tick brings the pause to 30 and ends it. State "b" is entered within this tick,
  // before the rotation, which is later in the list, has had its turn. Otherwise it would read
  // 0.030.
  scene->Tick(15);
  EXPECT_EQ(o->CurrentStateIndex(), 1);
  EXPECT_FLOAT_EQ(o->Alpha(), 0.25f);
  EXPECT_EQ(Global(scene, "reached"), "b");
  EXPECT_FLOAT_EQ(o->Rotation(), 0.015f) << "the animator behind the completion animator was not ticked";
  // State "b" has no animators, and those of "a" do not outlive their state.
  EXPECT_EQ(o->RunningAnimators().Count(), 0);

  // Without a next state the completion animator just loops, and the object stays.
  o->SetObjectState(str("c"));
  // Six ticks of 15 make 90, three full rounds of the looping pause of 30. The object must still
  // be in "c" with the animator running.
  for (int i = 0; i < 6; ++i) scene->Tick(15);
  EXPECT_EQ(o->CurrentStateIndex(), 2);
  ASSERT_EQ(o->RunningAnimators().Count(), 1);
  EXPECT_FALSE(o->RunningAnimators().At(0)->IsDone());
}

TEST_F(ImageObjectTest, ALoadedStateIndexIsRestoredWithoutEnteringTheState) {
  TScene* scene = LoadSceneText(R"(<scene><objects>
    <object type="TImageObject" id="o" custom_tag="7"><states>
      <st id="a"/><st id="b"/><st id="c" a="0.5" sn="a"><script>runs = (runs or 0) + 1</script></st>
    </states></object>
  </objects></scene>)");
  TImageObject* o = Object(scene, "o");
  o->SetObjectState(str("c"));
  // Differs from the 0.5 of state "c" on purpose. If loading entered the state, alpha would read
  // 0.5 and the script would bring runs to 2.
  o->SetAlpha(0.75f);
  TSaveBuffer buffer;
  o->SaveState(buffer);

  TImageObject copy;
  // The copy is not part of the scene's object tree, so it is given the scene by hand before it is
  // loaded.
  copy.SetScene(scene);
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  // Nothing may be left over: the reader has to take exactly what the writer put in, or whatever
  // follows in a save would be read from the wrong place.
  EXPECT_EQ(buffer.Remaining(), 0);
  EXPECT_EQ(copy.CurrentStateIndex(), 2);
  EXPECT_EQ(copy.StateCount(), 3);
  EXPECT_EQ(copy.NextStateIndex(), 0);
  EXPECT_EQ(copy.CustomTag(), 7);
  EXPECT_FLOAT_EQ(copy.Alpha(), 0.75f);
  EXPECT_EQ(Global(scene, "runs"), "1");
  EXPECT_EQ(std::string(copy.CurrentState()->Script().CStr()), "runs = (runs or 0) + 1");

  // Saving the copy must give the same bytes as the first record. This also catches fields that
  // have no check of their own above.
  TSaveBuffer again;
  copy.SaveState(again);
  ASSERT_EQ(again.Size(), buffer.Size());
  EXPECT_EQ(0, std::memcmp(again.Data(), buffer.Data(), size_t(buffer.Size())));
}

TEST_F(ImageObjectTest, ScriptsSeeTheIdAndStateAsLuaValues) {
  // The placeholders turn into quoted Lua strings, so scripts write $this.id without quotes of
  // their own. Each occurrence is replaced, not just the first.
  EXPECT_EQ(std::string(ExpandThisScript(str("f($this.id, $this.id, $this.state)"), str("door"), str("open")).CStr()),
            R"(f("door", "door", "open"))");

  TScene* scene = LoadSceneText(R"(<scene><objects>
    <object type="TImageObject" id="o"><states><st id="s"><script>seen = $this.id; state = $this.state</script></st>
    </states></object>
  </objects></scene>)");
  TImageObject* o = Object(scene, "o");
  // An id from an edited save that tries to end the string and run code of its own, and one that tries to
  // smuggle a placeholder into the expansion.
  for (const char* id : {R"(x" .. (function() hacked = 1 end)() .. ")", "a\\\"b\n]]--", "$this.state\"..x..\""}) {
    o->SetId(str(id));
    o->SetObjectState(str("s"));
    // The id has to come back unchanged, with its quotes, backslash and newline. The third id
    // contains $this.state, which must stay as text, so inserted values are not expanded a second
    // time.
    EXPECT_EQ(Global(scene, "seen"), id);
    EXPECT_EQ(Global(scene, "state"), "s");
    EXPECT_EQ(Global(scene, "hacked"), "nil");
  }
}

TEST_F(ImageObjectTest, WindowScriptsRunInTheWindowManagersScript) {
  TScene* scene = LoadSceneText(R"(<scene><objects>
    <object type="TImageObject" id="o"><states><st id="s"><window_script>where = $this.id .. "." .. $this.state</window_script>
    </st></states></object>
  </objects></scene>)");
  // Without a window manager the window script is skipped.
  scene->FindById(str("o"))->SetObjectState(str("s"));

  FakeApp app;
  auto manager = std::make_unique<TWindowManager>();
  app.wm = manager.get();
  // Kept so that the test can put it back at the end. The services are global, and later tests
  // would otherwise be left with the local app.
  TAppServices* previous = AppServices();
  SetAppServices(&app);
  auto* script = new TWindowScript();
  manager->SetScript(script);
  scene->FindById(str("o"))->SetObjectState(str("s"));
  ASSERT_TRUE(script->DoLuaString(str("return where"), -1, 1));
  EXPECT_EQ(std::string(script->PopString().CStr()), "o.s");
  // The two kinds of script run in separate Lua hosts, so a global set by one is not visible to
  // the other.
  EXPECT_EQ(Global(scene, "where"), "nil") << "not in the scene's host";
  // The manager goes away while the fake services are still installed, and these are replaced
  // before app leaves its scope.
  manager.reset();
  SetAppServices(previous);
}

TEST_F(ImageObjectTest, StatesThatEnterEachOtherInARingStop) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TImageObject" id="o"><states><st id="a" st="b"/><st id="b" st="a"/></states></object>
  </objects></scene>)");
  TImageObject* o = Object(scene, "o");
  o->SetObjectState(str("a"));
  // What counts here is that the call returns and leaves the object in one of its states. Which of
  // the two it is stays open.
  EXPECT_GE(o->CurrentStateIndex(), 0);
}

TEST_F(ImageObjectTest, AttributesWriteBack) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TImageObject" id="o" drag="dnd" ht="r" custom_tag2="3" st="b"><states>
      <st id="a" delay="4" sc="TPauseAnimator" sn="b"><animators><animator type="TPauseAnimator" delay="9"/></animators>
        <sets><set object="x" target="1" a="1"/></sets><window_script>w()</window_script></st>
      <st id="b"/>
    </states></object>
  </objects></scene>)");
  TiXmlElement element("object");
  Object(scene, "o")->SaveXml(&element);
  TiXmlPrinter printer;
  // With no indent and no line breaks the output is one line, so nested elements can be searched
  // for as one piece of text.
  printer.SetIndent("");
  printer.SetLineBreak("");
  element.Accept(&printer);
  const std::string text = printer.CStr();
  for (const char* part : {R"(ht="r")", R"(drag="dnd")", R"(st="b")", R"(custom_tag2="3")",
                           R"(<st id="a" delay="4" sc="TPauseAnimator"><animators><animator type="TPauseAnimator" delay="9" /></animators>)",
                           R"(<sets><set object="x" target="1" a="1.000000" /></sets>)",
                           "<window_script>w()</window_script>", R"(<st id="b" />)"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin " << text;
  // The object has only custom_tag2, and an unset custom_tag is not written. The equals sign in
  // the search text keeps custom_tag2 from matching.
  EXPECT_EQ(text.find("custom_tag="), std::string::npos);
  // State "a" was read with sn="b", yet the link to the next state does not appear in the written
  // XML.
  EXPECT_EQ(text.find("sn="), std::string::npos);
}

}  // namespace
}  // namespace QB50::test
