// State-update objects: entering a state fans it out over the listed objects first, in list order; ids that find
// nothing and objects without the state are skipped; lists that lead back end after one pass.
#include "game/mesh/update_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scene/object_state.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

// An image that notes, as it enters a state, its id and the state of the object "u" at that moment.
std::vector<std::string>& Entered() {
  static std::vector<std::string> log;
  return log;
}

class TStateLogImage : public TImageObject {
 public:
  void EnterState(TSceneObjectState* state) override {
    TSceneObject* u = scene_ ? scene_->FindById(str("u")) : nullptr;
    Entered().push_back(std::string(Id().CStr()) + ":" + state->Name().CStr() + ":" +
                        (u ? u->CurrentStateName().CStr() : "-"));
    TImageObject::EnterState(state);
  }
};

class UpdateStatesTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    RegisterSceneObjectClass("TStateLogImage", &CreateSceneObjectOf<TStateLogImage>);
    Entered().clear();
  }
  TScene* Load(const std::string& objects) {
    return LoadScene("<scene id=\"u\"><objects>" + objects + "</objects></scene>");
  }
};

const char kVisible[] = R"(<states><st id="hidden"/><st id="visible"/></states>)";

TEST_F(UpdateStatesTest, ListedObjectsEnterTheStateInListOrderBeforeTheObjectItself) {
  const std::string states = kVisible;
  TScene* scene = Load(R"(<object type="TImageObject" id="group"><objects>
      <object type="TStateLogImage" id="b">)" + states + R"(</object>
      <object type="TImageObject" id="inner"><objects>
        <object type="TStateLogImage" id="a">)" + states + R"(</object></objects></object>
      <object type="TStateLogImage" id="bare"/>
      <object type="TUpdateStatesObject" id="u">)" + states + R"(</object>
    </objects></object>
    <object type="TStateLogImage" id="outside">)" + states + "</object>");
  auto* u = dynamic_cast<TUpdateStatesObject*>(scene->FindById(str("u")));
  ASSERT_NE(u, nullptr);
  for (const char* id : {"a", "missing", "bare", "outside", "b"}) u->AddName(str(id));
  u->SetObjectState(str("visible"));
  // Found in the parent's subtree at any depth; "missing", the state-less "bare" and the root-level "outside" are
  // left alone; u itself had not entered the state yet.
  EXPECT_EQ(Entered(), (std::vector<std::string>{"a:visible:", "b:visible:"}));
  EXPECT_EQ(std::string(u->CurrentStateName().CStr()), "visible");
}

TEST_F(UpdateStatesTest, ListsThatLeadBackEndAfterOnePassAndNoParentMeansOnlyTheOwnState) {
  const std::string states = kVisible;
  TScene* scene = Load(R"(<object type="TImageObject" id="group"><objects>
      <object type="TUpdateStatesObject" id="self" names="self,x">)" + states + R"(</object>
      <object type="TUpdateStatesObject" id="one" names="two">)" + states + R"(</object>
      <object type="TUpdateStatesObject" id="two" names="one,x">)" + states + R"(</object>
      <object type="TStateLogImage" id="x">)" + states + R"(</object>
    </objects></object>
    <object type="TUpdateStatesObject" id="root" names="x">)" + states + "</object>");
  scene->FindById(str("self"))->SetObjectState(str("visible"));
  EXPECT_EQ(Entered(), (std::vector<std::string>{"x:visible:-"}));
  Entered().clear();
  scene->FindById(str("one"))->SetObjectState(str("hidden"));
  EXPECT_EQ(Entered(), (std::vector<std::string>{"x:hidden:-"}));
  for (const char* id : {"self", "one", "two"})
    EXPECT_EQ(std::string(scene->FindById(str(id))->CurrentStateName().CStr()), id == std::string("self") ? "visible" : "hidden");
  Entered().clear();
  scene->FindById(str("root"))->SetObjectState(str("visible"));
  EXPECT_TRUE(Entered().empty());
  EXPECT_EQ(std::string(scene->FindById(str("root"))->CurrentStateName().CStr()), "visible");
}

}  // namespace
}  // namespace QB50::test
