// Interface images: the order in which a drop runs the actions of both objects, mouse answers, the redirector,
// and the sound keys as they reach the sound manager.
#include "game/scene/interface_image.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "core/ui/script.h"
#include "game/scene/action.h"
#include "game/scene/save_buffer.h"
#include "tests/game/scene/recording_sound.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Checks interface images by what they leave behind, in two places. Actions append to the Lua
// global "order", which shows whose action ran and when, and calls to the sound manager are
// collected as text in sound_.log. The tests clear one or the other before a step, so that each
// comparison covers that step alone. Sequences are compared as a whole, which means that an extra
// call or another order fails the test.
class InterfaceImageTest : public SceneTest {
 public:
  std::string Order(TScene* scene) {
    EXPECT_TRUE(scene->Script()->DoLuaString(str("return order or ''"), -1, 1));
    return scene->Script()->PopString().CStr();
  }
  // The cast is unchecked and a missing id is not reported, so the id must name an interface image
  // in the loaded scene.
  TInterfaceImage* Image(TScene* scene, const char* id) {
    return static_cast<TInterfaceImage*>(scene->FindById(str(id)));
  }

  RecordingSoundManager sound_;
};

// Every action of an object appends "<id>-<action>;" to the scene's global "order".
std::string Traced(const char* id, const char* extra = "") {
  // The extra text goes into the opening tag as attributes. In the traces, action + 3 skips "on_",
  // so on_drag_at on object A appears as "A-drag_at;".
  std::string text = std::string(R"(<object type="TInterfaceImage" id=")") + id + "\" " + extra + ">";
  for (const char* action : {"on_mouse_down", "on_mouse_up", "on_drag_at", "on_drag_on", "on_drag_over",
                             "on_drag_over_begin", "on_drag_over_end"})
    text += std::string("<") + action + "><script>order = (order or '') .. $this.id .. '-" + (action + 3) +
            ";'</script></" + action + ">";
  return text + "</object>";
}

TEST_F(InterfaceImageTest, ADropRunsTheActionsOfBothObjectsInOrder) {
  TScene* scene = LoadSceneText("<scene><objects>" + Traced("A") + Traced("B") + "</objects></scene>");
  TInterfaceImage* a = Image(scene, "A");
  TInterfaceImage* b = Image(scene, "B");
  const TPoint at(1, 1);
  // What the scene screen does on release: the dragged object gets DragOn, the one under it DragAt.
  EXPECT_FALSE(a->DragOn(at, b));
  EXPECT_FALSE(b->DragAt(at, a));
  // The object that receives the call runs its action first, then the other one runs the action of
  // the same name. Both run even though the calls return false.
  EXPECT_EQ(Order(scene), "A-drag_on;B-drag_on;B-drag_at;A-drag_at;");

  scene->Script()->DoLuaString(str("order = ''"));
  b->DragOverBegin(at, a);
  b->DragOverEnd(at, a);
  a->DragOver(at, b);
  // Begin and end run only on the object that is called, while DragOver runs on both. The second
  // object's begin and end therefore need a call of their own.
  EXPECT_EQ(Order(scene), "B-drag_over_begin;B-drag_over_end;A-drag_over;B-drag_over;");
}

TEST_F(InterfaceImageTest, MouseButtonsAreHandledWithOrWithoutAnAction) {
  TScene* scene = LoadScene(R"(<scene><objects><object type="TInterfaceImage" id="plain"/>
    <object type="TInvisibleImage" id="hidden" ht="r"/></objects></scene>)");
  // This object has no actions, yet it reports the button as handled.
  EXPECT_TRUE(Image(scene, "plain")->OnMouseDown(TPoint(0, 0)));
  EXPECT_TRUE(Image(scene, "plain")->OnMouseUp(TPoint(0, 0)));
  EXPECT_EQ(scene->FindById(str("hidden"))->HitTestMode(), kHitTestRect);
}

TEST_F(InterfaceImageTest, TheRedirectorSkipsTargetsThatAreNeverHit) {
  TScene* scene = LoadSceneText("<scene><objects>" + Traced("A", R"(ht="0")") + Traced("B") +
                            R"(<object type="TMouseEventsRedirector" id="r"/></objects></scene>)");
  auto* redirector = static_cast<TMouseEventsRedirector*>(scene->FindById(str("r")));
  redirector->AddTarget(Image(scene, "A"));
  redirector->AddTarget(Image(scene, "B"));
  redirector->AddTarget(Image(scene, "B"));
  redirector->AddTarget(nullptr);
  // Of the four calls, three leave an entry: A, B and B again. Duplicates are kept and null is
  // ignored.
  EXPECT_EQ(redirector->Targets().size(), 3u);
  EXPECT_TRUE(redirector->OnMouseDown(TPoint(0, 0)));
  // A is passed over because of ht="0". B is in the list twice but appears once, so passing on the
  // event ends with the first target that handles it.
  EXPECT_EQ(Order(scene), "B-mouse_down;");
}

TEST_F(InterfaceImageTest, SoundKeysReachTheSoundManager) {
  TScene* scene = LoadScene(R"(<scene><objects>
    <object type="TSVInterfaceImage" id="s" snd_n="door" snd_g="2"><states>
      <st id="loud" snd_n="bell" snd_l="1" snd_p="1" snd_v="0.5"/>
      <st id="quiet" snd_p="0"/>
    </states></object>
    <object type="TInterfaceImage" id="m" snd_n="missing"/>
  </objects></scene>)");
  auto* s = static_cast<TSVInterfaceImage*>(Image(scene, "s"));
  // The volume was taken when the object was made, before snd_g="2" was read, so the later group
  // does not change it.
  EXPECT_FLOAT_EQ(s->SoundVolume(), 0.75f) << "group 0's volume when made";
  EXPECT_EQ(s->SoundGroup(), 2);
  // The name is looked up with group 0 here, although the object ends up in group 2. The lookups
  // after loading use group=2.
  EXPECT_EQ(sound_.log, (std::vector<std::string>{"get door?group=0", "kill door", "kill door", "get missing?group=0"}));

  sound_.log.clear();
  s->SetObjectState(str("loud"));
  // The volume comes last, after the sound has started, so 0.50 reaches the sound that is playing.
  EXPECT_EQ(sound_.log, (std::vector<std::string>{"get bell?group=2", "kill bell", "kill bell", "play bell loop",
                                                  "volume bell 0.50"}));
  EXPECT_TRUE(s->IsSoundPlaying());
  EXPECT_TRUE(s->IsSoundLoop());

  // Another name restarts at once while playing; the same name does nothing.
  sound_.log.clear();
  s->SetSoundName(str("horn"));
  s->SetSoundName(str("horn"));
  // Three entries for two calls: the second "horn" adds nothing. The new sound starts as a loop
  // because the old one was looping.
  EXPECT_EQ(sound_.log, (std::vector<std::string>{"get horn?group=2", "kill horn", "play horn loop"}));

  sound_.log.clear();
  s->SetObjectState(str("quiet"));
  // The state's snd_p="0" stops the sound. It has no snd_n, so the name stays "horn" and nothing
  // is looked up.
  EXPECT_EQ(sound_.log, std::vector<std::string>{"kill horn"});
  EXPECT_FALSE(s->IsSoundPlaying());

  // A sound that plays once is not remembered as playing.
  s->SetSoundLoop(false);
  sound_.log.clear();
  s->PlaySound(true);
  EXPECT_EQ(sound_.log, (std::vector<std::string>{"kill horn", "play horn once"}));
  EXPECT_FALSE(s->IsSoundPlaying());

  // The record keeps the sound: a looping sound that was playing starts again when read.
  s->SetSoundLoop(true);
  // Started as a loop so that it counts as playing when the record is written. A sound played once
  // would not.
  s->PlaySound(true);
  TSaveBuffer buffer;
  s->SaveState(buffer);
  buffer.Seek(0);
  TSVInterfaceImage copy;
  copy.SetScene(scene);
  // Cleared after the copy is made, so the log holds only what LoadState does: look up, stop,
  // start the loop and set the volume.
  sound_.log.clear();
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(buffer.Remaining(), 0);
  EXPECT_EQ(sound_.log, (std::vector<std::string>{"get horn?group=2", "kill horn", "play horn loop",
                                                  "volume horn 0.50"}));
}

}  // namespace
}  // namespace QB50::test
