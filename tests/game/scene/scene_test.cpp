// Scenes end to end: a scene file with resources, inline and external templates loads, draws in depth order
// through the renderer, hit-tests through alpha masks (rotated objects too), round-trips its binary record
// byte for byte and refuses lying records without changing; plus the draw and tick list rules.
#include "game/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "game/scene/image_object.h"
#include "game/scene/init_param.h"
#include "game/scene/save_buffer.h"
#include "game/scene/simple_image.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

// Four 8 x 8 solid textures with one frame each, and a 16 x 16 ring (a transparent 4 x 4 hole in its middle)
// with a 20 x 10 bar whose right half is transparent.
class SceneFileTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    for (int i = 0; i < 4; ++i) SolidPng("p" + std::to_string(i) + ".png", 8, 8);
    Png("ring.png", 16, 16, [](int x, int y) { return x >= 6 && x < 10 && y >= 6 && y < 10; });
    Png("bar.png", 20, 10, [](int x, int) { return x >= 10; });
    Write("res.xml", Expand(R"(<resources>
      <textures>
        <texture id="p0" file="$p0.png"/><texture id="p1" file="$p1.png"/>
        <texture id="p2" file="$p2.png"/><texture id="p3" file="$p3.png"/>
        <texture id="ring" file="$ring.png"/><texture id="bar" file="$bar.png"/>
      </textures>
      <images>
        <image id="f0" w="8" h="8" px="4" py="4" texture="p0"/><image id="f1" w="8" h="8" texture="p1"/>
        <image id="f2" w="8" h="8" texture="p2"/><image id="f3" w="8" h="8" texture="p3"/>
        <image id="ring" w="16" h="16" px="8" py="8" texture="ring"/>
        <image id="bar" w="20" h="10" texture="bar"/>
        <image id="ring" w="1" h="1" texture="bar"/>
      </images>
      <empties><image id="nothing" w="5" h="5"/></empties>
    </resources>)"));
    Write("tpl.xml", R"(<templates><thing name="fromFile" f="ring" z="1" tint="%t%" t="1,1,1,1"/></templates>)");
  }

  // The device textures bound for stage 0, consecutive repeats dropped.
  std::vector<int64_t> BoundTextures() const {
    std::vector<int64_t> out;
    for (const auto& call : device_->CallsNamed("SetTexture"))
      if (call.values[0] == 0 && call.values[1] && (out.empty() || out.back() != call.values[1]))
        out.push_back(call.values[1]);
    return out;
  }
  int64_t DeviceTextureOf(const char* file) const {
    TTexturePtr t = TTexture::Get(str(Name(file).c_str()));
    return t ? int64_t(reinterpret_cast<intptr_t>(t->GetDeviceTexture())) : 0;
  }
};

constexpr const char* kDepthScene = R"(<scene id="depths">
  <resources><r file="$res.xml"/></resources>
  <objects>
    <object type="TSimpleImage" id="a" f="f0" p="10,10" z="3"/>
    <object type="TSimpleImage" id="b" f="f1" p="12,10" z="1"/>
    <object type="Unknown" id="skipped" f="f1"/>
    <object type="TSimpleImage" id="c" f="f2" p="14,10" z="1"/>
  </objects>
  <objects><object type="TSimpleImage" id="d" f="f3" p="16,10"/></objects>
</scene>)";

TEST_F(SceneFileTest, DrawsThroughTheRendererInDepthOrderWithTiesInFileOrder) {
  TScene* scene = LoadScene(kDepthScene);
  EXPECT_EQ(scene->GetState(), TScene::kActive);
  EXPECT_STREQ(scene->Id().CStr(), "depths");
  EXPECT_EQ(scene->Roots().Count(), 4);
  device_->ClearCalls();
  DrawFrame(scene);
  ASSERT_EQ(scene->DrawList().Count(), 4);
  std::vector<std::string> order;
  for (int i = 0; i < scene->DrawList().Count(); ++i) order.push_back(scene->DrawList().At(i)->Id().CStr());
  EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_EQ(BoundTextures(), (std::vector<int64_t>{DeviceTextureOf("p3.png"), DeviceTextureOf("p1.png"),
                                                   DeviceTextureOf("p2.png"), DeviceTextureOf("p0.png")}));
  // Equal depth: the later one is on top and hit first.
  EXPECT_EQ(scene->HitTest(TPoint(15, 12), kHitTestOwn)->Id(), str("c"));
  EXPECT_EQ(scene->HitTest(TPoint(13, 12), kHitTestOwn)->Id(), str("a"));
  EXPECT_EQ(scene->HitTest(TPoint(20, 12), kHitTestOwn)->Id(), str("c"));
  EXPECT_EQ(scene->HitTest(TPoint(22, 12), kHitTestOwn)->Id(), str("d"));
}

TEST_F(SceneFileTest, AGivenResourceListReplacesTheFilesOwn) {
  Write("other.xml", R"(<resources><images><image id="f3" w="1" h="1"/></images></resources>)");
  TScene* scene = LoadScene(kDepthScene, {str(Name("other.xml").c_str())});
  ASSERT_EQ(scene->Resources().size(), 1u);
  EXPECT_EQ(scene->Resources()[0].Path(), str(Name("other.xml").c_str()));
  EXPECT_EQ(scene->FindById(str("a"))->FrameIndex(), -1);  // f0 is only in the file's own list
  EXPECT_EQ(scene->FindById(str("d"))->FrameIndex(), 0);
}

TEST_F(SceneFileTest, TemplatesExpandFromTheSceneAndFromAnExternalFile) {
  TScene* scene = LoadScene(R"(<scene id="t">
    <templates>
      <external><file name="$tpl.xml"/><file name="$missing.xml"/></external>
      <internal><button name="btn" f="f1" z="%depth%" depth="5" a="0.5"/></internal>
    </templates>
    <resources><r file="$res.xml"/></resources>
    <objects>
      <object type="TSimpleImage" id="one" template="btn" x="10"><params depth="7"/></object>
      <object type="TSimpleImage" id="two" template="btn" a="1"/>
      <object type="TSimpleImage" id="three" template="fromFile"><params t="0.5,0.5,0.5,1"/></object>
      <object type="TSimpleImage" id="four" template="nobody" f="f2"/>
    </objects>
  </scene>)");
  TSceneObject* one = scene->FindById(str("one"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Depth(), 7);
  EXPECT_EQ(one->Position().x, 10);
  EXPECT_FLOAT_EQ(one->Alpha(), 0.5f);
  EXPECT_EQ(one->ImageResource()->Image(one->FrameIndex())->id, str("f1"));
  TSceneObject* two = scene->FindById(str("two"));
  EXPECT_EQ(two->Depth(), 5);
  EXPECT_FLOAT_EQ(two->Alpha(), 1);
  TSceneObject* three = scene->FindById(str("three"));
  EXPECT_EQ(three->Depth(), 1);
  EXPECT_FLOAT_EQ(three->Tint().r, 0.5f);
  EXPECT_EQ(scene->FindById(str("four"))->FrameIndex(), 2);
  EXPECT_TRUE(TTemplateStore::Instance()->HasLoadedFile(str(Name("tpl.xml").c_str())));
  EXPECT_FALSE(TTemplateStore::Instance()->HasLoadedFile(str(Name("missing.xml").c_str())));
}

TEST_F(SceneFileTest, SelfNestingTemplatesAndDeepNestingAreCut) {
  // Used twice inside itself: expanded without the guard this would be 2^64 objects.
  TScene* scene = LoadScene(R"(<scene id="loop">
    <templates><internal>
      <t name="loop" f="f1"><objects>
        <object type="TSimpleImage" id="in1" template="loop"/><object type="TSimpleImage" id="in2" template="loop"/>
      </objects></t>
    </internal></templates>
    <resources><r file="$res.xml"/></resources>
    <objects><object type="TSimpleImage" id="top" template="loop"/></objects>
  </scene>)");
  TSceneObject* top = scene->FindById(str("top"));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->Children().Count(), 2);
  EXPECT_EQ(top->Children().At(1)->Children().Count(), 0);
  EXPECT_EQ(top->Children().At(1)->FrameIndex(), -1);  // its own content: no frame
  EXPECT_NE(LogText().find("template 'loop' is used inside itself"), std::string::npos);

  // Plain nesting deeper than the limit.
  std::string deep;
  for (int i = 0; i < kMaxObjectDepth + 10; ++i) deep += "<object type=\"TSimpleImage\"><objects>";
  for (int i = 0; i < kMaxObjectDepth + 10; ++i) deep += "</objects></object>";
  scene = LoadScene("<scene><objects>" + deep + "</objects></scene>");
  int depth = 0;
  for (TSceneObjects* list = &scene->Roots(); list->Count(); list = &list->At(0)->Children()) ++depth;
  EXPECT_EQ(depth, kMaxObjectDepth);
  EXPECT_NE(LogText().find("Scene objects are nested too deeply"), std::string::npos);
  DrawFrame(scene);
}

constexpr const char* kHitScene = R"(<scene id="hits">
  <resources><r file="$res.xml"/></resources>
  <objects>
    <object type="TSimpleImage" id="ring" f="ring" p="100,100"/>
    <object type="TSimpleImage" id="rect" f="ring" p="200,100" ht="r"/>
    <object type="TSimpleImage" id="none" f="ring" p="300,100" ht="0"/>
    <object type="TSimpleImage" id="bar" f="bar" p="100,200"/>
    <object type="TSimpleImage" id="turned" f="bar" p="200,200" r="1.5707964"/>
    <object type="TSimpleImage" id="parent" f="ring" p="400,100" v="0">
      <objects><object type="TSimpleImage" id="child" f="ring" p="0,50"/></objects>
    </object>
    <object type="TSimpleImage" id="half" f="bar" p="100,300" wr="0.5,1" ht="r"/>
    <object type="TSimpleImage" id="lost" f="no_such_frame" p="0,0" ht="r"/>
  </objects>
</scene>)";

TEST_F(SceneFileTest, HitTestsThroughMasksRectanglesAndTurns) {
  TScene* scene = LoadScene(kHitScene);
  DrawFrame(scene);
  struct Case {
    int x, y;
    const char* hit;  // null: nothing
  } cases[] = {
      {100, 100, nullptr},  // the ring's hole (pixels 6..9) lies under its pivot
      {101, 101, nullptr},  {102, 102, "ring"},   {97, 97, "ring"},   {93, 93, "ring"},
      {91, 100, nullptr},   {92, 100, "ring"},    {108, 100, nullptr}, {107, 92, "ring"},
      {200, 100, "rect"},                         // rectangle mode ignores the hole
      {300, 100, nullptr},  {295, 95, nullptr},   // mode 0 never hits
      {105, 205, "bar"},    {115, 205, nullptr},  // the bar's right half is transparent
      {195, 205, "turned"}, {195, 215, nullptr},  // turned a quarter: x runs down, y runs left
      {205, 205, nullptr},  {400, 150, nullptr},  // a hidden parent hides its child
      {110, 305, "half"},   {100, 305, nullptr},  // only columns 10..20 of the bar are drawn, at their place
      {0, 0, nullptr},
  };
  for (const Case& c : cases) {
    TSceneObject* hit = scene->HitTest(TPoint(c.x, c.y), kHitTestOwn);
    if (!c.hit)
      EXPECT_EQ(hit, nullptr) << c.x << "," << c.y << " hit " << (hit ? hit->Id().CStr() : "");
    else
      EXPECT_TRUE(hit && hit->Id() == str(c.hit)) << c.x << "," << c.y;
  }
  // Forced modes: rectangle hits the hole, mask misses it.
  TSceneObject* ring = scene->FindById(str("ring"));
  EXPECT_EQ(ring->HitTest(TPoint(100, 100), kHitTestRect), ring);
  EXPECT_EQ(ring->HitTest(TPoint(100, 100), kHitTestMask), nullptr);
  EXPECT_EQ(ring->HitTest(TPoint(108, 100), kHitTestRect), nullptr);  // the right edge is outside
  TSceneObject* none = scene->FindById(str("none"));
  EXPECT_EQ(none->HitTest(TPoint(295, 95), kHitTestRect), none);

  std::vector<TSceneObject*> all;
  scene->HitTestAll(TPoint(93, 93), all);
  EXPECT_EQ(all.size(), 1u);
  // The hole spans pixels 6..9 about the pivot pixel 8: radius 2 stays inside it, radius 3 reaches pixel 10.
  std::vector<TSceneObject*> near = scene->CollectCircleHits(TPoint(100, 100), 2);
  EXPECT_TRUE(near.empty());
  near = scene->CollectCircleHits(TPoint(100, 100), 3);
  EXPECT_EQ(near.size(), 1u);
  EXPECT_EQ(scene->MouseDown(TPoint(600, 600)), nullptr);
  EXPECT_EQ(scene->MouseDown(TPoint(93, 93)), ring);

  // Values far outside any screen (as a damaged save could carry) are held to the int range.
  ring->SetWidthRange(TVec2(-1e30f, 1e30f));
  ring->SetPosition(TVec2(3e9f, -3e9f));
  EXPECT_EQ(ring->DrawSpec().sourceRect.left, INT_MIN);
  EXPECT_EQ(ring->GetScreenRect().right, INT_MAX);
  EXPECT_EQ(ring->HitTest(TPoint(93, 93), kHitTestOwn), nullptr);
  std::vector<TSceneObject*> far;
  ring->CollectCircleHits(TPoint(0, 0), 4000000000u, far);
  EXPECT_TRUE(far.empty());
}

TEST_F(SceneFileTest, SavedStateRoundTripsByteForByteIntoAnotherScene) {
  TScene* scene = LoadScene(kHitScene);
  TSceneObject* turned = scene->FindById(str("turned"));
  turned->SetTint(TColor(0.25f, 0.5f, 0.75f, 1));
  turned->SetBlend(2);
  turned->SetScale(TVec2(2, 3));
  TSaveBuffer first;
  ASSERT_TRUE(scene->SaveState(first));

  TScene* copy = LoadScene(R"(<scene id="other"><objects><object type="TSimpleImage" id="x"/></objects></scene>)");
  first.Seek(0);
  ASSERT_TRUE(copy->LoadState(first));
  EXPECT_EQ(first.Position(), first.Size());
  EXPECT_STREQ(copy->Id().CStr(), "hits");
  EXPECT_EQ(copy->FindById(str("x")), nullptr);
  TSceneObject* again = copy->FindById(str("turned"));
  ASSERT_NE(again, nullptr);
  EXPECT_FLOAT_EQ(again->Tint().g, 0.5f);
  EXPECT_EQ(again->Blend(), 2);
  EXPECT_EQ(again->Scale().y, 3);
  EXPECT_EQ(again->TextureEntry().Get(), turned->TextureEntry().Get());
  EXPECT_EQ(copy->FindById(str("child"))->Parent(), copy->FindById(str("parent")));
  EXPECT_EQ(static_cast<TSimpleImage*>(copy->FindById(str("rect")))->HitTestMode(), kHitTestRect);

  TSaveBuffer second;
  ASSERT_TRUE(copy->SaveState(second));
  ASSERT_EQ(second.Size(), first.Size());
  EXPECT_TRUE(std::equal(first.Data(), first.Data() + first.Size(), second.Data()));

  DrawFrame(copy);
  EXPECT_EQ(copy->HitTest(TPoint(93, 93), kHitTestOwn)->Id(), str("ring"));
}

TEST_F(SceneFileTest, LyingRecordsFailWithALogLineAndLeaveTheSceneAsItWas) {
  TScene* source = LoadScene(kHitScene);
  TSaveBuffer saved;
  ASSERT_TRUE(source->SaveState(saved));
  const std::string good(reinterpret_cast<const char*>(saved.Data()), size_t(saved.Size()));

  TScene* target = LoadScene(kDepthScene);
  TSaveBuffer before;
  target->SaveState(before);
  const std::string beforeBytes(reinterpret_cast<const char*>(before.Data()), size_t(before.Size()));

  auto expectRefused = [&](const std::string& bytes, const char* what) {
    TSaveBuffer in;
    in.Assign(bytes.data(), int(bytes.size()));
    EXPECT_FALSE(target->LoadState(in)) << what;
    EXPECT_EQ(in.Position(), 0) << what;
    TSaveBuffer after;
    target->SaveState(after);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data()), size_t(after.Size())), beforeBytes) << what;
  };

  // Cut anywhere.
  for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 37)) expectRefused(good.substr(0, n), "cut");

  // An unknown type name in place of the first object's.
  const std::string type = "TSimpleImage";
  size_t at = good.find(type);
  ASSERT_NE(at, std::string::npos);
  std::string unknown = good;
  unknown.replace(at, type.size(), "TSimpleImagf");
  expectRefused(unknown, "unknown type");

  // An id longer than a record may hold, in place of the first object's id "ring".
  std::string longId = good;
  std::string count(4, '\0');
  count[0] = char(300 & 0xFF), count[1] = char(300 >> 8);
  longId.replace(at + type.size(), 8, count + std::string(300, 'i'));
  expectRefused(longId, "long id");

  // Counts that promise more than is there.
  std::string manyResources = good;
  manyResources[8] = char(0xFF), manyResources[9] = char(0xFF);  // the count after the id "hits"
  expectRefused(manyResources, "resource count");

  EXPECT_NE(LogText().find("Unknown object type 'TSimpleImagf'"), std::string::npos);
  EXPECT_NE(LogText().find("Saved state of scene 'depths' is damaged"), std::string::npos);
  EXPECT_EQ(target->GetState(), TScene::kActive);
  EXPECT_EQ(target->Roots().Count(), 4);
}

// Ids and resource paths of up to 235 bytes make a record that reads back; a longer one is refused when the
// state is saved, with a line naming it, instead of making a record that no load accepts.
TEST_F(SceneFileTest, RecordNamesTooLongForTheFormatAreRefusedWhenSaved) {
  const std::string res = Name("res.xml");
  // The engine name of a copy of the resource file whose whole name is n bytes long.
  auto resourceOf = [&](size_t n) {
    const std::string name = Name(std::string(n - Name("").size() - 4, 'r') + ".xml");
    std::filesystem::copy_file(folder_.Path() + "/" + prefix_ + "res.xml",
                               folder_.Path() + "/" + name.substr(5), std::filesystem::copy_options::overwrite_existing);
    return name;
  };
  struct Case {
    size_t resourceBytes, idBytes;
    const char* refused;  // null: the record saves and reads back
  } cases[] = {
      {235, 235, nullptr},
      {236, 1, "ERROR: The image-resource path 'user:"},
      {res.size(), 236, "ERROR: The object id 'iii"},
  };
  for (const Case& c : cases) {
    const std::string resource = c.resourceBytes == res.size() ? res : resourceOf(c.resourceBytes);
    ASSERT_EQ(resource.size(), c.resourceBytes);
    const std::string id(c.idBytes, 'i');
    TScene* scene = LoadSceneText("<scene id=\"long\"><resources><r file=\"" + resource +
                                  "\"/></resources><objects><object type=\"TSimpleImage\" id=\"" + id +
                                  "\" f=\"f1\"/></objects></scene>");
    ASSERT_NE(scene->FindById(str(id.c_str())), nullptr);
    TSaveBuffer saved;
    const bool ok = scene->SaveState(saved);
    if (c.refused) {
      EXPECT_FALSE(ok) << c.resourceBytes << " " << c.idBytes;
      EXPECT_TRUE(saved.Failed());
      EXPECT_NE(LogText().find(c.refused), std::string::npos) << c.refused;
      EXPECT_NE(LogText().find("is longer than a saved record holds (235 bytes); the state is not saved"),
                std::string::npos);
      continue;
    }
    ASSERT_TRUE(ok);
    TScene* copy = LoadScene(R"(<scene id="other"/>)");
    saved.Seek(0);
    ASSERT_TRUE(copy->LoadState(saved));
    TSceneObject* again = copy->FindById(str(id.c_str()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->ImageResource().Path().CStr()), resource);
    EXPECT_NE(again->CurrentFrame(), nullptr);
  }
}

// ---- Draw and tick lists

class Probe : public TSimpleImage {
 public:
  const char* TypeName() const override { return "Probe"; }
  void Tick(int dtMs, bool) override {
    log->push_back(Id().CStr());
    total += dtMs;
    if (onTick) onTick(this);
  }
  std::vector<std::string>* log = nullptr;
  std::function<void(Probe*)> onTick;
  int total = 0;
};

class TickListTest : public ::testing::Test {
 public:
  Probe* Make(const char* id) {
    auto* p = new Probe;
    p->SetId(str(id));
    p->log = &log_;
    p->SetScene(&scene_);
    scene_.Roots().PushBack(p);
    return p;
  }
  TScene scene_;
  std::vector<std::string> log_;
};

TEST_F(TickListTest, ChangesDuringAPassTakeEffectBetweenEntries) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  Probe* c = Make("c");
  Probe* d = Make("d");
  Probe* late = Make("late");
  for (Probe* p : {a, b, c, d}) p->AddToTickList();
  EXPECT_EQ(scene_.TickList().Add(a), -1);  // once only

  // b removes itself and a, and adds "late" twice; c makes an object, adds it and deletes it.
  b->onTick = [&](Probe* self) {
    self->RemoveFromTickList();
    a->RemoveFromTickList();
    late->AddToTickList();
    late->AddToTickList();
  };
  c->onTick = [&](Probe*) {
    auto* temp = new Probe;
    temp->SetId(str("temp"));
    temp->log = &log_;
    temp->SetScene(&scene_);
    temp->AddToTickList();
    delete temp;
  };
  scene_.Tick(15);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "d", "late"}));
  EXPECT_EQ(scene_.TickList().Count(), 3);  // c, d, late

  log_.clear();
  b->onTick = nullptr;
  c->onTick = nullptr;
  scene_.Tick(15);
  EXPECT_EQ(log_, (std::vector<std::string>{"c", "d", "late"}));
}

TEST_F(TickListTest, DeletedScenesDoNotTickAndHiddenParentsHideTheirSubtree) {
  Probe* a = Make("a");
  a->AddToTickList();
  scene_.SetState(TScene::kDeleted);
  scene_.Tick(15);
  EXPECT_TRUE(log_.empty());
  scene_.SetState(TScene::kInactive);
  scene_.Tick(15);
  EXPECT_EQ(log_.size(), 1u);

  auto* child = new Probe;
  child->SetId(str("child"));
  child->SetParent(a);
  child->SetScene(&scene_);
  a->Children().PushBack(child);
  scene_.RebuildDrawList();
  EXPECT_EQ(scene_.DrawList().Count(), 2);
  EXPECT_EQ(scene_.DrawList().At(0), a);  // a parent goes before its children at equal depth
  a->SetVisible(false);
  scene_.RebuildDrawList();
  EXPECT_EQ(scene_.DrawList().Count(), 0);
}


// Adds itself only while `shown` says so, which nothing tells the scene about.
class OwnWalk : public TSimpleImage {
 public:
  void AddToDrawList() override {
    if (shown && scene_) scene_->DrawList().Insert(this);
  }
  bool shown = true;
};

// Each object placed, one after the other, before the first entry of greater depth.
std::vector<TSceneObject*> PlacedOneByOne(const std::vector<TSceneObject*>& objects) {
  std::vector<TSceneObject*> order;
  for (TSceneObject* o : objects) {
    auto at = order.begin();
    while (at != order.end() && !((*at)->Depth() > o->Depth())) ++at;
    order.insert(at, o);
  }
  return order;
}

// The draw list a full walk gives: visible objects in tree order (a hidden parent hides its subtree), placed
// one by one.
std::vector<TSceneObject*> WalkedOrder(TScene& scene) {
  std::vector<TSceneObject*> walked;
  std::function<void(TSceneObjects&)> walk = [&](TSceneObjects& list) {
    for (int i = 0; i < list.Count(); ++i) {
      TSceneObject* o = list.At(i);
      if (auto* own = dynamic_cast<OwnWalk*>(o)) {
        if (own->shown) walked.push_back(o);
        continue;
      }
      if (!o->IsVisible() || o->Scene() != &scene) continue;
      walked.push_back(o);
      walk(o->Children());
    }
  };
  walk(scene.Roots());
  return PlacedOneByOne(walked);
}

std::vector<TSceneObject*> DrawnOrder(TScene& scene) {
  std::vector<TSceneObject*> order;
  for (int i = 0; i < scene.DrawList().Count(); ++i) order.push_back(scene.DrawList().At(i));
  return order;
}

TEST(DrawListOrder, ARepeatedRebuildFollowsEveryChangeToDepthVisibilityAndTheTree) {
  // Objects made the way scene files make them, so that an unchanged walk is repeated from the list's own copy.
  TScene scene;
  std::vector<TSceneObject*> all;
  std::mt19937 rng(11);
  auto make = [&](TSceneObject* parent) {
    TSceneObject* o = CreateSceneObjectOf<TSimpleImage>();
    o->SetDepth(float(rng() % 5));
    o->SetParent(parent);
    o->SetScene(&scene);
    scene.RebuildDrawList();  // joining the tree alone changes the walk
    (parent ? parent->Children() : scene.Roots()).PushBack(o);
    all.push_back(o);
    return o;
  };
  for (int i = 0; i < 60; ++i) make(i > 5 && i % 3 == 0 ? all[rng() % all.size()] : nullptr);
  auto pick = [&] { return all[rng() % all.size()]; };
  auto listOf = [&](TSceneObject* o) -> TSceneObjects& {
    return o->Parent() ? o->Parent()->Children() : scene.Roots();
  };
  // Takes the object and its subtree out of the tree and deletes them.
  std::function<void(TSceneObject*)> forget = [&](TSceneObject* o) {
    for (int i = 0; i < o->Children().Count(); ++i) forget(o->Children().At(i));
    all.erase(std::find(all.begin(), all.end(), o));
  };
  const std::vector<std::function<void()>> changes = {
      [&] { pick()->SetDepth(float(rng() % 5)); },
      [&] { pick()->SetVisible(rng() % 2 == 0); },
      [&] {
        TInitParam params;
        params.Set(TInitParam::kDepth, true);
        params.depth = float(rng() % 5) - 0.5f;
        params.Set(TInitParam::kVisible, true);
        params.visible = rng() % 3 != 0;
        pick()->ApplyParams(params);
      },
      [&] { make(rng() % 2 ? pick() : nullptr); },
      [&] {
        TSceneObject* o = pick();
        listOf(o).Remove(o);
        forget(o);
        delete o;
      },
      [&] {
        // Moves a root to the end of another object's children (never into its own subtree: roots only).
        TSceneObject* o = scene.Roots().At(int(rng() % unsigned(scene.Roots().Count())));
        TSceneObject* to = pick();
        for (TSceneObject* up = to; up; up = up->Parent())
          if (up == o) return;
        scene.Roots().Remove(o);
        o->SetParent(to);
        to->Children().PushBack(o);
      },
      [&] {
        TSceneObject* o = pick();
        o->SetScene(o->Scene() ? nullptr : &scene);
      },
      [] {},  // nothing: the last order stands
  };
  for (int step = 0; step < 400; ++step) {
    changes[rng() % changes.size()]();
    scene.RebuildDrawList();
    ASSERT_EQ(DrawnOrder(scene), WalkedOrder(scene)) << "after step " << step;
    if (all.size() < 20) make(nullptr);
  }

  // An object that adds itself in its own way is walked anew every time, whatever it answers.
  auto* own = static_cast<OwnWalk*>(CreateSceneObjectOf<OwnWalk>());
  own->SetScene(&scene);
  scene.Roots().PushBack(own);
  scene.RebuildDrawList();
  EXPECT_EQ(DrawnOrder(scene), WalkedOrder(scene));
  own->shown = false;
  scene.RebuildDrawList();
  EXPECT_EQ(DrawnOrder(scene), WalkedOrder(scene));
  own->shown = true;
  scene.RebuildDrawList();
  EXPECT_EQ(DrawnOrder(scene), WalkedOrder(scene));

  // An object that dies between two draws leaves the list at once and is not repeated.
  TSceneObject* dying = DrawnOrder(scene).back() == own ? DrawnOrder(scene).front() : DrawnOrder(scene).back();
  listOf(dying).Remove(dying);
  forget(dying);
  scene.DrawList().BeginRebuild();  // a rebuild just before the death does not keep it in the repeated order
  scene.DrawList().EndRebuild();
  delete dying;
  EXPECT_EQ(scene.DrawList().IndexOf(dying), -1);
  scene.RebuildDrawList();
  EXPECT_EQ(DrawnOrder(scene), WalkedOrder(scene));
}

TEST_F(TickListTest, EntriesKeepTheirOrderThroughManyRemovalsAndAdditions) {
  // Removals leave places empty that close up later: what the list shows stays the plain ordered list.
  std::vector<Probe*> objects;
  for (int i = 0; i < 40; ++i) objects.push_back(Make(("o" + std::to_string(i)).c_str()));
  std::vector<TSceneObject*> model;
  std::mt19937 rng(3);
  for (int step = 0; step < 2000; ++step) {
    Probe* o = objects[rng() % objects.size()];
    const auto at = std::find(model.begin(), model.end(), o);
    if (rng() % 2) {
      EXPECT_EQ(scene_.TickList().Add(o) >= 0, at == model.end());
      if (at == model.end()) model.push_back(o);
    } else {
      EXPECT_EQ(scene_.TickList().Remove(o), at == model.end() ? nullptr : o);
      if (at != model.end()) model.erase(at);
    }
    if (step % 7 == 0) {
      std::vector<TSceneObject*> entries;
      for (int i = 0; i < scene_.TickList().Count(); ++i) entries.push_back(scene_.TickList().At(i));
      ASSERT_EQ(entries, model) << "after step " << step;
      for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(scene_.TickList().IndexOf(model[i]), int(i));
    }
  }
  log_.clear();
  scene_.Tick(1);
  std::vector<std::string> expected;
  for (TSceneObject* o : model) expected.push_back(o->Id().CStr());
  EXPECT_EQ(log_, expected);
}

TEST_F(TickListTest, ObjectsWithNothingToTickArePassedByAndTheRestKeepTheirOrder) {
  // What the registry makes knows whether its class ticks; anything else is ticked.
  std::unique_ptr<TSceneObject> simple(CreateSceneObjectOf<TSimpleImage>());
  std::unique_ptr<TSceneObject> image(CreateSceneObjectOf<TImageObject>());
  std::unique_ptr<TSceneObject> probe(CreateSceneObjectOf<Probe>());
  EXPECT_TRUE(simple->TickIsEmpty());
  EXPECT_FALSE(probe->TickIsEmpty());
  EXPECT_FALSE(image->TickIsEmpty());
  EXPECT_FALSE(Probe().TickIsEmpty());

  // Quiet entries between ticking ones; ticks add and remove both kinds during a pass.
  std::vector<TSceneObject*> quiet;
  for (int i = 0; i < 6; ++i) {
    TSceneObject* q = CreateSceneObjectOf<TSimpleImage>();
    q->SetScene(&scene_);
    scene_.Roots().PushBack(q);
    quiet.push_back(q);
  }
  Probe* a = Make("a");
  Probe* b = Make("b");
  Probe* c = Make("c");
  Probe* late = Make("late");
  for (TSceneObject* o : {quiet[0], static_cast<TSceneObject*>(a), quiet[1], quiet[2],
                          static_cast<TSceneObject*>(b), quiet[3], static_cast<TSceneObject*>(c)})
    o->AddToTickList();
  a->onTick = [&](Probe*) {
    quiet[0]->RemoveFromTickList();
    quiet[2]->RemoveFromTickList();
    quiet[4]->AddToTickList();
    late->AddToTickList();
  };
  b->onTick = [&](Probe* self) {
    self->RemoveFromTickList();
    quiet[5]->AddToTickList();
  };
  scene_.Tick(15);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "late"}));
  std::vector<TSceneObject*> entries;
  for (int i = 0; i < scene_.TickList().Count(); ++i) entries.push_back(scene_.TickList().At(i));
  EXPECT_EQ(entries, (std::vector<TSceneObject*>{a, quiet[1], quiet[3], c, quiet[4], late, quiet[5]}));

  log_.clear();
  a->onTick = nullptr;
  quiet[1]->RemoveFromTickList();
  scene_.Roots().Remove(quiet[3]);
  delete quiet[3];  // leaves the list as it dies
  scene_.Tick(15);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "c", "late"}));
  EXPECT_EQ(scene_.TickList().Count(), 5);
  EXPECT_EQ(a->total, 30);
}

TEST(DrawListOrder, ARebuildPlacesEachEntryBeforeTheFirstOfGreaterDepth) {
  // Many objects over few depths (ties everywhere), some with children; then one depth that is no number.
  TScene scene;
  std::vector<Probe*> all;
  std::mt19937 rng(5);
  for (int i = 0; i < 600; ++i) {
    auto* p = new Probe;
    p->SetScene(&scene);
    p->SetDepth(float(rng() % 7) - 3);
    scene.Roots().PushBack(p);
    all.push_back(p);
    if (i % 50 == 0) {
      auto* child = new Probe;
      child->SetParent(p);
      child->SetScene(&scene);
      child->SetDepth(float(rng() % 7) - 3);
      p->Children().PushBack(child);
      all.push_back(child);
    }
  }
  // The order one placement after the other gives, in the order the tree hands the objects over.
  auto placedOneByOne = [&] { return PlacedOneByOne(std::vector<TSceneObject*>(all.begin(), all.end())); };
  auto drawn = [&] { return DrawnOrder(scene); };
  scene.RebuildDrawList();
  EXPECT_EQ(drawn(), placedOneByOne());
  // Depths of either sign of zero are equal; fractions and far depths keep their places among the rest.
  const float odd[] = {-0.0f, 0.0f, -0.0f, 0.5f, -2.75f, 1e30f, -1e30f, 1e-30f, -1e-30f, 0.0f, -0.0f};
  for (size_t i = 0; i < std::size(odd); ++i) all[40 + i * 7]->SetDepth(odd[i]);
  scene.RebuildDrawList();
  EXPECT_EQ(drawn(), placedOneByOne());
  all[17]->SetDepth(std::nanf(""));
  all[300]->SetDepth(std::nanf(""));
  scene.RebuildDrawList();
  EXPECT_EQ(drawn(), placedOneByOne());
}

TEST(DrawListOrder, InsertsAndRemovalsBetweenRebuildsFindThePlacesAScanFromTheStartFinds) {
  // The list after a rebuild, then objects inserted (again: an object may stand twice), removed, given new
  // depths (now and then one of the odd ones) and moved to another scene and back, checked after every step
  // against a list kept by scanning: inserted before the first entry of greater depth, removed from its first
  // place.
  TScene scene, other;
  std::mt19937 rng(23);
  std::vector<TSceneObject*> all;
  auto depth = [&] { return float(rng() % 5) - 2; };
  for (int i = 0; i < 150; ++i) {
    TSceneObject* o = CreateSceneObjectOf<TSimpleImage>();
    o->SetScene(&scene);
    o->SetDepth(depth());
    scene.Roots().PushBack(o);
    all.push_back(o);
  }
  const float odd[] = {-0.0f, 0.0f, 0.5f, -1e30f, 1e30f, std::nanf("")};
  for (int round = 0; round < 12; ++round) {
    // Depths that are not numbers stay only in the last rounds.
    for (TSceneObject* o : all)
      if (round < 10 && std::isnan(o->Depth())) o->SetDepth(depth());
    scene.RebuildDrawList();
    std::vector<TSceneObject*> kept = DrawnOrder(scene);
    ASSERT_EQ(kept, WalkedOrder(scene));
    for (int step = 0; step < 200; ++step) {
      TSceneObject* o = all[rng() % all.size()];
      const unsigned what = rng() % 40;
      if (what < 19) {
        auto at = kept.begin();
        while (at != kept.end() && !((*at)->Depth() > o->Depth())) ++at;
        EXPECT_EQ(scene.DrawList().Insert(o), at - kept.begin());
        kept.insert(at, o);
      } else if (what < 38) {
        const auto at = std::find(kept.begin(), kept.end(), o);
        EXPECT_EQ(scene.DrawList().Remove(o), at == kept.end() ? nullptr : o);
        if (at != kept.end()) kept.erase(at);
      } else if (what == 38) {
        o->SetDepth(rng() % 3 ? depth() : odd[rng() % std::size(odd)]);
      } else {
        o->SetScene(&other);
        o->SetDepth(depth());
        o->SetScene(&scene);
      }
      ASSERT_EQ(DrawnOrder(scene), kept) << "round " << round << ", step " << step;
    }
  }
}

TEST(DrawListOrder, LongRunsOfEditsThroughBlockSplitsEmptiedBlocksAndRepacksKeepTheScanOrder) {
  // A list many blocks long, edited in bursts: many inserts at one depth split the same blocks over and over,
  // objects inserted again stand twice, and long runs of removals empty blocks and leave the rest sparse enough
  // to be packed again; the list is read only now and then, so many edits stand between two reads. Each round
  // ends with a depth change or an odd depth inserted, after which the list goes on by scanning.
  TScene scene;
  std::mt19937 rng(41);
  std::vector<TSceneObject*> all, outside;
  for (int i = 0; i < 1200; ++i) {
    TSceneObject* o = CreateSceneObjectOf<TSimpleImage>();
    o->SetScene(&scene);
    o->SetDepth(float(rng() % 3));
    (i < 900 ? all : outside).push_back(o);
    if (i < 900) scene.Roots().PushBack(o);  // the rest wait outside the tree, to be inserted
  }
  all.insert(all.end(), outside.begin(), outside.end());
  auto scanInsert = [](std::vector<TSceneObject*>& kept, TSceneObject* o) {
    auto at = kept.begin();
    while (at != kept.end() && !((*at)->Depth() > o->Depth())) ++at;
    const auto placed = kept.insert(at, o);
    return placed - kept.begin();
  };
  for (int round = 0; round < 6; ++round) {
    scene.RebuildDrawList();
    std::vector<TSceneObject*> kept = DrawnOrder(scene);
    ASSERT_EQ(kept, WalkedOrder(scene));
    auto check = [&](int step) { ASSERT_EQ(DrawnOrder(scene), kept) << "round " << round << ", step " << step; };
    int step = 0;
    // Inserts at the middle depth only (objects from outside the tree, and now and then one already there).
    for (int i = 0; i < 700; ++i, ++step) {
      TSceneObject* o = all[rng() % 7 ? 900 + rng() % 300 : rng() % 900];
      if (o->Depth() != 1.0f) continue;
      const int index = int(scanInsert(kept, o));
      EXPECT_EQ(scene.DrawList().Insert(o), index) << "round " << round << ", step " << step;
      if (i % 97 == 0) check(step);
    }
    check(step);
    // Mixed edits, then removals until less than a tenth of the list is left.
    for (int i = 0; i < 600; ++i, ++step) {
      TSceneObject* o = all[rng() % all.size()];
      if (rng() % 2) {
        const int index = int(scanInsert(kept, o));
        EXPECT_EQ(scene.DrawList().Insert(o), index);
      } else {
        const auto at = std::find(kept.begin(), kept.end(), o);
        EXPECT_EQ(scene.DrawList().Remove(o), at == kept.end() ? nullptr : o);
        if (at != kept.end()) kept.erase(at);
      }
      if (i % 89 == 0) check(step);
    }
    check(step);
    // A stretch of neighbours first (whole blocks emptied), then any.
    for (size_t from = kept.size() / 3, left = 200; kept.size() > 120; left = left ? left - 1 : 0) {
      TSceneObject* o = left ? kept[from] : kept[rng() % kept.size()];
      EXPECT_EQ(scene.DrawList().Remove(o), o);
      kept.erase(std::find(kept.begin(), kept.end(), o));
      if (++step % 101 == 0) check(step);
    }
    check(step);
    // The order lost: a depth changed, or a depth that is not a number inserted.
    TSceneObject* o = kept[rng() % kept.size()];
    if (round % 2) {
      o->SetDepth(float(rng() % 3) + 0.5f);
    } else {
      // Given its depth before it joins the scene: the list hears of nothing but the insert.
      TSceneObject* odd = CreateSceneObjectOf<TSimpleImage>();
      odd->SetDepth(std::nanf(""));
      odd->SetScene(&scene);
      outside.push_back(odd);
      EXPECT_EQ(scene.DrawList().Insert(odd), int(scanInsert(kept, odd)));
    }
    for (int i = 0; i < 100; ++i, ++step) {
      TSceneObject* e = all[rng() % all.size()];
      if (rng() % 2) {
        EXPECT_EQ(scene.DrawList().Insert(e), int(scanInsert(kept, e)));
      } else {
        const auto at = std::find(kept.begin(), kept.end(), e);
        EXPECT_EQ(scene.DrawList().Remove(e), at == kept.end() ? nullptr : e);
        if (at != kept.end()) kept.erase(at);
      }
    }
    check(step);
    for (TSceneObject* e : all)
      if (std::isnan(e->Depth()) || e->Depth() != std::floor(e->Depth())) e->SetDepth(float(rng() % 3));
  }
  for (TSceneObject* o : outside) delete o;
}

// Adds itself, then moves another object to a new depth while the walk goes on.
class DepthMover : public TSimpleImage {
 public:
  void AddToDrawList() override {
    TSimpleImage::AddToDrawList();
    if (moved) moved->SetDepth(to);
  }
  TSceneObject* moved = nullptr;
  float to = 0;
};

TEST(DrawListOrder, AnInsertAfterADepthChangedDuringTheWalkStillFindsThePlaceAScanFinds) {
  TScene scene;
  std::vector<TSceneObject*> all;
  auto add = [&](TSceneObject* o, float depth) {
    o->SetScene(&scene);
    o->SetDepth(depth);
    scene.Roots().PushBack(o);
    all.push_back(o);
    return o;
  };
  for (int i = 0; i < 6; ++i) add(CreateSceneObjectOf<TSimpleImage>(), float(i));
  auto* mover = new DepthMover;
  add(mover, 2.5f);
  mover->moved = all[1];  // gathered at depth 1, then moved behind everything
  mover->to = 9;
  scene.RebuildDrawList();
  TSceneObject* late = CreateSceneObjectOf<TSimpleImage>();
  late->SetDepth(4.5f);  // before it joins the scene, so that nothing but the walk's own change is told
  late->SetScene(&scene);
  std::vector<TSceneObject*> kept = DrawnOrder(scene);
  auto at = kept.begin();
  while (at != kept.end() && !((*at)->Depth() > late->Depth())) ++at;
  EXPECT_EQ(scene.DrawList().Insert(late), at - kept.begin());
  kept.insert(at, late);
  EXPECT_EQ(DrawnOrder(scene), kept);
  EXPECT_EQ(scene.DrawList().Remove(all[1]), all[1]);
  delete late;
}

}  // namespace
}  // namespace QB50::test
