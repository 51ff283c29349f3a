// Render effects: defaults and the changed flag, what they hand to the back end, and the stored
// effect messages.
#include "core/render/effect.h"

#include <gtest/gtest.h>

#include <string>

#include "render_fixture.h"

namespace QB50::test {
namespace {

// Exercises effects without a graphics device: setters against the change flag, defaults and
// cloning, a trip through the protobuf message, and the states that Apply requests. An effect
// leaves through SaveToMessage and returns through ParseMessage and TEffect::CreateFromMessage,
// which picks the class from the parts present. The effect maker and the renderer platform are
// process-wide, so a test that replaces one resets it before it ends.
TEST(Effect, SettersMarkChangesOnlyWhenTheValueChanges) {
  auto e = std::make_shared<TBasicEffect>();
  EXPECT_FALSE(e->TakeChanged());
  // Blend mode 0, cull mode 1 and filter 1 are what a new TBasicEffect already holds, so setting
  // them must leave the flag down.
  e->SetBlendMode(0);
  e->SetCullMode(1);
  e->SetFilter(1);
  EXPECT_FALSE(e->TakeChanged());
  struct Case {
    int mode;
    uint8_t ref;
  };
  // The order matters: a new effect starts at mode 0, so 0 is tried only after 5. Each step then
  // differs from the one before and must raise the flag. The alpha reference follows the mode: 0
  // for modes 1 and 5, 1 for modes 0 and 2.
  for (Case c : {Case{1, 0}, Case{5, 0}, Case{0, 1}, Case{2, 1}}) {
    e->SetBlendMode(c.mode);
    EXPECT_EQ(e->GetAlphaRef(), c.ref) << c.mode;
    EXPECT_TRUE(e->TakeChanged());
    EXPECT_FALSE(e->TakeChanged());
  }
  auto next = std::make_shared<TEffect>();
  e->SetNextEffect(next);
  EXPECT_TRUE(e->TakeChanged());
  next->SetDepthTest(true);
  EXPECT_TRUE(e->TakeChanged());  // a change down the chain counts once
  EXPECT_FALSE(e->TakeChanged());
  // Swapping the texture does not count as a change.
  e->SetTexture(std::make_shared<FakeProxy>(nullptr));
  EXPECT_FALSE(e->TakeChanged());
}

TEST(Effect, Set3dDefaultsAndClone) {
  auto e = std::make_shared<TBasicEffect>();
  e->Set3dDefaults();
  EXPECT_EQ(e->GetAddressU(), 1);
  EXPECT_EQ(e->GetAddressV(), 1);
  EXPECT_EQ(e->GetCullMode(), 3);
  EXPECT_TRUE(e->GetDepthTest());
  EXPECT_TRUE(e->GetDepthWrite());
  // The copy is held through the base pointer, yet must keep the class it was made from.
  TEffectPtr copy = T2dEffect::Create()->Clone();
  EXPECT_STREQ(copy->GetClassName(), "T2dEffect");
  EXPECT_TRUE(copy->IsKindOf(&TBasicEffect::GetClassId));
  EXPECT_TRUE(copy->IsKindOf(&TEffect::GetClassId));
  EXPECT_FALSE(std::make_shared<TEffect>()->IsKindOf(&TBasicEffect::GetClassId));
}

TEST(Effect, SaveAndLoadKeepsWhatTheMessagesHold) {
  struct Case {
    int blend, cull, filter, address;
    int blendBack, cullBack;
  };
  // Blend modes 5 and 6 and cull mode 0 come back as -1, the value CreateFromMessage also gives
  // for a missing field. In the third row blend 5 is lost while cull mode 2 survives.
  const Case cases[] = {{0, 1, 0, 0, 0, 1}, {4, 3, 1, 2, 4, 3}, {5, 2, 1, 1, -1, 2}, {6, 0, 0, 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    auto e = T2dEffect::Create();
    e->SetBlendMode(c.blend);
    e->SetCullMode(c.cull);
    e->SetFilter(c.filter);
    e->SetAddressU(c.address);
    e->SetAddressV(c.address);
    // This is the opposite of the value expected after loading, so the check below can tell a
    // stored flag from the default.
    e->SetWriteAlpha(false);
    e->SetNextEffect(std::make_shared<TEffect>());
    QbProtoBuf::Effect message;
    e->SaveToMessage(message);
    std::string bytes = message.SerializeAsString();
    QbProtoBuf::Effect parsed;
    ASSERT_TRUE(ParseMessage(bytes.data(), int(bytes.size()), &parsed));
    TEffectPtr back = TEffect::CreateFromMessage("models/box.q3d", parsed);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetClassName(), "T2dEffect");
    auto basic = std::static_pointer_cast<TBasicEffect>(back);
    EXPECT_EQ(basic->GetBlendMode(), c.blendBack);
    EXPECT_EQ(basic->GetCullMode(), c.cullBack);
    EXPECT_EQ(basic->GetFilter(), c.filter);
    EXPECT_EQ(basic->GetAddressU(), c.address);
    EXPECT_TRUE(basic->GetWriteAlpha());  // not stored
    EXPECT_EQ(basic->GetAlphaRef(), 1);   // not stored
    ASSERT_TRUE(back->GetNextEffect());
    EXPECT_STREQ(back->GetNextEffect()->GetClassName(), "TEffect");
  }
}

TEST(Effect, ClassSelectionFromParts) {
  // Static, so that the lambda can count without a capture.
  static int made3d = 0;
  SetEffectMaker([](TEffectKind kind) -> TEffectPtr {
    if (kind != TEffectKind::Effect3d) return nullptr;
    ++made3d;
    return std::make_shared<TBasicEffect>();
  });
  QbProtoBuf::Effect both;
  both.mutable_effect3d();
  both.mutable_basic_effect();
  EXPECT_TRUE(TEffect::CreateFromMessage("", both));
  EXPECT_EQ(made3d, 1);
  SetEffectMaker(nullptr);

  QbProtoBuf::Effect basicOnly;
  basicOnly.mutable_basic_effect();
  basicOnly.mutable_abstract_effect();
  EXPECT_FALSE(TEffect::CreateFromMessage("", basicOnly));

  QbProtoBuf::Effect abstractOnly;
  abstractOnly.mutable_abstract_effect()->set_blend_mode(QbProtoBuf::AbstractEffect::BLEND_ADD);
  TEffectPtr plain = TEffect::CreateFromMessage("", abstractOnly);
  ASSERT_TRUE(plain);
  EXPECT_STREQ(plain->GetClassName(), "TEffect");
  EXPECT_EQ(plain->GetBlendMode(), 2);
  EXPECT_EQ(plain->GetCullMode(), -1);
  EXPECT_FALSE(plain->GetBlendAlpha());

  QbProtoBuf::Effect only2d;
  only2d.mutable_effect2d();
  auto e2d = std::static_pointer_cast<TBasicEffect>(TEffect::CreateFromMessage("", only2d));
  ASSERT_TRUE(e2d);
  // The 2D part alone chooses the class; with no basic part, filter and address stay at -1.
  EXPECT_EQ(e2d->GetFilter(), -1);
  EXPECT_EQ(e2d->GetAddressU(), -1);
  EXPECT_FALSE(e2d->GetTexture());

  EXPECT_FALSE(TEffect::CreateFromMessage("", QbProtoBuf::Effect()));
}

TEST(Effect, ParsingRejectsDeepTrailingAndUnknownValues) {
  auto chain = [](int links) {
    QbProtoBuf::Effect root;
    QbProtoBuf::Effect* at = &root;
    // Runs links - 1 times, and the last effect gets its part after the loop: chain(3) adds two
    // next messages and so holds three effects.
    for (int i = 1; i < links; ++i) {
      at->mutable_abstract_effect();
      at = at->mutable_next();
    }
    at->mutable_abstract_effect();
    return root.SerializeAsString();
  };
  QbProtoBuf::Effect parsed;
  std::string ok = chain(3), deep = chain(70);
  ASSERT_TRUE(ParseMessage(ok.data(), int(ok.size()), &parsed));
  int links = 0;
  for (TEffectPtr e = TEffect::CreateFromMessage("", parsed); e; e = e->GetNextEffect()) ++links;
  EXPECT_EQ(links, 3);
  EXPECT_FALSE(ParseMessage(deep.data(), int(deep.size()), &parsed));
  std::string trailing = ok + std::string("\x07", 1);
  EXPECT_FALSE(ParseMessage(trailing.data(), int(trailing.size()), &parsed));
  // cull_mode 9 is out of range: dropped at parse time, so the effect has no culling.
  const char bytes[] = {0x0A, 0x02, 0x28, 0x09};
  ASSERT_TRUE(ParseMessage(bytes, sizeof bytes, &parsed));
  EXPECT_EQ(TEffect::CreateFromMessage("", parsed)->GetCullMode(), -1);
}

TEST(Effect, ApplyHandsStatesToTheBackEnd) {
  // Only the requested states matter here; no device is needed.
  TRendererPlatform p;
  p.device = [] { return static_cast<Gfx::Device*>(nullptr); };
  p.shutdownFramework = [] {};
  // Set before the renderer is first asked for and reset after the instance is destroyed, so these
  // callbacks are in place for its whole life.
  TRendererImpl::SetPlatform(p);
  TRenderer* r = TRenderer::GetInstance();
  auto e = std::make_shared<TBasicEffect>();
  e->SetBlendMode(3);
  e->SetBlendAlpha(false);
  e->SetFilter(0);
  e->SetAddressU(2);
  e->SetDepthWrite(true);
  EXPECT_TRUE(e->Apply(r->GetImpl(), r->GetData()));
  const TRenderStateCache& s = r->GetImpl().GetRequestedStates();
  EXPECT_EQ(s.blendMode, 3);
  EXPECT_EQ(s.blendAlpha, 0);
  // The test never sets writeAlpha, cullMode, depthTest or addressV; their values here are the
  // effect's defaults, which Apply must request too.
  EXPECT_EQ(s.writeAlpha, 1);
  EXPECT_EQ(s.alphaRef, 1);
  EXPECT_EQ(s.cullMode, 1);
  EXPECT_EQ(s.depthTest, 0);
  EXPECT_EQ(s.depthWrite, 1);
  EXPECT_EQ(s.filter, 0);
  EXPECT_EQ(s.addressU[0], 2);
  EXPECT_EQ(s.addressV[0], 0);
  TRenderer::DestroyInstance();
  TRendererImpl::SetPlatform(TRendererPlatform());
}

}  // namespace
}  // namespace QB50::test
