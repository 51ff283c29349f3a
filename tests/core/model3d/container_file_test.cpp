// Container assets: ".q3d" loading through the asset manager, item naming, look-ups and failures; models.
#include "core/model3d/container_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "core/model3d/model_assets.h"
#include "core/model3d/skeletal_animation.h"
#include "model3d_fixture.h"
#include "tests/core/render/anim_fixture.h"

namespace QB50::test {
namespace {

// Runs whole container files through loading: a test writes bytes into a data folder, loads them
// by their ending and then looks at the load state, the item lists, the names in the asset
// manager's cache and the log. Most inputs start from the fixture named "complete", either as it
// is, cut in half or with one value changed, so a failure points at that one difference. The model
// creators must be installed before a load, and the fixture resets them after the test. Later
// tests pose the loaded models, simulate a device change and deform the demo's skin.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallModelAssets(); }
  void TearDown() override {
    // The maker and the creators are set through free functions, not on a fixture member, so they
    // do not go away with the fixture. Empty values put here keep the model ones from reaching the
    // next test in the same program.
    SetEffectMaker(nullptr);
    RegisterAssetCreator(str("q3d"), TAssetCreator());
    RegisterAssetCreator(str("dae"), TAssetCreator());
  }
  // The bytes have to be on disk before the load asks for them. A returned pointer does not mean
  // success: a container that failed comes back too, so callers look at loadState. With wait false
  // the load may still be pending on return.
  TContainerFilePtr Load(const std::string& name, const std::string& bytes, bool wait = true) {
    folder_.Write(name, bytes);
    return TContainerFile::LoadByExtension(DataFolder::Str(name), wait);
  }
  DataFolder folder_;
  // Declared after the folder, so it is built after it and destroyed before it; the files are
  // still there while the manager goes down.
  TAssetManager manager_;
};

// The tail from "?" or "<" goes first, then one ".dae", then one ".q3d". That order explains the
// pair in the table: "a.q3d.dae" loses both endings and gives "a", while "a.dae.q3d" does not end
// in ".dae" at first, loses only ".q3d" and stays "a.dae".
TEST_F(ContainerTest, BaseNamesDropTailsAndEndings) {
  struct Case {
    const char* file;
    const char* base;
  } cases[] = {{"models/hero.q3d", "models/hero"}, {"a.q3d.dae", "a"}, {"a.dae.q3d", "a.dae"}, {".dae", ""},
               {"models/hero.q3d?x<body>", "models/hero"}, {"m.q3d<body>", "m"}};
  for (const Case& c : cases) EXPECT_EQ(TQ3dFile(c.file).GetBaseName(), str(c.base)) << c.file;
}

TEST_F(ContainerTest, ItemsAreBuiltInOrderAndCachedByTheNamingRule) {
  TContainerFilePtr file = Load("models/hero.q3d", FixtureBytes("complete"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->loadState.load(), TAsset::Loaded);
  // Skins follow the plain meshes.
  std::vector<std::string> meshes;
  // Copied into std::string so that the comparison below is by text, and a failure prints both
  // lists.
  for (const auto& mesh : file->GetMeshes()) meshes.push_back(mesh->GetName().CStr());
  EXPECT_EQ(meshes, (std::vector<std::string>{"box", "body"}));
  EXPECT_EQ(file->GetModels().size(), 2u);
  EXPECT_EQ(file->GetAnimations().size(), 1u);
  ASSERT_TRUE(file->GetCamera("main"));
  // A camera is absent from the manager's cache but still answers to the container's own look-up
  // by name.
  EXPECT_EQ(file->GetAsset("main"), file->GetCamera("main"));
  EXPECT_FALSE(file->GetAsset("nothing"));
  // Meshes, skins, their base meshes and models are cached; cameras are not.
  for (const char* item : {"box", "body", "body_base", "hero", "prop", "walk"})
    EXPECT_TRUE(manager_.FindAsset(str(("user:models/hero<" + std::string(item) + ">").c_str()))) << item;
  // Cache keys use the base name, "user:models/hero<body>", without the ending. The request below
  // spells out "hero.q3d<body>" and must still end at the same item.
  EXPECT_FALSE(manager_.FindAsset("user:models/hero<main>"));
  // The asset manager hands item names to the container.
  TAssetPtr body = manager_.LoadAsset("user:models/hero.q3d<body>", true);
  ASSERT_TRUE(body);
  EXPECT_STREQ(body->GetClassName(), "TSkinMesh");
  // A second load builds nothing again.
  EXPECT_TRUE(file->Load());
  // Building again would append to the list and give 4 meshes instead of 2.
  EXPECT_EQ(file->GetMeshes().size(), 2u);

  // The static model holds the box; the skinned one the skin, with its own skeleton copy.
  auto prop = file->GetModel("prop");
  ASSERT_TRUE(prop);
  EXPECT_EQ(prop->loadState.load(), TAsset::Loaded);
  EXPECT_STREQ(prop->GetClassName(), "TModelImpl");
  // An identity transform would have 1 here, so 2 shows that the matrix came from the file.
  EXPECT_EQ(prop->GetTransform()[0].x, 2);
  ASSERT_TRUE(prop->FindMeshData("box"));
  QbProtoBuf::Model saved;
  file->GetModel("hero")->SaveToMessage(saved);
  // A skin is saved without a node name and with its flag set, which is how the entry differs from
  // a plain mesh that hangs on a node.
  EXPECT_EQ(saved.meshes(0).node_name(), "");
  EXPECT_TRUE(saved.meshes(0).flag());
}

TEST_F(ContainerTest, TwoModelsOfOneFilePoseApart) {
  TContainerFilePtr first = Load("a.q3d", FixtureBytes("complete"));
  TContainerFilePtr second = Load("b.q3d", FixtureBytes("complete"));
  // The cast gives null for a model that is not skinned, so the ASSERT below has to come before
  // any use of the skeletons.
  auto one = std::dynamic_pointer_cast<TSkinnedModel>(first->GetModel("hero"));
  auto two = std::dynamic_pointer_cast<TSkinnedModel>(second->GetModel("hero"));
  ASSERT_TRUE(one && two && one->GetSkeleton() && two->GetSkeleton());
  EXPECT_NE(one->GetSkeleton(), two->GetSkeleton());

  // A track frozen at time 1: Update does nothing, so the sampled pose depends on the animation
  // alone.
  class Track : public TAnimationTrack {
   public:
    void Update() override {}
    float GetTime() const override { return 1; }
  };
  TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
  auto track = std::make_shared<Track>();
  track->animation = first->GetAnimation("walk");
  tracks.push_back(track);
  // A copy, taken before the first skeleton is posed, so it cannot follow a later change of the
  // second one.
  const TMat4 before = two->GetSkeleton()->GetBones()[0].GetWorld();
  one->GetSkeleton()->ApplyAnimations(tracks);
  // ApplyAnimations gives the bones their poses; the world matrices follow only with this call.
  one->GetSkeleton()->UpdateWorldTransforms();
  EXPECT_TRUE(one->GetSkeleton()->GetBones()[0].HasPose());
  EXPECT_FALSE(two->GetSkeleton()->GetBones()[0].HasPose());
  // The w of row 0 is the x part of a bone's translation. Were the skeleton shared between the two
  // files, the pose of the first would show here.
  EXPECT_EQ(two->GetSkeleton()->GetBones()[0].GetWorld()[0].w, before[0].w);
}

TEST_F(ContainerTest, BadFilesFailWithOneLineAndEmptyLists) {
  // Zero bytes are a valid protobuf message with no fields, so an empty file counts as loaded and
  // simply has empty lists.
  TContainerFilePtr empty = Load("empty.q3d", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(empty->GetMeshes().empty());

  const std::string bytes = FixtureBytes("complete");
  TContainerFilePtr cut = Load("cut.q3d", bytes.substr(0, bytes.size() / 2));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->loadState.load(), TAsset::LoadFailed);
  // A failed parse must leave nothing half built: items from the readable first half do not show
  // up either.
  EXPECT_TRUE(cut->GetMeshes().empty() && cut->GetModels().empty());
  EXPECT_FALSE(cut->GetAsset("box"));

  // No file of this name was written. The caller still gets a container object, and the failure is
  // in its state.
  TContainerFilePtr missing = TContainerFile::LoadByExtension(DataFolder::Str("none.q3d"), true);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->loadState.load(), TAsset::LoadFailed);
  const std::string log = folder_.Log();
  EXPECT_NE(log.find("ERROR: Model file user:cut.q3d cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Model file user:none.q3d cannot be read: the file does not open"), std::string::npos);
}

// Values that are no finite number load as they stand, with one line naming the file and where the value is.
TEST_F(ContainerTest, ValuesThatAreNotFiniteAreLoggedWithWhereTheyAre) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    // Each edit spoils one number in a different section: mesh, skin, animation, camera. The rest
    // of the file stays valid, so the load itself must succeed.
    std::function<void(QbProtoBuf::Q3dFile&)> edit;
    const char* where;
  } cases[] = {
      {[&](QbProtoBuf::Q3dFile& f) { f.mutable_meshes(0)->mutable_vertices(1)->mutable_position()->set_y(nan); },
       "mesh \"box\" vertex 1"},
      {[&](QbProtoBuf::Q3dFile& f) { f.mutable_skins(0)->mutable_vertex_skin_data(0)->set_weights(0, inf); },
       "skin \"body\" weights of vertex 0"},
      {[&](QbProtoBuf::Q3dFile& f) { f.mutable_skeletal_animations(0)->set_duration(-inf); },
       "animation \"walk\""},
      {[&](QbProtoBuf::Q3dFile& f) {
         f.mutable_cameras(0)->mutable_transform()->mutable_row3()->set_x(nan);
       },
       "camera \"main\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    QbProtoBuf::Q3dFile message;
    ASSERT_TRUE(message.ParseFromString(FixtureBytes("complete")));
    c.edit(message);
    // A file name per case (nan0.q3d, nan1.q3d and so on) keeps the cases apart in the cache and
    // lets the count below belong to one file.
    const std::string name = "nan" + std::to_string(n++) + ".q3d";
    TContainerFilePtr file = Load(name, message.SerializeAsString());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->loadState.load(), TAsset::Loaded);
    EXPECT_EQ(folder_.LogCount("ERROR: Model file user:" + name + " holds a value that is not a finite number: " +
                               c.where),
              1u)
        << folder_.Log();
  }
  // Four cases, four lines in total: no case logged a second line with other wording about the
  // place.
  EXPECT_EQ(folder_.LogCount("not a finite number"), 4u);
}

TEST_F(ContainerTest, AQueuedContainerLoadsWhenItsListsAreRead) {
  TContainerFilePtr file = Load("queued.q3d", FixtureBytes("complete"), false);
  ASSERT_TRUE(file);
  // Nothing flushes the loader here; reading the list must itself bring the load to its end. The
  // state is checked afterwards because before this call it depends on the queue.
  EXPECT_EQ(file->GetMeshes().size(), 2u);
  EXPECT_EQ(file->loadState.load(), TAsset::Loaded);
}

// A lost and restored device (what the program does on a device change) keeps the loaded container and its
// items: nothing is loaded or built a second time.
TEST_F(ContainerTest, ADeviceChangeKeepsTheContainerAndItsItems) {
  TContainerFilePtr file = Load("models/hero.q3d", FixtureBytes("complete"));
  ASSERT_TRUE(file);
  // Holding the mesh keeps its address in use, so a mesh built anew could not compare equal to it
  // by chance.
  const TMeshPtr box = file->GetMesh("box");
  manager_.ReleaseAll();
  manager_.RestoreAll();
  // Runs whatever the restore may have queued, so that a reload would show up in the checks below.
  manager_.FlushLoader();
  EXPECT_EQ(file->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(file->GetMeshes().size(), 2u);
  EXPECT_EQ(file->GetMesh("box"), box);
  EXPECT_EQ(manager_.FindAsset("user:models/hero<box>"), box);
}

#ifdef DEMO_MODEL_DIR
// The demo's hero: 5,000 triangles on 30 bones, toon-shaded and inked, posed by "walk" and "wave".
TEST_F(ContainerTest, TheDemoHeroLoadsAndItsAnimationsDeformIt) {
  // Binary mode keeps the bytes unchanged on platforms that translate line ends.
  std::ifstream in(std::string(DEMO_MODEL_DIR) + "/hero.q3d", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TContainerFilePtr file = Load("models/hero.q3d", bytes);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->loadState.load(), TAsset::Loaded);
  auto hero = std::dynamic_pointer_cast<TSkinnedModel>(file->GetModel("hero"));
  ASSERT_TRUE(hero && hero->GetSkeleton());
  EXPECT_EQ(hero->GetSkeleton()->GetBones().size(), 30u);
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(manager_.FindAsset("user:models/hero<body>"));
  ASSERT_TRUE(skin);
  // 5,000 triangles with 3 indices each.
  EXPECT_EQ(skin->GetIndexCount(), 15000);
  std::vector<std::string> effects;
  // An entry without an effect becomes an empty name, so it shows as a mismatch and not as a
  // crash. The order matters too: the toon pass comes before the ink.
  for (const auto& entry : hero->GetMeshList()) effects.push_back(entry.effect ? entry.effect->GetClassName() : "");
  EXPECT_EQ(effects, (std::vector<std::string>{"TToonShadingEffect", "TInkingEffect"}));

  class Track : public TAnimationTrack {
   public:
    void Update() override {}
    float GetTime() const override { return 0.25f; }
  };
  for (const char* name : {"walk", "wave"}) {
    SCOPED_TRACE(name);
    TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
    auto track = std::make_shared<Track>();
    track->animation = file->GetAnimation(name);
    ASSERT_TRUE(track->animation);
    tracks.push_back(track);
    hero->GetSkeleton()->ApplyAnimations(tracks);
    hero->GetSkeleton()->UpdateWorldTransforms();
    // The last of three steps that depend on each other: pose the bones, bring the world matrices
    // up to date, then move the vertices by them.
    skin->ApplySkeleton(hero->GetSkeleton());
    // The top ring has moved away from where the base mesh has it.
    const int top = skin->GetVertexCount() - 1;
    const TVec3 moved = skin->GetNormalVertices()[top].position - skin->GetBaseMesh()->GetNormalVertices()[top].position;
    EXPECT_GT(moved.Length(), 0.05f);
  }
}
#endif

}  // namespace
}  // namespace QB50::test
