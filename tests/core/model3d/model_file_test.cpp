// The model-file schema: what a file holds after parsing, which damage fails the whole file and which is
// skipped, and the effect classes the stored effect chains select.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/effect.h"
#include "model3d_fixture.h"

namespace QB50::test {
namespace {

using ModelFile = LoggedTest;

TEST_F(ModelFile, CompleteFixtureReadsEveryItem) {
  QbProtoBuf::Q3dFile file = Fixture("complete");
  ASSERT_EQ(file.skeletal_animations_size(), 1);
  EXPECT_EQ(file.skeletal_animations(0).name(), "walk");
  EXPECT_EQ(file.skeletal_animations(0).channels_size(), 3);
  ASSERT_EQ(file.cameras_size(), 1);
  EXPECT_EQ(file.cameras(0).transform().row3().z(), 7);
  ASSERT_EQ(file.meshes_size(), 1);
  const QbProtoBuf::Mesh& box = file.meshes(0);
  EXPECT_EQ(box.vertex_type(), QbProtoBuf::VERTEX_COLOR);
  EXPECT_EQ(box.primitive_type(), QbProtoBuf::Mesh::TRIANGLE_STRIP);
  EXPECT_EQ(std::vector<uint32_t>(box.indices().begin(), box.indices().end()), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(box.vertices(0).color().argb(), 0x80FF0000u);
  EXPECT_FALSE(box.vertices(2).has_color());
  ASSERT_EQ(file.skins_size(), 1);
  EXPECT_EQ(file.skins(0).vertex_skin_data(1).weights(1), 0.75f);
  EXPECT_EQ(file.skins(0).joint_names(1), "j_knee");
  ASSERT_EQ(file.models_size(), 2);
  EXPECT_TRUE(file.models(0).has_skeleton());
  EXPECT_FALSE(file.models(1).has_skeleton());
  const QbProtoBuf::Skeleton& rig = file.models(0).skeleton();
  EXPECT_EQ(rig.bones(0).parent_index(), -1);
  EXPECT_FALSE(rig.bones(1).has_parent_index());
  EXPECT_EQ(rig.bones(1).parent_index(), 0);
  EXPECT_TRUE(file.models(0).meshes(0).flag());
  EXPECT_EQ(LogLines(), 0);
}

TEST_F(ModelFile, MissingRequiredFieldsFailTheWholeFileAndANamelessModelLoads) {
  for (const char* name : {"camera_without_name", "vec3_without_z", "quat_without_xyzw"}) {
    SCOPED_TRACE(name);
    QbProtoBuf::Q3dFile file;
    EXPECT_FALSE(ParseBytes(FixtureBytes(name), file, name));
    EXPECT_NE(Log().find(std::string("ERROR: Model file ") + name + " cannot be read: a required field is missing"),
              std::string::npos);
  }
  EXPECT_EQ(LogLines(), 3);
  QbProtoBuf::Q3dFile file = Fixture("nameless_model");
  ASSERT_EQ(file.models_size(), 1);
  EXPECT_FALSE(file.models(0).has_name());
}

TEST_F(ModelFile, NestingDeeperThan64LevelsFails) {
  // Model (level 1), its mesh entry (2) and the entry's effect (3), then one level per further link.
  auto file = [](int levels) {
    QbProtoBuf::Q3dFile f;
    QbProtoBuf::Model_MeshData* entry = f.add_models()->add_meshes();
    entry->set_mesh_name("box");
    QbProtoBuf::Effect* link = entry->mutable_effect();
    for (int level = 3; level < levels; ++level) link = link->mutable_next();
    return f.SerializeAsString();
  };
  QbProtoBuf::Q3dFile parsed;
  EXPECT_TRUE(ParseBytes(file(64), parsed));
  EXPECT_FALSE(ParseBytes(file(65), parsed, "deep.q3d"));
  EXPECT_NE(Log().find("ERROR: Model file deep.q3d cannot be read: malformed data, or messages nested deeper than "
                       "64 levels"),
            std::string::npos);
}

TEST_F(ModelFile, UnknownFieldsAndValuesAreSkipped) {
  // Field 20 on the file and on a camera, field 4 on a bone: skipped.
  const std::string camera = BytesField(1, "main") + VarintField(20, 5);
  const std::string bone = BytesField(1, "j") + BytesField(2, "n") + VarintField(4, 7) + VarintField(3, 1);
  const std::string skeleton = BytesField(1, "rig") + BytesField(2, bone);
  const std::string model = BytesField(3, skeleton);
  // A mesh whose vertex type is 7: out of range, dropped, so it reads as the default 1.
  const std::string mesh = BytesField(1, "box") + VarintField(3, 7);
  // An effect whose cull mode is 9: dropped, so the effect does not cull.
  const std::string entry = BytesField(1, "box") + BytesField(3, BytesField(1, VarintField(5, 9)));
  const std::string bytes = VarintField(20, 1) + BytesField(2, camera) + BytesField(3, mesh) +
                            BytesField(5, model) + BytesField(5, BytesField(2, entry));
  QbProtoBuf::Q3dFile file;
  ASSERT_TRUE(ParseBytes(bytes, file));
  EXPECT_EQ(file.cameras(0).name(), "main");
  EXPECT_EQ(file.models(0).skeleton().bones(0).parent_index(), 1);
  EXPECT_FALSE(file.meshes(0).has_vertex_type());
  EXPECT_EQ(file.meshes(0).vertex_type(), QbProtoBuf::VERTEX_NORMAL);
  TEffectPtr effect = TEffect::CreateFromMessage("models/box", file.models(1).meshes(0).effect());
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->GetCullMode(), -1);
  EXPECT_EQ(LogLines(), 0);
}

TEST_F(ModelFile, AppendedBytesAreFurtherFieldsOfTheFile) {
  const std::string good = FixtureBytes("complete");
  QbProtoBuf::Q3dFile file;
  EXPECT_TRUE(ParseBytes(good + VarintField(20, 300) + BytesField(21, "xyz"), file));
  EXPECT_EQ(file.models_size(), 2);
  struct Case {
    const char* what;
    std::string tail;
  };
  const Case bad[] = {
      {"a length past the end", BytesField(21, "xyz").substr(0, 3)},
      {"a cut varint", std::string("\xA0\x01\x80", 3)},
      {"wire type 7", std::string("\x07", 1)},
      {"a zero tag", std::string("\x00\x08\x01", 3)},
      {"an end-group tag", std::string("\x0C", 1)},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseBytes(good + c.tail, file));
  }
  EXPECT_EQ(LogLines(), int(std::size(bad)));
}

TEST_F(ModelFile, ZeroBytesAreAnEmptyFile) {
  QbProtoBuf::Q3dFile file;
  file.add_cameras()->set_name("left over");
  ASSERT_TRUE(ParseModelFile("empty.q3d", nullptr, 0, &file));
  EXPECT_EQ(file.cameras_size(), 0);
  EXPECT_EQ(file.ByteSizeLong(), 0u);
}

// This runtime, unlike the one the format was first written with, also reads a packed field's elements
// written one tag each, so such a mesh keeps its indices.
TEST_F(ModelFile, UnpackedIndicesAreReadToo) {
  const std::string mesh = BytesField(1, "box") + VarintField(4, 5) + VarintField(4, 6);
  QbProtoBuf::Q3dFile file;
  ASSERT_TRUE(ParseBytes(BytesField(3, mesh), file));
  EXPECT_EQ(std::vector<uint32_t>(file.meshes(0).indices().begin(), file.meshes(0).indices().end()),
            (std::vector<uint32_t>{5, 6}));
}

// The effect factory builds the 3D classes through the maker the 3D layer installs; this one records what
// it is asked for.
std::vector<TEffectKind> g_asked;
TEffectPtr RecordingMaker(TEffectKind kind) {
  g_asked.push_back(kind);
  return std::make_shared<TEffect>();
}

TEST_F(ModelFile, EffectChainsSelectTheirClasses) {
  QbProtoBuf::Q3dFile file = Fixture("effects");
  const auto& entries = file.models(0).meshes();
  ASSERT_EQ(entries.size(), 5);
  g_asked.clear();
  SetEffectMaker(&RecordingMaker);

  // Toon shading with inking asks for an inking effect.
  EXPECT_TRUE(TEffect::CreateFromMessage("models/fx", entries[0].effect()));
  EXPECT_EQ(g_asked, (std::vector<TEffectKind>{TEffectKind::Inking}));

  TEffectPtr plain = TEffect::CreateFromMessage("models/fx", entries[1].effect());
  ASSERT_TRUE(plain);
  EXPECT_STREQ(plain->GetClassName(), "TEffect");
  EXPECT_EQ(plain->GetBlendMode(), 2);
  EXPECT_EQ(plain->GetCullMode(), -1);
  EXPECT_FALSE(plain->GetDepthTest());
  EXPECT_FALSE(plain->GetDepthWrite());
  EXPECT_FALSE(plain->GetBlendAlpha());
  EXPECT_FALSE(plain->GetNextEffect());

  auto only2d = std::dynamic_pointer_cast<T2dEffect>(TEffect::CreateFromMessage("models/fx", entries[2].effect()));
  ASSERT_TRUE(only2d);
  EXPECT_EQ(only2d->GetFilter(), -1);
  EXPECT_EQ(only2d->GetAddressU(), -1);
  EXPECT_EQ(only2d->GetAddressV(), -1);
  EXPECT_FALSE(only2d->GetTexture());

  std::vector<TEffectPtr> links;
  for (TEffectPtr e = TEffect::CreateFromMessage("models/fx", entries[3].effect()); e; e = e->GetNextEffect())
    links.push_back(e);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_TRUE(links[0]->GetDepthTest());
  EXPECT_EQ(links[1]->GetCullMode(), 2);
  EXPECT_EQ(links[2]->GetBlendMode(), 1);
  for (const TEffectPtr& e : links) EXPECT_STREQ(e->GetClassName(), "TEffect");

  EXPECT_TRUE(entries[4].has_effect());
  EXPECT_FALSE(TEffect::CreateFromMessage("models/fx", entries[4].effect()));
  EXPECT_EQ(g_asked.size(), 1u);
  SetEffectMaker(nullptr);
}

}  // namespace
}  // namespace QB50::test
