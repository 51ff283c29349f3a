// Collada documents loaded as containers: geometry, skins, effects, scenes, skeletons and animations from
// hand-written documents, their model-file twin, and documents that break the rules.
#include "core/model3d/collada.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

#include "core/model3d/container_file.h"
#include "core/model3d/effects3d.h"
#include "core/model3d/model_assets.h"
#include "core/model3d/skeletal_animation.h"
#include "model3d_fixture.h"
#include "tests/core/render/anim_fixture.h"

namespace QB50::test {
namespace {

std::string Document(const std::string& name) {
  std::ifstream in(std::string(COLLADA_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> MeshNames(const TContainerFilePtr& file) {
  std::vector<std::string> names;
  for (const auto& mesh : file->GetMeshes()) names.push_back(mesh->GetName().CStr());
  return names;
}

class ColladaPoseTrack : public TAnimationTrack {
 public:
  explicit ColladaPoseTrack(float t) : time(t) {}
  void Update() override {}
  float GetTime() const override { return time; }
  float time;
};

void Pose(const TSkeletonPtr& skeleton, const TAnimationPtr& animation, float time) {
  TZnLinkList<std::shared_ptr<TAnimationTrack>> tracks;
  auto track = std::make_shared<ColladaPoseTrack>(time);
  track->animation = animation;
  tracks.push_back(track);
  skeleton->ApplyAnimations(tracks);
  skeleton->UpdateWorldTransforms();
}

// Poses both skeletons, each by its own animation at the same time, and expects every bone's world matrix
// alike within 1e-5.
void PoseAlike(const TSkeletonPtr& a, const TAnimationPtr& aAnimation, const TSkeletonPtr& b,
               const TAnimationPtr& bAnimation, float time) {
  Pose(a, aAnimation, time);
  Pose(b, bAnimation, time);
  const auto& x = a->GetBones();
  const auto& y = b->GetBones();
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i)
    for (int r = 0; r < 4; ++r) {
      const TVec4 d = x[i].GetWorld()[r] + -y[i].GetWorld()[r];
      EXPECT_LT(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) + std::fabs(d.w), 1e-5f) << i << " row " << r;
    }
}

class ColladaTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallModelAssets(); }
  void TearDown() override {
    SetEffectMaker(nullptr);
    RegisterAssetCreator(str("q3d"), TAssetCreator());
    RegisterAssetCreator(str("dae"), TAssetCreator());
  }
  TContainerFilePtr Load(const std::string& name, const std::string& bytes) {
    folder_.Write(name, bytes);
    TContainerFilePtr file = TContainerFile::LoadByExtension(DataFolder::Str(name), true);
    EXPECT_TRUE(file) << name;
    return file;
  }
  DataFolder folder_;
  TAssetManager manager_;
};

TEST_F(ColladaTest, GeometryUnitsNormalsAndTextureCoordinates) {
  TContainerFilePtr file = Load("models/tri.dae", Document("tri.dae"));
  ASSERT_EQ(file->loadState.load(), TAsset::Loaded) << folder_.Log();
  EXPECT_EQ(MeshNames(file), (std::vector<std::string>{"tri", "spare"}));
  auto tri = std::dynamic_pointer_cast<TMeshImpl>(file->GetMesh("tri"));
  ASSERT_TRUE(tri);
  // Two triangles of three inputs read 18 indices; the shared triple is one vertex, the same position
  // with another normal a second one.
  EXPECT_EQ(tri->GetPrimitiveType(), 4);
  EXPECT_EQ(std::vector<uint16_t>(tri->GetIndices(), tri->GetIndices() + tri->GetIndexCount()),
            (std::vector<uint16_t>{0, 1, 2, 0, 3, 1}));
  ASSERT_EQ(tri->GetVertexCount(), 4);
  const TNormalVertex* v = tri->GetNormalVertices();
  // Centimetres: 100 becomes 1; normals are not scaled; Z up is left as it is.
  EXPECT_EQ(v[1].position, TVec3(1, 0, 0));
  EXPECT_EQ(v[2].position, TVec3(0, 1, 0));
  EXPECT_EQ(v[3].position, TVec3(0, 1, 0));
  EXPECT_EQ(v[0].normal, TVec3(0, 0, 1));
  EXPECT_EQ(v[3].normal, TVec3(0, 1, 0));
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[0].v, 0.75f);
  EXPECT_FLOAT_EQ(v[2].v, 0.0f);
  // Meshes are cached under their own names and under the container's naming rule.
  EXPECT_EQ(manager_.FindAsset("tri"), file->GetMesh("tri"));
  EXPECT_EQ(manager_.FindAsset("user:models/tri<tri>"), file->GetMesh("tri"));
  EXPECT_TRUE(file->GetCameras().empty());
  // The asset manager hands item names of ".dae" files to the container.
  TAssetPtr item = manager_.LoadAsset("user:models/tri.dae<spare>", true);
  EXPECT_EQ(item, file->GetMesh("spare"));
}

TEST_F(ColladaTest, EffectsMaterialsAndTheModelOfTheScene) {
  TContainerFilePtr file = Load("models/tri.dae", Document("tri.dae"));
  ASSERT_EQ(file->GetModels().size(), 1u);
  TModelPtr model = file->GetModel("scene");
  ASSERT_TRUE(model);
  EXPECT_STREQ(model->GetClassName(), "TSkinnedModel");
  EXPECT_EQ(manager_.FindAsset("user:models/tri<scene>"), model);
  ASSERT_EQ(model->GetMeshList().size(), 1u);
  const TModel::TModelMeshData& entry = *model->GetMeshList().begin();
  EXPECT_EQ(entry.nodeName, str("tri-node"));
  auto effect = std::dynamic_pointer_cast<T3dEffect>(entry.effect);
  ASSERT_TRUE(effect);
  // Phong: Gouraud without culling, the 3D defaults, the material's specular colour and power, and white
  // under the texture.
  EXPECT_EQ(effect->GetShadeMode(), 2);
  EXPECT_EQ(effect->GetCullMode(), 1);
  EXPECT_TRUE(effect->GetDepthTest() && effect->GetDepthWrite());
  const TMaterial& material = effect->GetMaterial();
  EXPECT_FLOAT_EQ(material.specular.r, 0.5f);
  EXPECT_FLOAT_EQ(material.power, 20.0f);
  EXPECT_FLOAT_EQ(material.emissive.b, 0.3f);
  EXPECT_FLOAT_EQ(material.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(material.diffuse.a, 1.0f);
  // The sampler: LINEAR_MIPMAP_LINEAR filters linearly, MIRROR mirrors U, no wrap_t wraps V.
  EXPECT_EQ(effect->GetFilter(), 1);
  EXPECT_EQ(effect->GetAddressU(), 2);
  EXPECT_EQ(effect->GetAddressV(), 1);
  // Only the file name of C:\art\wood.png stays, in the textures folder beside the document; the
  // picture does not exist, so the effect holds an empty texture that carries the name.
  ASSERT_TRUE(effect->GetTexture());
  EXPECT_EQ(effect->GetTexture()->GetFileName(), str("user:models/textures/wood.png"));
}

TEST_F(ColladaTest, SamplerFilterAndWrapTables) {
  struct Case {
    const char* magfilter;
    const char* wrap;
    int filter, address;
  } cases[] = {{"NONE", "WRAP", 0, 1},           {"NEAREST", "MIRROR", 0, 2},
               {"LINEAR", "CLAMP", 1, 0},        {"NEAREST_MIPMAP_NEAREST", "BORDER", 0, 0},
               {"LINEAR_MIPMAP_NEAREST", "NONE", 1, 0}, {"NEAREST_MIPMAP_LINEAR", "REPEAT", 1, 1},
               {"BILINEAR", "", 1, 1}};
  int n = 0;
  for (const Case& c : cases) {
    std::string doc = Document("tri.dae");
    doc.replace(doc.find("LINEAR_MIPMAP_LINEAR"), 20, c.magfilter);
    doc.replace(doc.find("<wrap_s>MIRROR</wrap_s>"), 23,
                std::string("<wrap_s>") + c.wrap + "</wrap_s><wrap_t>" + c.wrap + "</wrap_t>");
    TContainerFilePtr file = Load("t" + std::to_string(n++) + ".dae", doc);
    auto effect = std::dynamic_pointer_cast<T3dEffect>(file->GetModel("scene")->GetMeshList().begin()->effect);
    ASSERT_TRUE(effect) << c.magfilter;
    EXPECT_EQ(effect->GetFilter(), c.filter) << c.magfilter;
    EXPECT_EQ(effect->GetAddressU(), c.address) << c.wrap;
    EXPECT_EQ(effect->GetAddressV(), c.address) << c.wrap;
  }
}

TEST_F(ColladaTest, EffectsWithoutAShadingModelAndLooseMaterialsMakeNothing) {
  std::string doc = Document("tri.dae");
  // Bind the other materials in turn: constant is flat, an effect without one of the four shading models
  // and a material without an effect leave the entry without an effect.
  struct Case {
    const char* target;
    int shadeMode;
  } cases[] = {{"#flat-mat", 1}, {"#shader-mat", -1}, {"#loose-mat", -1}, {"#unknown", -1}};
  int n = 0;
  for (const Case& c : cases) {
    std::string changed = doc;
    changed.replace(changed.find("#wood-mat"), 9, c.target);
    TContainerFilePtr file = Load("m" + std::to_string(n++) + ".dae", changed);
    EXPECT_EQ(file->loadState.load(), TAsset::Loaded) << c.target;
    auto effect = std::dynamic_pointer_cast<T3dEffect>(file->GetModel("scene")->GetMeshList().begin()->effect);
    if (c.shadeMode < 0) {
      EXPECT_FALSE(effect) << c.target;
    } else {
      ASSERT_TRUE(effect) << c.target;
      EXPECT_EQ(effect->GetShadeMode(), c.shadeMode);
      EXPECT_FLOAT_EQ(effect->GetMaterial().emissive.r, 1.0f);
      EXPECT_FLOAT_EQ(effect->GetMaterial().emissive.a, 0.0f);  // the missing fourth number
    }
  }
}

TEST_F(ColladaTest, StripsFansColoursAndUnreadPrimitives) {
  TContainerFilePtr file = Load("strips.dae", Document("strips.dae"));
  ASSERT_EQ(file->loadState.load(), TAsset::Loaded) << folder_.Log();
  // Fans are read before strips, whatever the document's order; polygon lists and plural line strips are
  // not read.
  EXPECT_EQ(MeshNames(file), (std::vector<std::string>{"strip", "strip_"}));
  auto fan = std::dynamic_pointer_cast<TMeshImpl>(file->GetMesh("strip"));
  auto strip = std::dynamic_pointer_cast<TMeshImpl>(file->GetMesh("strip_"));
  ASSERT_TRUE(strip && fan);
  ASSERT_TRUE(strip->GetNormalVertices());
  // A strip of count 2 with three inputs reads 12 indices: four vertices.
  EXPECT_EQ(strip->GetPrimitiveType(), 5);
  EXPECT_EQ(strip->GetIndexCount(), 4);
  EXPECT_FLOAT_EQ(strip->GetNormalVertices()[3].v, 0.5f);
  // The fan's NORMAL of set 1 is neither read nor counted: two inputs, eight indices, coloured vertices.
  EXPECT_EQ(fan->GetPrimitiveType(), 6);
  EXPECT_EQ(fan->GetIndexCount(), 4);
  ASSERT_FALSE(fan->GetNormalVertices());
  const TMeshColorVertex* c = fan->GetColorVertices();
  EXPECT_EQ(c[0].color, 0x00FF0000u);
  EXPECT_EQ(c[1].color, 0x00007FFFu);
}

TEST_F(ColladaTest, RepeatedIdsGetUnderscores) {
  TContainerFilePtr file = Load("dup_ids.dae", Document("dup_ids.dae"));
  EXPECT_EQ(MeshNames(file), (std::vector<std::string>{"box", "box_", "box__"}));
  auto strip = std::dynamic_pointer_cast<TMeshImpl>(file->GetMesh("box_"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->GetPrimitiveType(), 3);
  // A second document with the same ids keeps counting while the first one's meshes live.
  TContainerFilePtr again = Load("again.dae", Document("dup_ids.dae"));
  EXPECT_EQ(MeshNames(again), (std::vector<std::string>{"box___", "box____", "box_____"}));
}

TEST_F(ColladaTest, SkinInfluencesSkeletonAndAnimations) {
  TContainerFilePtr file = Load("skin.dae", Document("skin.dae"));
  ASSERT_EQ(file->loadState.load(), TAsset::Loaded) << folder_.Log();
  EXPECT_EQ(MeshNames(file), (std::vector<std::string>{"body", "body-skin"}));
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(file->GetMesh("body-skin"));
  ASSERT_TRUE(skin);
  QbProtoBuf::Skin saved;
  skin->SaveToMessage(saved);
  ASSERT_EQ(saved.vertex_skin_data_size(), 4);
  // Six influences: the heaviest four, the tie at 0.1 going to the higher joint, renormalised.
  const auto& six = saved.vertex_skin_data(0);
  EXPECT_EQ(std::vector<uint32_t>(six.bone_indices().begin(), six.bone_indices().end()),
            (std::vector<uint32_t>{3, 4, 2, 5}));
  EXPECT_NEAR(six.weights(0), 0.3f / 0.85f, 1e-6);
  EXPECT_NEAR(six.weights(3), 0.1f / 0.85f, 1e-6);
  // vcount 0 keeps the default record.
  EXPECT_EQ(saved.vertex_skin_data(1).bone_indices(0), 0xFFFFu);
  EXPECT_EQ(saved.vertex_skin_data(1).weights(0), 1.0f);
  // Equal weights: the higher joint first.
  EXPECT_EQ(saved.vertex_skin_data(3).bone_indices(0), 4u);
  EXPECT_EQ(saved.vertex_skin_data(3).bone_indices(1), 2u);
  EXPECT_EQ(saved.joint_names(5), "NOT_A_BONE");

  // Sibling skeleton roots: the skeleton starts at their parent; a node without id is left out with its
  // children, one without sid is NOT_A_BONE.
  auto model = std::dynamic_pointer_cast<TSkinnedModel>(file->GetModel("scene"));
  ASSERT_TRUE(model && model->GetSkeleton());
  EXPECT_EQ(model->GetSkeleton()->GetName(), str("root"));
  std::vector<std::string> joints, nodes;
  std::vector<int> parents;
  for (const TBone& bone : model->GetSkeleton()->GetBones()) {
    joints.push_back(bone.GetJointName().CStr());
    nodes.push_back(bone.GetNodeName().CStr());
    parents.push_back(bone.GetParentIndex());
  }
  EXPECT_EQ(joints, (std::vector<std::string>{"root", "hip_l", "knee_l", "hip_r", "knee_r", "NOT_A_BONE"}));
  EXPECT_EQ(nodes, (std::vector<std::string>{"root", "hip_l", "knee_l", "hip_r", "knee_r", "tail"}));
  EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 0, 3, 0}));
  std::vector<std::string> entryNodes;
  for (const auto& entry : model->GetMeshList()) entryNodes.push_back(entry.nodeName.CStr());
  EXPECT_EQ(entryNodes, (std::vector<std::string>{"left-body", "right-body"}));

  // Two libraries, two animations both named "animation"; only whole-matrix channels are read.
  ASSERT_EQ(file->GetAnimations().size(), 2u);
  auto first = std::dynamic_pointer_cast<TSkeletalAnimation>(*file->GetAnimations().begin());
  auto second = std::dynamic_pointer_cast<TSkeletalAnimation>(*std::next(file->GetAnimations().begin()));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetName(), str("animation"));
  EXPECT_EQ(second->GetName(), str("animation"));
  ASSERT_EQ(first->GetChannels().size(), 2u);
  EXPECT_EQ(first->GetChannels()[0].nodeName, str("root"));
  EXPECT_EQ(first->GetChannels()[1].nodeName, str("hip_l"));
  EXPECT_FLOAT_EQ(first->GetDuration(), 1.0f);
  EXPECT_FLOAT_EQ(second->GetDuration(), 2.0f);
  // The second key of the bend scales by 2: the scale is kept apart from the rotation.
  const auto& bend = second->GetChannels()[0];
  EXPECT_EQ(bend.scales[1], TVec3(2, 2, 2));
  EXPECT_EQ(bend.translations[1], TVec3(0, -1, 0));
  EXPECT_NEAR(bend.rotations[1].w, 1.0f, 1e-6);
}

#ifdef MODEL_FIXTURE_DIR
TEST_F(ColladaTest, SkinAndItsModelFileTwinPoseAlike) {
  TContainerFilePtr dae = Load("skin.dae", Document("skin.dae"));
  TContainerFilePtr q3d = Load("twin.q3d", FixtureBytes("skin_twin"));
  ASSERT_EQ(q3d->loadState.load(), TAsset::Loaded) << folder_.Log();
  auto daeModel = std::dynamic_pointer_cast<TSkinnedModel>(dae->GetModel("scene"));
  auto q3dModel = std::dynamic_pointer_cast<TSkinnedModel>(q3d->GetModel("scene"));
  ASSERT_TRUE(daeModel && q3dModel && daeModel->GetSkeleton() && q3dModel->GetSkeleton());
  auto daeSkin = std::dynamic_pointer_cast<TSkinMesh>(dae->GetMesh("body-skin"));
  auto q3dSkin = std::dynamic_pointer_cast<TSkinMesh>(q3d->GetMesh("body-skin"));
  ASSERT_TRUE(daeSkin && q3dSkin);
  ASSERT_EQ(dae->GetAnimations().size(), 2u);
  const TAnimationPtr daeAnimations[] = {*dae->GetAnimations().begin(), *std::next(dae->GetAnimations().begin())};
  const TAnimationPtr q3dAnimations[] = {q3d->GetAnimation("animation"), q3d->GetAnimation("bend")};
  for (int a = 0; a < 2; ++a)
    for (float time : {0.0f, 0.5f, 1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << "animation " << a << " at " << time);
      PoseAlike(daeModel->GetSkeleton(), daeAnimations[a], q3dModel->GetSkeleton(), q3dAnimations[a], time);
      daeSkin->ApplySkeleton(daeModel->GetSkeleton());
      q3dSkin->ApplySkeleton(q3dModel->GetSkeleton());
      // Vertex 1 is moved by no joint in the document; it stays where it is. The twin hangs it on the root,
      // which only "bend" leaves at rest.
      EXPECT_EQ(daeSkin->GetNormalVertices()[1].position, TVec3(1, 0, 0));
      for (int v = 0; v < 4; ++v) {
        if (v == 1 && a == 0) continue;
        const TVec3 p = daeSkin->GetNormalVertices()[v].position - q3dSkin->GetNormalVertices()[v].position;
        EXPECT_LT(p.Length(), 1e-5f) << v;
      }
    }
}
#endif

#ifdef DEMO_MODEL_DIR
// For every vertex of a's base mesh, the vertex of b's base mesh at the same place (the document keeps the
// figure's numbers exactly but numbers its vertices in the order the triangles reach them).
std::vector<int> MatchVertices(const std::shared_ptr<TSkinMesh>& a, const std::shared_ptr<TSkinMesh>& b) {
  std::map<std::tuple<float, float, float>, int> places;
  const TNormalVertex* bv = b->GetBaseMesh()->GetNormalVertices();
  for (int v = 0; v < b->GetVertexCount(); ++v) places[{bv[v].position.x, bv[v].position.y, bv[v].position.z}] = v;
  std::vector<int> match;
  const TNormalVertex* av = a->GetBaseMesh()->GetNormalVertices();
  for (int v = 0; v < a->GetVertexCount(); ++v) {
    auto it = places.find({av[v].position.x, av[v].position.y, av[v].position.z});
    match.push_back(it == places.end() ? -1 : it->second);
  }
  return match;
}

// The demo's hero written as a Collada document: the same skeleton, skin and animations as its model file.
TEST_F(ColladaTest, TheDemoHeroDocumentPosesLikeItsModelFile) {
  auto read = [](const char* name) {
    std::ifstream in(std::string(DEMO_MODEL_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  TContainerFilePtr dae = Load("a/hero.dae", read("hero.dae"));
  TContainerFilePtr q3d = Load("b/hero.q3d", read("hero.q3d"));
  ASSERT_EQ(dae->loadState.load(), TAsset::Loaded) << folder_.Log();
  auto daeModel = std::dynamic_pointer_cast<TSkinnedModel>(dae->GetModel("hero"));
  auto q3dModel = std::dynamic_pointer_cast<TSkinnedModel>(q3d->GetModel("hero"));
  ASSERT_TRUE(daeModel && q3dModel && daeModel->GetSkeleton() && q3dModel->GetSkeleton());
  ASSERT_EQ(daeModel->GetSkeleton()->GetBones().size(), 30u);
  ASSERT_EQ(daeModel->GetMeshList().size(), 1u);
  auto effect = std::dynamic_pointer_cast<T3dEffect>(daeModel->GetMeshList().begin()->effect);
  ASSERT_TRUE(effect && effect->GetTexture());
  EXPECT_EQ(effect->GetTexture()->GetFileName(), str("user:a/textures/hero_skin.png"));
  auto daeSkin = std::dynamic_pointer_cast<TSkinMesh>(dae->GetMesh("body"));
  auto q3dSkin = std::dynamic_pointer_cast<TSkinMesh>(q3d->GetMesh("body"));
  ASSERT_TRUE(daeSkin && q3dSkin);
  EXPECT_EQ(daeSkin->GetVertexCount(), q3dSkin->GetVertexCount());
  EXPECT_EQ(daeSkin->GetIndexCount(), 15000);
  const std::vector<int> match = MatchVertices(daeSkin, q3dSkin);
  ASSERT_EQ(std::count(match.begin(), match.end(), -1), 0);
  // The model file gives its top ring a first weight of 0 (on bone 28, then 1 on bone 29), which leaves
  // those vertices with no bone at all; the document lists the heavier bone first. Only the vertices
  // that both files move are compared.
  QbProtoBuf::Skin q3dSaved;
  q3dSkin->SaveToMessage(q3dSaved);
  ASSERT_EQ(dae->GetAnimations().size(), 2u);
  const TAnimationPtr daeAnimations[] = {*dae->GetAnimations().begin(), *std::next(dae->GetAnimations().begin())};
  const TAnimationPtr q3dAnimations[] = {q3d->GetAnimation("walk"), q3d->GetAnimation("wave")};
  for (int a = 0; a < 2; ++a) {
    for (float time : {0.0f, 0.3f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "animation " << a << " at " << time);
      PoseAlike(daeModel->GetSkeleton(), daeAnimations[a], q3dModel->GetSkeleton(), q3dAnimations[a], time);
      daeSkin->ApplySkeleton(daeModel->GetSkeleton());
      q3dSkin->ApplySkeleton(q3dModel->GetSkeleton());
      float worst = 0;
      int worstAt = 0;
      for (size_t v = 0; v < match.size(); ++v) {
        if (q3dSaved.vertex_skin_data(match[v]).weights_size() == 0) continue;
        const float d = (daeSkin->GetNormalVertices()[v].position -
                         q3dSkin->GetNormalVertices()[match[v]].position).Length();
        if (d > worst) worst = d, worstAt = int(v);
      }
      EXPECT_LT(worst, 1e-5f) << worstAt << " " << match[size_t(worstAt)];
    }
  }
}
#endif

TEST_F(ColladaTest, ASkeletonBelowAPlainNodeInCentimetres) {
  TContainerFilePtr file = Load("lower_root.dae", Document("lower_root.dae"));
  ASSERT_EQ(file->loadState.load(), TAsset::Loaded) << folder_.Log();
  // The scene that no "scene" element instances makes no model; the unknown geometry adds nothing.
  ASSERT_EQ(file->GetModels().size(), 1u);
  auto model = std::dynamic_pointer_cast<TSkinnedModel>(file->GetModel("scene"));
  ASSERT_TRUE(model && model->GetSkeleton());
  EXPECT_EQ(model->GetMeshList().size(), 1u);
  const auto& bones = model->GetSkeleton()->GetBones();
  ASSERT_EQ(bones.size(), 2u);
  EXPECT_EQ(bones[0].GetNodeName(), str("hips"));
  EXPECT_EQ(bones[1].GetWorld()[1].w, 2.0f);
  // The inverse bind matrices are scaled with the document: in the bind pose the skin lies where its
  // mesh does.
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(file->GetMesh("blade-skin"));
  ASSERT_TRUE(skin);
  skin->ApplySkeleton(model->GetSkeleton());
  EXPECT_LT((skin->GetNormalVertices()[1].position - TVec3(1, 0, 0)).Length(), 1e-5f);
}

TEST_F(ColladaTest, DocumentsThatAreNoCollada) {
  TContainerFilePtr empty = Load("empty.dae", Document("empty.dae"));
  EXPECT_EQ(empty->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(empty->GetMeshes().empty() && empty->GetModels().empty() && empty->GetAnimations().empty());

  TContainerFilePtr lower = Load("lower.dae", "<collada><library_geometries/></collada>");
  EXPECT_EQ(lower->loadState.load(), TAsset::NotLoaded);
  TContainerFilePtr broken = Load("broken.dae", "<COLLADA><asset>");
  EXPECT_EQ(broken->loadState.load(), TAsset::NotLoaded);
  const std::string log = folder_.Log();
  EXPECT_NE(log.find("ERROR: Collada File user:lower.dae missing 'COLLADA' element."), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Collada File user:broken.dae has no root element."), std::string::npos) << log;

  // Over 64 MB: refused before it is read.
  folder_.Write("huge.dae", "<COLLADA/>");
  std::filesystem::resize_file(folder_.Disk("huge.dae"), std::uintmax_t(kColladaMaxBytes) + 1);
  TAssetPtr huge = TContainerFile::LoadByExtension(DataFolder::Str("huge.dae"), true);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->loadState.load(), TAsset::LoadFailed);
  EXPECT_EQ(folder_.LogCount("ERROR: Collada File user:huge.dae is larger than 64 MB."), 1u);
}

// Each broken element fails alone: the rest of the document loads, the container reports the failure,
// and one log line names the document and the element.
TEST_F(ColladaTest, ReadsOutsideTheirArraysFailOnlyTheirElement) {
  struct Case {
    const char* document;
    std::vector<std::pair<std::string, std::string>> edits;
    const char* logged;
    const char* survivor;  // a mesh that must still load
    const char* lost;      // a mesh that must not
  } cases[] = {
      {"tri.dae", {{"2 1 2 1 0 1</p>", "2 1 2 7 0 1</p>"}}, "triangles reads the position 7 past its array", "spare",
       "tri"},
      {"tri.dae", {{"2 1 2 1 0 1</p>", "2 9 2 1 0 1</p>"}}, "triangles reads the normal 9 past its array", "spare",
       "tri"},
      {"tri.dae", {{"2 1 2 1 0 1</p>", "2 1 2 1 0 -1</p>"}}, "reads the texture coordinate -1", "spare", "tri"},
      {"tri.dae", {{"source=\"#tri-uv-array\" count=\"3\"", "source=\"#tri-uv-array\" offset=\"5\" count=\"3\""}},
       "reads the texture coordinate 0 past its array", "spare", "tri"},
      {"tri.dae", {{"material=\"wood\" count=\"2\"", "material=\"wood\" count=\"2000000000\""}},
       "has 18 indices where its count asks for 18000000000, more than the document holds", "spare", "tri"},
      {"tri.dae", {{"<input semantic=\"NORMAL\" source=\"#tri-nrm\" offset=\"1\"/>",
                    "<input semantic=\"NORMAL\" source=\"#tri-nrm\"/>"}},
       "triangles has an input without an offset", "spare", "tri"},
      {"tri.dae", {{"<input semantic=\"NORMAL\" source=\"#tri-nrm\" offset=\"1\"/>",
                    "<input semantic=\"NORMAL\" source=\"#tri-nrm\" offset=\"-1\"/>"}},
       "has an input offset outside its vertex", "spare", "tri"},
      {"tri.dae", {{"<triangles material=\"wood\" count=\"2\">", "<triangles material=\"wood\" count=\"0\">"}},
       "triangles holds no index", "spare", "tri"},
      {"tri.dae", {{"<input semantic=\"POSITION\" source=\"#tri-pos\"/></vertices>", "</vertices>"}},
       "triangles without a POSITION input", "spare", "tri"},
      {"tri.dae", {{"count=\"9\">0 0 0 100 0 0 0 100 0<", "count=\"10\">0 0 0 100 0 0 0 100 0<"}},
       "float_array \"tri-pos-array\" holds fewer values than its count", nullptr, "tri"},
      {"tri.dae", {{"<init_from>C:\\art\\wood.png</init_from>", "<init_from>C:\\art\\..</init_from>"}},
       "image \"wood\" names no file", "tri", nullptr},
      {"skin.dae", {{"<vcount>6 0 1 2</vcount>", "<vcount>6 0 1 2000000000</vcount>"}},
       "reads the weights of vertex 3 past its v list", "body", "body-skin"},
      {"skin.dae", {{"<vertex_weights count=\"4\">", "<vertex_weights count=\"2000000000\">"}},
       "has 4 vcount entries where its count asks for 2000000000, more than the document holds", "body",
       "body-skin"},
      {"skin.dae", {{"<vcount>6 0 1 2</vcount>", "<vcount>6 0 1 -2</vcount>"}},
       "reads the weights of vertex 3 past its v list", "body", "body-skin"},
      {"skin.dae", {{"2 7 4 7</v>", "2 7 4 70</v>"}}, "reads the weight 70 past its array", "body", "body-skin"},
      {"skin.dae", {{"2 7 4 7</v>", "2 7 9 7</v>"}}, "names the joint 9 of 6", "body", "body-skin"},
      {"skin.dae", {{"source=\"#body-binds-array\" count=\"6\"", "source=\"#body-binds-array\" count=\"2000000000\""}},
       "reads its inverse bind matrices past their array", "body", "body-skin"},
      {"skin.dae", {{"<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "<bind_shape_matrix>1 0 0 0"}},
       "has a bind shape matrix of fewer than 16 values", "body", "body-skin"},
      {"skin.dae", {{"<vertex_weights count=\"4\">", "<weights count=\"4\">"}, {"</vertex_weights>", "</weights>"}},
       "controller \"body-skin\" has no vertex_weights", "body", "body-skin"},
      {"skin.dae", {{"<joints>", "<jointz>"}, {"</joints>", "</jointz>"}}, "controller \"body-skin\" has no joints",
       "body", "body-skin"},
      {"skin.dae", {{"NOT_A_BONE</Name_array>", "NOT_A_BONE_WITH_A_NAME_OF_FORTY_LETTERS</Name_array>"}},
       "Name_array \"body-joints-array\" holds a name longer than 35 characters", "body-skin", nullptr},
      {"skin.dae", {{"<matrix>1 0 0 0 0 1 0 -1 0 0 1 0 0 0 0 1</matrix>", "<matrix>1 0 0</matrix>"}},
       "skeleton \"root\" has the node \"knee_l\" with a matrix of fewer than 16 values", "body-skin", nullptr},
      {"skin.dae", {{"source=\"#hip-matrices-array\" count=\"2\"", "source=\"#hip-matrices-array\" offset=\"20\" count=\"2\""}},
       "animation channel \"hip_l/matrix\" reads its matrices past their array", "body-skin", nullptr},
      {"skin.dae", {{"source=\"#move-time-array\" count=\"2\"", "source=\"#move-time-array\" offset=\"1\" count=\"2\""}},
       "animation channel \"root/transform\" reads its key times past their array", "body-skin", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    std::string doc = Document(c.document);
    for (const auto& [from, to] : c.edits) {
      const size_t at = doc.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      doc.replace(at, from.size(), to);
    }
    const std::string name = "bad" + std::to_string(n++) + ".dae";
    TContainerFilePtr file = Load(name, doc);
    EXPECT_EQ(file->loadState.load(), TAsset::LoadFailed);
    if (c.survivor) {
      EXPECT_TRUE(file->GetMesh(c.survivor));
    }
    if (c.lost) {
      EXPECT_FALSE(file->GetMesh(c.lost));
    }
    const std::string line = "ERROR: Collada File user:" + name + " was not fully imported: ";
    EXPECT_EQ(folder_.LogCount(line), 1u);
    const std::string log = folder_.Log();
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.logged), std::string::npos) << log;
  }
  // The animations keep the channels that read well.
  std::string doc = Document("skin.dae");
  doc.replace(doc.find("source=\"#hip-matrices-array\" count=\"2\""), 39,
              "source=\"#hip-matrices-array\" offset=\"20\" count=\"2\"");
  TContainerFilePtr file = Load("channels.dae", doc);
  auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(*file->GetAnimations().begin());
  ASSERT_TRUE(animation);
  ASSERT_EQ(animation->GetChannels().size(), 1u);
  EXPECT_EQ(animation->GetChannels()[0].nodeName, str("root"));
}

// Values that are no finite number load as they stand, with one line naming the document and the array.
TEST_F(ColladaTest, NumbersThatAreNotFiniteAreLoggedWithTheirArray) {
  const struct {
    const char* values;
    const char* logged;
  } cases[] = {
      {"0 nan 0 100 0 0 0 100 0", "float_array \"tri-pos-array\" holds the value nan at 1."},
      {"0 0 0 100 0 0 0 -inf 0", "float_array \"tri-pos-array\" holds the value inf at 7."},
      {"0 0 0 1e39 0 0 0 100 0", "float_array \"tri-pos-array\" holds the value inf at 3."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    std::string doc = Document("tri.dae");
    const std::string from = "count=\"9\">0 0 0 100 0 0 0 100 0<";
    const size_t at = doc.find(from);
    ASSERT_NE(at, std::string::npos);
    doc.replace(at, from.size(), std::string("count=\"9\">") + c.values + "<");
    const std::string name = "nan" + std::to_string(n++) + ".dae";
    TContainerFilePtr file = Load(name, doc);
    EXPECT_EQ(file->loadState.load(), TAsset::Loaded);
    EXPECT_TRUE(file->GetMesh("tri"));
    EXPECT_EQ(folder_.LogCount("ERROR: Collada File user:" + name + ": " + c.logged), 1u) << folder_.Log();
  }
}

// Index and vcount lists shorter than their counts are padded with zeros, as far as the document's size goes.
TEST_F(ColladaTest, ShortIndexAndVcountListsArePadded) {
  const auto edited = [](const char* name, const std::string& from, const std::string& to) {
    std::string doc = Document(name);
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) doc.replace(at, from.size(), to);
    return doc;
  };
  // Half the indices of two triangles: the second one is three zero triples, that is vertex 0 three times.
  TContainerFilePtr half =
      Load("half.dae", edited("tri.dae", "<p>0 0 0 1 0 1 2 0 2  0 0 0 2 1 2 1 0 1</p>", "<p>0 0 0 1 0 1 2 0 2</p>"));
  ASSERT_EQ(half->loadState.load(), TAsset::Loaded) << folder_.Log();
  auto tri = std::dynamic_pointer_cast<TMeshImpl>(half->GetMesh("tri"));
  ASSERT_TRUE(tri);
  EXPECT_EQ(std::vector<uint16_t>(tri->GetIndices(), tri->GetIndices() + tri->GetIndexCount()),
            (std::vector<uint16_t>{0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(tri->GetVertexCount(), 3);
  tri.reset();
  half.reset();
  // A count of 100 triangles (900 indices) is within what a document of this size could write out.
  TContainerFilePtr hundred = Load("hundred.dae", edited("tri.dae", "material=\"wood\" count=\"2\"",
                                                         "material=\"wood\" count=\"100\""));
  ASSERT_EQ(hundred->loadState.load(), TAsset::Loaded) << folder_.Log();
  tri = std::dynamic_pointer_cast<TMeshImpl>(hundred->GetMesh("tri"));
  ASSERT_TRUE(tri);
  EXPECT_EQ(tri->GetIndexCount(), 300);

  // The last of four skin vertices without its vcount: no influence, the default record.
  TContainerFilePtr skinFile = Load("short-vcount.dae", edited("skin.dae", "<vcount>6 0 1 2</vcount>",
                                                               "<vcount>6 0 1</vcount>"));
  ASSERT_EQ(skinFile->loadState.load(), TAsset::Loaded) << folder_.Log();
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(skinFile->GetMesh("body-skin"));
  ASSERT_TRUE(skin);
  QbProtoBuf::Skin saved;
  skin->SaveToMessage(saved);
  ASSERT_EQ(saved.vertex_skin_data_size(), 4);
  EXPECT_EQ(saved.vertex_skin_data(3).bone_indices(0), 0xFFFFu);
  EXPECT_EQ(saved.vertex_skin_data(3).weights(0), 1.0f);
  EXPECT_EQ(saved.vertex_skin_data(2).bone_indices(0), 1u);
  EXPECT_EQ(folder_.LogCount("ERROR: Collada File"), 0u) << folder_.Log();
}

// Documents made in code for limits no hand-written file should carry.
TEST_F(ColladaTest, TooManyVerticesAndTooDeepNodesFail) {
  const std::string head = "<COLLADA><library_geometries>";
  // 65,537 distinct positions in one line list.
  const int positions = 65538;
  std::string values, indices;
  for (int i = 0; i < positions; ++i) {
    values += std::to_string(i) + " 0 0 ";
    indices += std::to_string(i) + " ";
  }
  std::string big = head + "<geometry id=\"big\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
                    std::to_string(3 * positions) + "\">" + values +
                    "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(positions) +
                    "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
                    "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
                    "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
                    "<lines count=\"" + std::to_string(positions / 2) + "\"><input semantic=\"VERTEX\" source=\"#v\" "
                    "offset=\"0\"/><p>" + indices + "</p></lines></mesh></geometry></library_geometries></COLLADA>";
  TContainerFilePtr file = Load("big.dae", big);
  EXPECT_EQ(file->loadState.load(), TAsset::LoadFailed);
  EXPECT_TRUE(file->GetMeshes().empty());
  EXPECT_EQ(folder_.LogCount("lines has more than 65536 distinct vertices"), 1u) << folder_.Log();

  // Nodes nested 300 deep: the scene fails and makes no model.
  std::string nodes;
  for (int i = 0; i < 300; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
  for (int i = 0; i < 300; ++i) nodes += "</node>";
  std::string deep = Document("tri.dae");
  deep.replace(deep.find("<node id=\"tri-node\">"), 20, nodes + "<node id=\"tri-node\">");
  TContainerFilePtr nested = Load("deep.dae", deep);
  EXPECT_EQ(nested->loadState.load(), TAsset::LoadFailed);
  EXPECT_TRUE(nested->GetMesh("tri"));
  EXPECT_EQ(folder_.LogCount("visual_scene \"scene\" nests its nodes deeper than 256 levels"), 1u) << folder_.Log();

  // 33,000 instances of a two-primitive geometry: more mesh entries than a scene may hold.
  std::string instances;
  for (int i = 0; i < 33000; ++i) instances += "<node><instance_geometry url=\"#strip\"/></node>";
  std::string many = Document("strips.dae");
  many.replace(many.find("</library_geometries>"), 21,
               "</library_geometries><library_visual_scenes><visual_scene id=\"crowd\">" + instances +
                   "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#crowd\"/></scene>");
  TContainerFilePtr crowd = Load("crowd.dae", many);
  EXPECT_EQ(crowd->loadState.load(), TAsset::LoadFailed);
  EXPECT_EQ(crowd->GetMeshes().size(), 2u);
  EXPECT_TRUE(crowd->GetModels().empty());
  EXPECT_EQ(folder_.LogCount("visual_scene \"crowd\" instances more than 65536 meshes"), 1u) << folder_.Log();
}

}  // namespace
}  // namespace QB50::test
