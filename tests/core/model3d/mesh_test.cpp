// Meshes and skinned meshes: factories, refusals, normal generation, skinning and drawing.
#include "core/model3d/mesh.h"

#include <gtest/gtest.h>

#include "core/model3d/skeleton.h"
#include "tests/core/render/render_fixture.h"

namespace QB50::test {
namespace {

// Builds small meshes and skins as messages, sends them through the factories and checks what is
// refused, what is logged and where the vertices end up. Triangle, Skin and Rig are the shared
// parts: the skin binds each vertex to joint "a" with an identity bind, so a translation of that
// bone moves vertex 1 from (1, 0, 0) by exactly that amount. Bone matrices made by Translation
// keep the offset in the w of rows 0 to 2. Skinning needs up-to-date world matrices, so a test
// that changes a pose updates them before it applies the skeleton again.
TMat4 Translation(float x, float y, float z) { return TMat4(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1); }

// With nz at 0 the message gets no normal at all, which is different from writing one that is
// zero.
void AddVertex(QbProtoBuf::Mesh& mesh, float x, float y, float z, float nz = 0) {
  QbProtoBuf::Vertex* v = mesh.add_vertices();
  v->mutable_position()->set_x(x);
  v->mutable_position()->set_y(y);
  v->mutable_position()->set_z(z);
  if (nz != 0) v->mutable_normal()->set_z(nz);
}

// A triangle mesh "tri" of three vertices with given normals.
QbProtoBuf::Mesh Triangle() {
  QbProtoBuf::Mesh mesh;
  mesh.set_name("tri");
  AddVertex(mesh, 0, 0, 0, -1);
  AddVertex(mesh, 1, 0, 0, -1);
  AddVertex(mesh, 0, 1, 0, -1);
  for (int i : {0, 1, 2}) mesh.add_indices(uint32_t(i));
  return mesh;
}

// A skin over Triangle() bound to the joints "a" and "b" (identity inverse binds), every vertex on joint a.
QbProtoBuf::Skin Skin() {
  QbProtoBuf::Skin skin;
  skin.set_name("skin");
  *skin.mutable_mesh() = Triangle();
  for (int v = 0; v < 3; ++v) {
    auto* data = skin.add_vertex_skin_data();
    data->add_bone_indices(0);
    // One influence of weight 1 per vertex: the result is the bone's movement alone, with no
    // blending to work out.
    data->add_weights(1);
  }
  for (const char* joint : {"a", "b"}) {
    skin.add_joint_names(joint);
    TMat4 identity;
    auto* m = skin.add_inverse_bind_matrices();
    for (int r = 0; r < 4; ++r) {
      // The message has four named row fields and no repeated one, so the row is picked by hand.
      auto* row = r == 0 ? m->mutable_row0() : r == 1 ? m->mutable_row1() : r == 2 ? m->mutable_row2() : m->mutable_row3();
      row->set_x(identity[r].x), row->set_y(identity[r].y), row->set_z(identity[r].z), row->set_w(identity[r].w);
    }
  }
  return skin;
}

TSkeletonPtr Rig(const char* name, const TMat4& a, const TMat4& b, const char* second = "b") {
  // The first bone is the root (parent -1) and the second its child (parent 0), so the second
  // one's world includes a's matrix. Joint names are what a skin looks up; "na" and "nb" are node
  // names. Passing another name for second makes a skeleton that lacks joint "b".
  return std::make_shared<TSkeleton>(str(name), std::vector<TBone>{TBone("a", "na", -1, a), TBone(second, "nb", 0, b)});
}

using MeshTest = RenderTest;

TEST_F(MeshTest, FactoryRefusesWhatItCannotDraw) {
  QbProtoBuf::Mesh unknown = Triangle();
  unknown.set_vertex_type(QbProtoBuf::VERTEX_TYPE_3);
  EXPECT_FALSE(TMeshImpl::Create("models/m", unknown));
  EXPECT_EQ(LogCount("TMeshImpl : Attempt to create a mesh with unknown vertex type 3"), 1u);
  QbProtoBuf::Mesh empty;
  empty.set_name("empty");
  empty.set_vertex_type(QbProtoBuf::VERTEX_TYPE_3);
  EXPECT_FALSE(TMeshImpl::Create("models/m", empty));
  // Still 1, from the mesh before: a mesh with no vertices is refused without a word about its
  // type, although that type is unknown as well.
  EXPECT_EQ(LogCount("unknown vertex type"), 1u);

  // Indices are checked as stored: cut to 16 bits, 65538 would pass as vertex 2 and 2,000,000,000 as 37888.
  struct Case {
    uint32_t index;
    // The vertex count decides which rule applies. For 70000 the mesh is filled up to 70001
    // vertices, so the index does exist and only the 16-bit reach of a draw can refuse it.
    int vertices;
    const char* log;
  } cases[] = {
      {65538, 3, "mesh \"tri\" uses the vertex 65538 of 3; it is left out"},
      {2000000000, 3, "mesh \"tri\" uses the vertex 2000000000 of 3; it is left out"},
      {70000, 70001, "mesh \"tri\" uses the vertex 70000, past the 65536 a draw can reach; it is left out"},
  };
  for (const Case& c : cases) {
    QbProtoBuf::Mesh big = Triangle();
    // Two more indices follow the tested one, so the list stays whole triangles and the index
    // value is the only thing wrong.
    big.add_indices(c.index);
    big.add_indices(0);
    big.add_indices(1);
    while (big.vertices_size() < c.vertices) AddVertex(big, 0, 0, 0, 1);
    EXPECT_FALSE(TMeshImpl::Create("models/m", big)) << c.index;
    EXPECT_EQ(LogCount(std::string("ERROR: Model file models/m: ") + c.log), 1u) << c.index;
  }
  QbProtoBuf::Mesh last = Triangle();
  // The highest index that passes: 65535, with 65536 vertices to make it valid. It must come out
  // of the mesh uncut.
  last.add_indices(65535);
  while (last.vertices_size() < 65536) AddVertex(last, 0, 0, 0, 1);
  TMeshPtr mesh = TMeshImpl::Create("models/m", last);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->GetIndices()[3], 65535);
  EXPECT_STREQ(mesh->GetClassName(), "TMesh");
}

TEST_F(MeshTest, MissingNormalsAreTheSumOfTheTrianglesThatUseThem) {
  // A strip 0, 1, 2, 3: triangles (0, 1, 2) and (1, 2, 3), no winding flip; vertex 3's normal is given.
  auto* v = new TNormalVertex[4];
  v[0].position = TVec3(0, 0, 0), v[1].position = TVec3(1, 0, 0), v[2].position = TVec3(0, 1, 0);
  v[3].position = TVec3(1, 1, 1), v[3].normal = TVec3(0, 1, 0);
  TMeshImpl strip("strip", v, 4, {0, 1, 2, 3}, 5);
  // With these positions first is (0, 0, 1) and second is (1, 1, -1), so the shared vertices 1 and
  // 2 get (1, 1, 0) scaled to length 1. Were the second triangle of the strip flipped, its part
  // would change sign and the sum would be (-1, -1, 2). The products are added before scaling, so
  // a larger triangle counts for more.
  const TVec3 first = Cross(v[1].position - v[0].position, v[2].position - v[0].position);
  const TVec3 second = Cross(v[2].position - v[1].position, v[3].position - v[1].position);
  auto expect = [](TVec3 got, TVec3 want) {
    // Only the expected value is scaled here; the mesh must already return unit normals.
    want.Normalize();
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
  };
  const TNormalVertex* out = strip.GetNormalVertices();
  expect(out[0].normal, first);
  expect(out[1].normal, first + second);
  expect(out[2].normal, first + second);
  // A given normal is kept as it is, even though triangle (1, 2, 3) uses this vertex too.
  EXPECT_EQ(out[3].normal, TVec3(0, 1, 0));
  // Lines keep zero normals.
  auto* line = new TNormalVertex[2];
  line[1].position = TVec3(1, 0, 0);
  TMeshImpl lines("lines", line, 2, {0, 1}, 2);
  EXPECT_EQ(lines.GetNormalVertices()[0].normal, TVec3(0, 0, 0));
}

TEST_F(MeshTest, SkinsBreakingTheirRulesAreRefused) {
  struct Case {
    const char* name;
    // Each change breaks one rule and keeps the others. The case with fewer weights, for example,
    // adds bone 1, which exists, so the range check cannot be what refuses it.
    void (*change)(QbProtoBuf::Skin&);
    const char* log;
  } cases[] = {
      {"no base mesh", [](QbProtoBuf::Skin& s) { s.mutable_mesh()->clear_vertices(); }, "has no mesh to deform"},
      {"too few influences", [](QbProtoBuf::Skin& s) { s.mutable_vertex_skin_data()->RemoveLast(); },
       "has 2 influences for 3 vertices"},
      {"slot outside the bones", [](QbProtoBuf::Skin& s) { s.mutable_vertex_skin_data(1)->set_bone_indices(0, 2); },
       "gives vertex 1 the bone 2 of 2"},
      // Its low 16 bits would name bone 0.
      {"slot past 16 bits", [](QbProtoBuf::Skin& s) { s.mutable_vertex_skin_data(1)->set_bone_indices(0, 65536); },
       "gives vertex 1 the bone 65536 of 2"},
      {"huge slot", [](QbProtoBuf::Skin& s) { s.mutable_vertex_skin_data(2)->set_bone_indices(0, 2000000001); },
       "gives vertex 2 the bone 2000000001 of 2"},
      {"fewer weights than bones", [](QbProtoBuf::Skin& s) { s.mutable_vertex_skin_data(2)->add_bone_indices(1); },
       "gives vertex 2 fewer weights than bones"},
      {"fewer joint names", [](QbProtoBuf::Skin& s) { s.mutable_joint_names()->RemoveLast(); },
       "has 1 joint names for 2 bones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new skin per case, so that changes do not pile up.
    QbProtoBuf::Skin skin = Skin();
    c.change(skin);
    EXPECT_FALSE(TSkinMesh::Create("models/m", skin));
    EXPECT_EQ(LogCount(std::string("skin \"skin\" ") + c.log), 1u);
  }
  // The unchanged skin passes, which shows that the refusals above come from the changes and not
  // from the base data.
  TMeshPtr skin = TSkinMesh::Create("models/m", Skin());
  ASSERT_TRUE(skin);
  EXPECT_STREQ(skin->GetClassName(), "TSkinMesh");
}

TEST_F(MeshTest, InfluencesUseTheirSlotsUpToTheFirstZeroWeightAndKeepTheHeaviestFour) {
  struct Case {
    std::vector<uint32_t> bones;
    std::vector<float> weights;
    // 0xFFFF marks an unused slot, with weight 0. In the first case the slot with weight 0 in the
    // middle is kept in its place and not closed up. In the second only the low 16 bits of 0x10005
    // remain, which is why the factory has to check ranges on the message and not on this result.
    uint16_t slots[4];
    float expected[4];
  } cases[] = {
      {{0, 1, 0}, {0.5f, 0, 0.5f}, {0, 1, 0, 0xFFFF}, {0.5f, 0, 0.5f, 0}},
      {{0x10005}, {1}, {5, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 0, 0, 0}},
      {{1, 2, 3, 4, 5}, {0.1f, 0.3f, 0.05f, 0.2f, 0.35f}, {1, 2, 4, 5}, {0.1f, 0.3f, 0.2f, 0.35f}},
  };
  for (const Case& c : cases) {
    QbProtoBuf::Skin_VertexSkinData data;
    for (uint32_t b : c.bones) data.add_bone_indices(b);
    for (float w : c.weights) data.add_weights(w);
    TVertexInfluence f;
    InfluenceFromMessage(data, f);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(f.boneSlots[k], c.slots[k]) << k;
      // An exact comparison: weights are copied, not rescaled. In the third case bone 3 with 0.05
      // is dropped, the other four keep their order, and their sum stays at 0.95.
      EXPECT_EQ(f.weights[k], c.expected[k]) << k;
    }
  }
  QbProtoBuf::Skin_VertexSkinData out;
  InfluenceToMessage(TVertexInfluence(), out);
  ASSERT_EQ(out.bone_indices_size(), 1);
  // An influence that was never filled is written as a single bone, 0xFFFF with weight 1, and not
  // as an empty list.
  EXPECT_EQ(out.bone_indices(0), 0xFFFFu);
  EXPECT_EQ(out.weights(0), 1);

  // Weights (0.5, 0, 0.5, 0): only the first slot counts, so a vertex ends at half its skinned position.
  QbProtoBuf::Skin message = Skin();
  auto* half = message.mutable_vertex_skin_data(1);
  half->clear_bone_indices(), half->clear_weights();
  for (float w : {0.5f, 0.0f, 0.5f, 0.0f}) half->add_bone_indices(1), half->add_weights(w);
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(TSkinMesh::Create("models/m", message));
  ASSERT_TRUE(skin);
  skin->ApplySkeleton(Rig("rig", Translation(1, 2, 3), Translation(2, 0, 0)));
  // Bone b's world is a's then b's: a translation by (3, 2, 3); vertex 1 sits at (1, 0, 0).
  const TNormalVertex& moved = skin->GetNormalVertices()[1];
  // Fully skinned, (1, 0, 0) moves by (3, 2, 3) to (4, 2, 3). Only the 0.5 before the first zero
  // counts, so half of that remains. Counting the third slot as well would give (4, 2, 3).
  EXPECT_EQ(moved.position, TVec3(2, 1, 1.5f));
}

TEST_F(MeshTest, SkinningMovesVerticesWithTheirBonesAndDrawsTheCopy) {
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(TSkinMesh::Create("models/m", Skin()));
  ASSERT_TRUE(skin);
  ASSERT_TRUE(renderer_->BeginDraw());
  ASSERT_TRUE(renderer_->Begin3d());
  renderer_->SetEffect(renderer_->GetDefault2dEffect());
  // Before any skinning the base mesh draws.
  device_->ClearCalls();
  skin->Draw();
  renderer_->End3d();
  auto draws = device_->CallsNamed("DrawIndexedPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const TNormalVertex*>(draws[0].data.data())[1].position, TVec3(1, 0, 0));

  TSkeletonPtr rig = Rig("rig", Translation(1, 2, 3), TMat4());
  ASSERT_TRUE(renderer_->Begin3d());
  renderer_->SetEffect(renderer_->GetDefault2dEffect());
  device_->ClearCalls();
  // Skins the mesh with the rig before drawing it: vertex 1 goes from (1, 0, 0) to (2, 2, 3). The
  // normal stays, since a translation does not turn it.
  rig->DrawMesh(skin, str());
  renderer_->End3d();
  draws = device_->CallsNamed("DrawIndexedPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  const TNormalVertex* drawn = reinterpret_cast<const TNormalVertex*>(draws[0].data.data());
  EXPECT_EQ(drawn[1].position, TVec3(2, 2, 3));
  EXPECT_EQ(drawn[1].normal, TVec3(0, 0, -1));
  EXPECT_EQ(skin->GetVertexCount(), 3);
  // The moved vertices live in a copy owned by the skin; the base mesh keeps the originals, from
  // which later poses start.
  EXPECT_NE(skin->GetNormalVertices(), skin->GetBaseMesh()->GetNormalVertices());
  EXPECT_EQ(skin->GetNormalVertices()[1].position, TVec3(2, 2, 3));
  // The movement is in the vertices, so the world matrix must not hold the bone's translation
  // after the draw; otherwise it would be applied twice.
  EXPECT_EQ(renderer_->WorldMatrix()[3].x, 0);

  // A skeleton without joint "b" leaves the skin undeformed, logged once.
  TSkeletonPtr other = Rig("other", Translation(5, 5, 5), TMat4(), "c");
  // Two draws, so that the count below can show the message is not repeated for each frame.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(renderer_->Begin3d());
    renderer_->SetEffect(renderer_->GetDefault2dEffect());
    device_->ClearCalls();
    other->DrawMesh(skin, str());
    renderer_->End3d();
    draws = device_->CallsNamed("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    // The base position is back. The (2, 2, 3) from the earlier rig must not remain when a
    // skeleton does not fit.
    EXPECT_EQ(reinterpret_cast<const TNormalVertex*>(draws[0].data.data())[1].position, TVec3(1, 0, 0));
  }
  EXPECT_EQ(LogCount("the skeleton \"other\" has no joint \"b\""), 1u);
  renderer_->EndDraw(0);
}

// A skin drawn twice in one pose (a toon pass and then its ink) is skinned once; the same skeleton posed anew, or
// drawn again after a skeleton that left it undeformed, moves it as it should.
TEST_F(MeshTest, SkinningFollowsEachNewPoseOfTheSameSkeleton) {
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(TSkinMesh::Create("models/m", Skin()));
  ASSERT_TRUE(skin);
  TSkeletonPtr rig = Rig("rig", Translation(1, 2, 3), TMat4());
  for (int i = 0; i < 2; ++i) {
    skin->ApplySkeleton(rig);
    // The same in both rounds: skinning starts from the base mesh. If it started from its own last
    // result, the second round would give (3, 4, 6).
    EXPECT_EQ(skin->GetNormalVertices()[1].position, TVec3(2, 2, 3));
  }
  TBone* a = rig->FindBoneByNode("na");
  ASSERT_TRUE(a);
  // No rotation, a move by (0, 5, 0) and scale 1. The pose replaces the bone's own matrix and does
  // not add to it, so vertex 1 ends at (1, 5, 0) with nothing left of (1, 2, 3).
  a->SetPose(TVec4(0, 0, 0, 1), TVec3(0, 5, 0), TVec3(1, 1, 1));
  // SetPose alone does not reach the skin; the skeleton's world matrices have to be rebuilt first.
  rig->UpdateWorldTransforms();
  skin->ApplySkeleton(rig);
  EXPECT_EQ(skin->GetNormalVertices()[1].position, TVec3(1, 5, 0));
  skin->ApplySkeleton(Rig("other", Translation(5, 5, 5), TMat4(), "c"));
  // The rig's pose has not changed since it was last applied, but the skin was reset in between.
  // Skipping the work because the pose is already known would leave vertex 1 at (1, 0, 0).
  skin->ApplySkeleton(rig);
  EXPECT_EQ(skin->GetNormalVertices()[1].position, TVec3(1, 5, 0));
  a->SetPose(TVec4(0, 0, 0, 1), TVec3(0, 0, 0), TVec3(1, 1, 1));
  rig->UpdateWorldTransforms();
  skin->ApplySkeleton(rig);
  // A pose with no movement is still a new pose: the vertex returns to its base position and does
  // not stay at (1, 5, 0).
  EXPECT_EQ(skin->GetNormalVertices()[1].position, TVec3(1, 0, 0));
}

}  // namespace
}  // namespace QB50::test
