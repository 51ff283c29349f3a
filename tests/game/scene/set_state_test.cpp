// Set operations: which object a set reaches for each scope, relative positions, and actions running their sets
// and scripts.
#include "game/scene/set_state.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "core/ui/script.h"
#include "game/scene/action.h"
#include "game/scene/image_object.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// The XML document is a local and is gone once this returns, so the tests use the set without its
// source text. The text must hold a root element, because the result of RootElement() is passed on
// unchecked.
TSetState ParseSet(const char* text) {
  TiXmlDocument doc;
  doc.Parse(text);
  TSetState set;
  set.LoadXml(doc.RootElement());
  return set;
}

// Every object of the scene is named by its path; several share the id "t".
const char* const kTree = R"(<scene><objects>
  <object type="TImageObject" id="a"><objects><object type="TImageObject" id="t" name="a/t"/></objects></object>
  <object type="TImageObject" id="c"><objects>
    <object type="TImageObject" id="t"/>
    <object type="TImageObject" id="x"><objects><object type="TImageObject" id="t"/></objects></object>
  </objects></object>
</objects></scene>)";

// Walks from the object up to its root and puts each part in front of what it has so far: "t0",
// then "x1/t0", then "c/x1/t0". A root has no parent and so gets no index; null gives an empty
// path.
std::string PathOf(TSceneObject* object) {
  std::string path;
  for (; object; object = object->Parent()) {
    std::string part = object->Id().CStr();
    if (object->Parent()) part += std::to_string(object->Parent()->Children().IndexOf(object));
    path = path.empty() ? part : part + "/" + path;
  }
  return path;
}

TEST_F(SceneTest, EachScopeReachesItsObject) {
  TScene* scene = LoadScene(kTree);
  // x has a parent, a sibling "t" and a child "t", so the scopes lead to different objects when
  // started from it.
  TSceneObject* x = scene->FindById(str("x"));
  ASSERT_NE(x, nullptr);
  struct Case {
    const char* set;
    const char* reached;  // path with child indexes, "" for nothing
  } cases[] = {
      {R"(<set object="t"/>)", "a/t0"},                  // scope 0: the whole scene, first in depth-first order
      {R"(<set object="t" target="1"/>)", "c/x1/t0"},    // own descendants
      {R"(<set object="t" target="2"/>)", "c/x1"},       // parent of the first matching descendant
      {R"(<set object="t" target="3"/>)", "c/t0"},       // the parent's subtree
      {R"(<set object="t" target="7"/>)", "a/t0"},       // unknown scopes search the scene
      {R"(<set target="2"/>)", "c"},
      {R"(<set target="0"/>)", "c/x1"},
      {R"(<set target="1"/>)", "c/x1"},
      {R"(<set object="x" target="1"/>)", ""},
      {R"(<set object="none"/>)", ""},
  };
  for (const Case& c : cases) {
    TSetState set = ParseSet(c.set);
    TSceneObject* target = set.FindTarget(x);
    // A null target becomes "" to match the table. The conditional yields a std::string, so the
    // comparison is by text and not by pointer.
    EXPECT_EQ(target ? PathOf(target) : "", c.reached) << c.set;
  }
  // Without a parent, scope 3 reaches nothing.
  TSetState sibling = ParseSet(R"(<set object="t" target="3"/>)");
  // "a" is a root with a "t" below it, so null here also shows that scope 3 does not fall back to
  // descendants or the whole scene.
  EXPECT_EQ(sibling.FindTarget(scene->FindById(str("a"))), nullptr);
}

TEST_F(SceneTest, ARelativePositionCountsFromEachActingObject) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TImageObject" id="m" x="100" y="0"/><object type="TImageObject" id="n" x="200" y="5"/>
    <object type="TImageObject" id="target"/>
  </objects></scene>)");
  // With rp="1" the acting object's position is added to p: 100 + 10 = 110 for m, then 200 + 10 =
  // 210 and 0 + 5 = 5 for n.
  TSetState set = ParseSet(R"(<set object="target" p="10,0" rp="1"/>)");
  TSceneObject* target = scene->FindById(str("target"));
  set.Apply(scene->FindById(str("m")));
  EXPECT_FLOAT_EQ(target->Position().x, 110);
  // Reuses the same set on purpose: had the first sum stayed in it, x would now be 310.
  set.Apply(scene->FindById(str("n")));
  EXPECT_FLOAT_EQ(target->Position().x, 210);
  EXPECT_FLOAT_EQ(target->Position().y, 5);
  EXPECT_FLOAT_EQ(set.Params().position.x, 10) << "the stored value is restored";
  EXPECT_FLOAT_EQ(set.Params().position.y, 0);
  // No acting object is passed here, and only the returned value is checked.
  EXPECT_TRUE(scene->Roots().ApplyToId(set));
}

TEST_F(SceneTest, AnActionRunsItsSetsThenItsScriptWithTheNewState) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TImageObject" id="o"><states><st id="a"/><st id="b"/></states></object>
  </objects></scene>)");
  TiXmlDocument doc;
  // The script stores into a Lua global so that a later chunk can read it. The <other/> element is
  // not counted as a set.
  doc.Parse(R"(<on_mouse_down><sets><set st="b"/><other/></sets><script>got = $this.id .. ":" .. $this.state</script></on_mouse_down>)");
  VexoAction action;
  action.LoadXml(doc.RootElement(), nullptr);
  EXPECT_EQ(action.Sets().Count(), 1);
  TSceneObject* o = scene->FindById(str("o"));
  VexoAction::Run(o, &action);
  EXPECT_EQ(o->CurrentStateIndex(), 1);
  // This chunk returns the global for PopString to fetch, so the two calls must keep their order.
  // "o:b" proves the set ran before the script.
  ASSERT_TRUE(scene->Script()->DoLuaString(str("return got"), -1, 1));
  EXPECT_EQ(std::string(scene->Script()->PopString().CStr()), "o:b");

  // The same action from its record.
  TSaveBuffer buffer;
  action.SaveState(buffer);
  // Writing moved the position past the record, so it must go back to the start before loading.
  buffer.Seek(0);
  VexoAction copy;
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.Script(), action.Script());
  EXPECT_EQ(copy.Sets().Count(), 1);
  EXPECT_EQ(copy.Sets().At(0)->Params().state, str("b"));
}

}  // namespace
}  // namespace QB50::test
