// The rotation animators: interpolated keys reaching a space-mesh sheet's bend and a notebook-like page's xz
// turn, "hor" applied at start and never written, targets of other kinds left alone, too few keys, and records.
#include "game/mesh/rotate_animators.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>

#include "game/mesh/pseudo3d.h"
#include "game/mesh/space_mesh.h"
#include "game/scene/save_buffer.h"
#include "tests/game/mesh/mesh_fixture.h"

namespace QB50::test {
namespace {

// A page class of the kind the xz animator is told to turn.
class TTurnablePage : public TPseudo3DImage {
 public:
  // The class needs an id of its own. If StaticClassId() resolved to the base, plain pseudo-3D
  // images would count as turnable and the test with other kinds of target would lose its meaning.
  VEXO_CLASS(TTurnablePage, TPseudo3DImage)
};

class RotateAnimatorsTest : public MeshSceneTest {
 public:
  void SetUp() override {
    MeshSceneTest::SetUp();
    // The xz animator compares its target with the class registered here, so this has to happen
    // before an animator starts.
    SetXzTurnableClass(TTurnablePage::StaticClassId());
  }

  // Builds an animator the way a scene file would: the type attribute picks the class, then
  // LoadXml reads the rest. The text must parse and its root must carry a type. The document dies
  // on return, so the animator may not keep pointers into it. An unknown type gives null.
  static std::unique_ptr<TAnimator> Make(const std::string& xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    std::unique_ptr<TAnimator> animator(TAnimFactory::Instance().Create(doc.RootElement()->Attribute("type")));
    if (animator) animator->LoadXml(doc.RootElement());
    return animator;
  }
};

TEST_F(RotateAnimatorsTest, TheBendFollowsTheKeysAndEndsExactlyOnTheLast) {
  TSpaceMeshImageObject sheet;
  auto a = Make(R"(<animator type="TRotateSpaceMeshAnimator" delay="1000" key="0,3.1415927"/>)");
  ASSERT_NE(a, nullptr);
  a->Start(&sheet);
  EXPECT_EQ(sheet.Mesh().Angle(), 0.0f);
  // The delay is the length of one interval between keys, so 500 of 1000 is halfway: 3.1415927 /
  // 2.
  a->Tick(500);
  EXPECT_FLOAT_EQ(sheet.Mesh().Angle(), 1.5707964f);
  EXPECT_TRUE(sheet.Mesh().XRotate());
  a->Tick(500);
  // The comparison is exact on purpose: at the end the angle must be the last key itself, without
  // a rounding error from interpolation.
  EXPECT_EQ(sheet.Mesh().Angle(), 3.1415927f);
  EXPECT_TRUE(a->IsDone());
}

TEST_F(RotateAnimatorsTest, TheSecondIntervalInterpolatesFromItsOwnKey) {
  TSpaceMeshImageObject sheet;
  auto a = Make(R"(<animator type="TRotateSpaceMeshAnimator" delay="100" key="0,1,2"/>)");
  a->Start(&sheet);
  // One tick crosses a key: 100 finishes the first interval and the remaining 50 carries into the
  // second, giving 1 + 0.5 x (2 - 1) = 1.5.
  a->Tick(150);
  EXPECT_FLOAT_EQ(sheet.Mesh().Angle(), 1.5f);
}

TEST_F(RotateAnimatorsTest, HorZeroBendsAlongTheRowsFromStartAndIsNotWrittenBack) {
  TSpaceMeshImageObject sheet;
  auto a = Make(R"(<animator type="TRotateSpaceMeshAnimator" delay="100" key="0.25,1" hor="0"/>)");
  a->Start(&sheet);
  EXPECT_FALSE(sheet.Mesh().XRotate());
  // The first key is not zero, so this shows that Start applies it before any tick.
  EXPECT_EQ(sheet.Mesh().Angle(), 0.25f);
  TiXmlElement out("animator");
  a->SaveXml(&out);
  EXPECT_EQ(out.Attribute("hor"), nullptr);
  EXPECT_STREQ(out.Attribute("key"), "0.250000,1.000000");
  out.SetAttribute("type", "TRotateSpaceMeshAnimator");
  std::unique_ptr<TAnimator> again(TAnimFactory::Instance().Create("TRotateSpaceMeshAnimator"));
  again->LoadXml(&out);
  // Since hor is missing from the written element, the reloaded animator falls back to the
  // default, true, although the first one had it off.
  EXPECT_TRUE(static_cast<TRotateSpaceMeshAnimator*>(again.get())->Horizontal());
}

TEST_F(RotateAnimatorsTest, ThePageTurnsWithItsLinkedDescendants) {
  TTurnablePage page;
  auto* face = new TPseudo3DImage;
  // The parent pointer and the child list are separate, and both have to be set. The rotation link
  // is looked up through the ancestors.
  face->SetParent(&page);
  page.Children().PushBack(face);
  auto a = Make(R"(<animator type="TRotateXZAnimator" delay="100" key="0,3.1415927"/>)");
  a->Start(&page);
  // The rotation is held as cosine and sine, so angle 0 reads (1, 0) and the halfway angle, a
  // quarter turn, reads (0, 1).
  EXPECT_EQ(page.Pseudo3D().XzRotation().x, 1.0f);
  a->Tick(50);
  EXPECT_NEAR(page.Pseudo3D().XzRotation().x, 0.0f, 1e-6);
  EXPECT_NEAR(page.Pseudo3D().XzRotation().y, 1.0f, 1e-6);
  // The child refers to the page's own rotation block, so it follows the turn although the
  // animator writes to the page alone.
  EXPECT_EQ(face->Pseudo3D().RotationLink(*face), page.Pseudo3D().RotationBlock());
}

// Both targets resemble the right kind: one is pseudo-3D and the other has a space mesh, yet
// neither is the class its animator looks for. The keys start at 1, so a stray write would show,
// for instance as cos 1 = 0.54 in place of 1.
TEST_F(RotateAnimatorsTest, TargetsOfOtherKindsAreLeftAloneAndTheAnimatorStillEnds) {
  struct Case {
    const char* xml;
    TSceneObject* target;
  };
  TPseudo3DImage plainPage;  // pseudo-3D, but not of the turnable class
  TSpaceMeshTextObject text;
  for (const Case& c : {Case{R"(<animator type="TRotateXZAnimator" delay="100" key="1,2"/>)", &plainPage},
                        Case{R"(<animator type="TRotateSpaceMeshAnimator" delay="100" key="1,2"/>)", &text}}) {
    SCOPED_TRACE(c.xml);
    auto a = Make(c.xml);
    a->Start(c.target);
    // Time still runs without a usable target: 150 passes the single interval of 100, so whatever
    // waits for the animator can go on.
    a->Tick(150);
    EXPECT_TRUE(a->IsDone());
  }
  EXPECT_EQ(plainPage.Pseudo3D().XzRotation().x, 1.0f);
  EXPECT_EQ(text.Mesh().Angle(), 0.0f);
}

TEST_F(RotateAnimatorsTest, FewerThanTwoKeysApplyNothingAndEndAtTheFirstTick) {
  // Reading stops at the empty field: one key is left.
  for (const char* keys : {"", "0.5,,2"}) {
    SCOPED_TRACE(keys);
    TSpaceMeshImageObject sheet;
    auto a = Make(std::string("<animator type=\"TRotateSpaceMeshAnimator\" delay=\"100\" key=\"") + keys + "\"/>");
    EXPECT_FALSE(a->IsComplete());
    a->Start(&sheet);
    // A tick of 15 is far short of the delay of 100, so being done here means that no interval was
    // waited for. The angle also stays at 0 rather than at the lone key 0.5.
    a->Tick(15);
    EXPECT_TRUE(a->IsDone());
    EXPECT_EQ(sheet.Mesh().Angle(), 0.0f);
  }
}

TEST_F(RotateAnimatorsTest, RecordsRoundTripAndAShortOneFails) {
  // The first animator sets loop and hor away from the plain form and has three keys, while the
  // second has two, so records of different lengths are covered.
  for (const char* xml : {R"(<animator type="TRotateSpaceMeshAnimator" delay="40" loop="1" key="0,1,2" hor="0"/>)",
                          R"(<animator type="TRotateXZAnimator" delay="40" key="3,1"/>)"}) {
    SCOPED_TRACE(xml);
    auto a = Make(xml);
    TSaveBuffer saved;
    a->SaveState(saved);
    std::unique_ptr<TAnimator> copy(TAnimFactory::Instance().Create(a->TypeName()));
    TSaveBuffer in;
    ASSERT_TRUE(in.Assign(saved.Data(), saved.Size()));
    ASSERT_TRUE(copy->LoadState(in));
    TSaveBuffer again;
    copy->SaveState(again);
    EXPECT_EQ(Bytes(again), Bytes(saved));
    // The clone is taken from the loaded copy, so equal bytes show that cloning carries over
    // everything the record holds.
    std::unique_ptr<TAnimator> clone(copy->Clone());
    TSaveBuffer cloned;
    clone->SaveState(cloned);
    EXPECT_EQ(Bytes(cloned), Bytes(saved));
    std::unique_ptr<TAnimator> cut(TAnimFactory::Instance().Create(a->TypeName()));
    TSaveBuffer shortBuffer;
    // One byte is the smallest possible cut, so even the end of the record is checked for being
    // complete.
    ASSERT_TRUE(shortBuffer.Assign(saved.Data(), saved.Size() - 1));
    EXPECT_FALSE(cut->LoadState(shortBuffer));
  }
}

}  // namespace
}  // namespace QB50::test
