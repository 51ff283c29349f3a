// Particle emission, stepping and drawing, the six particle kinds and their shared random source.
#include "game/scene/particles.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/runtime/app_services.h"
#include "core/runtime/random.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {
constexpr float kSqrtE = 1.6487212f;
constexpr float kTwoPi = 6.2831850f;
constexpr float kPi = 3.1415925f;
// Live particles of one emitter when its file sets no cap, and the most any cap allows: a forged rate, cap or
// saved count must not exhaust memory or stall a frame.
constexpr int kHardParticleCap = 100000;
// Spawns in a row that may find no place before a kind is taken to have none.
constexpr int kMaxSpawnMisses = 64;
}  // namespace

// The modulus leaves 0 to 99999, so b is left out before rounding: RandomFloat(-30, 30) runs from
// -30 to 29.9994 in steps of 0.0006.
float RandomFloat(float a, float b) {
  static MersenneTwister generator;
  static bool seeded = false;
  if (!seeded) {
    // Set before the services are looked up, so seeding is tried once; without services at the
    // first call, the generator keeps its starting state from then on.
    seeded = true;
    TAppServices* services = AppServices();
    if (services) generator.Seed(services->GetTimer());
  }
  const uint32_t g = generator.Next();
  return float(a + double(g % 100000u) * 0.00001 * double(b - a));
}

int& ParticleSpawnCounter() {
  static int counter = 0;
  return counter;
}

// ---- TBaseParticle

TBaseParticle* TBaseParticle::Init(const VexoImageResourceRef& res, const TDrawSpec* emitter) {
  resource = res;
  if (emitter) {
    // The transform is frozen here, while the copied spec supplies whatever no change flag or kind
    // replaces later.
    spawnTransform = emitter->transform;
    spec = *emitter;
  }
  // Kept as a pointer, so later steps see the emitter's present transform, alpha and tint; the
  // emitter's spec must outlive the particle.
  emitterSpec = emitter;
  // Parameters come first because the kinds' position, scale and rotation steps read them.
  // RebuildSpec comes last because it turns the flags raised by those steps into the spec.
  InitParams();
  InitHookA();
  InitColor();
  InitHookB();
  InitPosition();
  InitScale();
  InitRotation();
  RebuildSpec();
  return this;
}

void TBaseParticle::Update(float seconds) {
  // Age moves first, so formulas that depend on it describe the end of this step.
  age += seconds;
  UpdateVelocity(seconds);
  UpdateLife(seconds);
  // A particle that dies here keeps the spec of its previous step. TParticles::UpdateAll leaves it
  // in the list until its next pass, which deletes it.
  if (dead) return;
  UpdateColor(seconds);
  UpdateHookA(seconds);
  UpdatePosition(seconds);
  UpdateScale(seconds);
  UpdateRotation(seconds);
  RebuildSpec();
}

void TBaseParticle::RebuildSpec() {
  if ((changes & kFrame) && resource) {
    if (const VexoImage* f = resource->Image(int(frame))) {
      spec.sourceRect = TRect(TruncToInt(f->x), TruncToInt(f->y), TruncToInt(double(f->w) + f->x),
                              TruncToInt(double(f->h) + f->y));
      spec.origin = TVec2(f->px, f->py);
    }
  }
  if (changes & (kTransform | kFollowEmitter)) {
    // The first two vectors are the scaled x and y axes, the third the position. Orientation (0,
    // 1) with scale (2, 3) gives axes (0, 2) and (-3, 0). Multiplying by the emitter's or the
    // spawn transform makes position relative to that transform.
    const TMat3 local(TVec3(scale.x * orientation.x, scale.x * orientation.y, 0),
                      TVec3(-scale.y * orientation.y, scale.y * orientation.x, 0), TVec3(position.x, position.y, 1));
    const bool follow = (changes & kFollowEmitter) && emitterSpec;
    spec.transform = local * (follow ? emitterSpec->transform : spawnTransform);
  }
  if (changes & (kAlpha | kAlphaTimesEmitter)) {
    // Rebuilt from the particle's own tint, so the product cannot accumulate over steps: tint.a
    // 0.8 under emitter alpha 0.5 gives 0.4 with kAlphaTimesEmitter and 0.8 with kAlpha alone.
    spec.alpha = tint.a;
    if ((changes & kAlphaTimesEmitter) && emitterSpec) spec.alpha *= emitterSpec->alpha;
  }
  if (changes & (kTint | kTintTimesEmitter)) {
    spec.tint = tint;
    if ((changes & kTintTimesEmitter) && emitterSpec) {
      spec.tint.r *= emitterSpec->tint.r;
      spec.tint.g *= emitterSpec->tint.g;
      spec.tint.b *= emitterSpec->tint.b;
    }
  }
  // The flags are spent; a step must raise them again for its change to reach the spec.
  changes = 0;
}

// ---- The kinds

namespace {

// Puffs thrown outward along thirteen evenly spaced spokes, slowing and growing over a quarter of
// a second.
class TDustParticle : public TBaseParticle, public Creature<TDustParticle, TBaseParticle>,
                      public CreateMethod<TDustParticle> {
 public:
  TDustParticle() = default;
  void InitParams() override {
    speed = RandomFloat(0.25f * 300, 0.75f * 300);
    const int n = ParticleSpawnCounter()++;
    // Successive spawns take neighbouring spokes and wrap after thirteen: n = 14 falls on spoke 1,
    // about 0.48 radians.
    const float theta = float(n % 13) * kTwoPi / 13;
    direction = TVec2(std::cos(theta), std::sin(theta));
    // Slow puffs are large and fast ones small: speed 75 gives 1.2, speed 225 gives 0.4.
    sizeFactor = 300 / speed * 0.3f;
  }
  void InitPosition() override {
    position = direction * (speed * kSqrtE * 0.2f);
    changes |= kTransform;
  }
  void InitRotation() override {
    // With this perpendicular as the x axis, RebuildSpec's y axis becomes the direction itself, so
    // the image's y axis points along the flight.
    orientation = TVec2(direction.y, -direction.x);
    changes |= kTransform;
  }
  // Computed from age instead of being multiplied step by step, so it does not depend on the frame
  // rate. UpdatePosition reads it later in the same step.
  void UpdateVelocity(float) override { speedFactor = std::exp(-2 * age); }
  void UpdateLife(float) override { dead = age > 0.25f; }
  void UpdateColor(float) override {
    // A parabola that starts at 0.325, peaks at 1 at age 0.15 and is still 0.7 at 0.25, where the
    // particle ends without fading out fully.
    tint.a = 1 - 30 * (age - 0.15f) * (age - 0.15f);
    changes |= kAlpha;
  }
  void UpdatePosition(float dt) override {
    position += direction * (speed * kSqrtE * 2 * speedFactor * dt);
    changes |= kTransform;
  }
  void UpdateScale(float) override {
    scale.x = scale.y = (2 * age + 0.5f) * sizeFactor;
    changes |= kTransform;
  }

  float speedFactor = 1, sizeFactor = 1, speed = 100, maxSpeed = 300;
  TVec2 direction;
};

// Places particles on a sunflower spiral, one index after another, and lets them drift outward
// while they swell and fade.
class TSunFlowerDustParticle : public TBaseParticle, public Creature<TSunFlowerDustParticle, TBaseParticle>,
                               public CreateMethod<TSunFlowerDustParticle> {
 public:
  void InitParams() override {
    const int n = ParticleSpawnCounter()++;
    // With indexRange 33 the factor is 1, so the index is n % 30 plus a jitter of up to 0.15.
    // Indices 0 to 2, and 3 with a negative jitter, find no place.
    index = float(n % 30) * float(indexRange - 3) / 30 + RandomFloat(-0.15f, 0.15f);
    // The factor is 137.5 degrees per index in radians, close to the golden angle, which keeps
    // neighbours from lining up in spokes.
    const float theta = index * kPi * 0.7638889f;
    direction = TVec2(std::cos(theta), std::sin(theta));
  }
  // Indices below 3 have no place on the spiral: the square root gives NaN and the emitter drops them.
  void InitPosition() override {
    // Radius grows with the square root, which spreads the points evenly over the area: index 12
    // lies at 3 * 30 = 90.
    position = direction * (std::sqrt(index - 3) * radiusFactor);
    changes |= kTransform;
  }
  void InitScale() override {
    // Follows the shrinking gap between successive square roots: about 1.0 at index 3 and 0.35 at
    // index 29.
    scale.x = scale.y = std::sqrt(kTwoPi) * 30 * (std::sqrt(index + 1) - std::sqrt(index)) * 0.05f;
    changes |= kTransform;
  }
  void InitRotation() override {
    orientation = TVec2(direction.y, -direction.x);
    changes |= kTransform;
  }
  void UpdateLife(float) override { dead = age > 0.4f; }
  void UpdateColor(float) override {
    // A bell curve around age 0.2; at birth and at 0.4 it is about 0.018, so the particle appears
    // and vanishes almost unseen.
    tint.a = std::exp(-100 * (age - 0.2f) * (age - 0.2f));
    changes |= kAlpha;
  }
  void UpdatePosition(float dt) override {
    const float a = std::sqrt(index) * dt * 30;
    // Uses the scale left by the previous step, because UpdateScale runs after UpdatePosition.
    position += direction * (a * scale.x * 2.5f);
    changes |= kTransform;
  }
  void UpdateScale(float dt) override {
    // The factors of successive steps multiply to exp of the elapsed time, so growth is the same
    // at any frame rate.
    const float f = std::exp(dt);
    scale.x *= f, scale.y *= f;
    changes |= kTransform;
  }

  float radiusFactor = 30, index = 0;
  int indexRange = 33;
  TVec2 direction;
};

class TFlameParticle : public TBaseParticle, public Creature<TFlameParticle, TBaseParticle>,
                       public CreateMethod<TFlameParticle> {
 public:
  // Written straight into the spec, which Init has already copied from the emitter; no change flag
  // covers the blend mode, so it lasts for the particle's life.
  void InitParams() override { spec.blendMode = 2; }
  void InitPosition() override {
    position = TVec2(RandomFloat(-15, 15), RandomFloat(-10, 10));
    changes |= kTransform;
  }
  void UpdateLife(float) override { dead = age > 0.25f; }
  void UpdateColor(float) override {
    // Blue and alpha fall fastest: at age 0.25 the tint is (0.75, 0.5, 0, 0), so the flame reddens
    // and is gone just as its life ends.
    tint = TColor(1 - age, 1 - 2 * age, 1 - 4 * age, 1 - 4 * age);
    changes |= kAlphaTimesEmitter | kTintTimesEmitter;
  }
  void UpdatePosition(float dt) override {
    position.x += RandomFloat(-30, 30) * dt;
    // The climb towards negative y accelerates steeply, from 75 units a second at birth to about
    // 11000 at age 0.25.
    position.y -= std::exp(20 * age) * 75 * dt;
    changes |= kTransform;
  }
  void UpdateScale(float) override {
    scale.x = scale.y = std::exp(-2 * age);
    changes |= kTransform;
  }
};

// Faint copies that start exactly on the emitter, since there is no InitPosition, and tremble
// around it.
class TGhostParticle : public TBaseParticle, public Creature<TGhostParticle, TBaseParticle>,
                       public CreateMethod<TGhostParticle> {
 public:
  void UpdateLife(float) override { dead = age > 0.25f; }
  void UpdateColor(float) override {
    const float v = 1 - 8 * age;
    // Rises from 0 to 0.5 at age 0.125 and returns to 0 at 0.25, so a ghost neither pops in nor
    // out.
    tint.a = (1 - v * v) * 0.5f;
    changes |= kAlphaTimesEmitter;
  }
  void UpdatePosition(float dt) override {
    position.x += RandomFloat(-30, 30) * dt;
    position.y += RandomFloat(-30, 30) * dt;
    changes |= kTransform;
  }
};

// A ring of 36 spokes that widens from radius 70 to 140 in one second while its colour runs once
// around the hue circle.
class THiddenHintParticle : public TBaseParticle, public Creature<THiddenHintParticle, TBaseParticle>,
                            public CreateMethod<THiddenHintParticle> {
 public:
  void InitParams() override {
    const int n = ParticleSpawnCounter()++;
    const float theta = float(n % 36) * kTwoPi / 36;
    direction = TVec2(std::cos(theta), std::sin(theta));
  }
  void InitColor() override {
    // Fully transparent until the first UpdateColor, so a particle drawn before its first step
    // shows nothing.
    tint = TColor(0, 0, 0, 0);
    changes |= kAlpha | kTint;
  }
  void InitPosition() override {
    position = direction * speed;
    changes |= kTransform;
  }
  void InitRotation() override {
    orientation = direction;
    changes |= kTransform;
  }
  void UpdateLife(float) override { dead = age > 1; }
  // One colour channel over a hue circle of length 1: it climbs during the first sixth, holds 1 up
  // to a half, falls to 0 at two thirds and stays there. Hue(0.6) is 0.4.
  static float Hue(float t) {
    if (t < 0.16666f) return 6 * t;
    if (t < 0.5f) return 1;
    if (t < 0.6666f) return 4 - 6 * t;
    return 0;
  }
  void UpdateColor(float) override {
    // Red and blue read the same curve a third ahead of and behind green, wrapped into one turn:
    // the colour is red at age 0, green near 0.3333 and blue near 0.6666.
    tint.r = Hue(age < 0.6666f ? age + 0.3333f : age - 0.6666f);
    tint.g = Hue(age);
    tint.b = Hue(age > 0.3333f ? age - 0.3333f : age + 0.6666f);
    tint.a = 0.1f * std::exp(-(0.5f - age) * (0.5f - age));
    changes |= kAlpha | kTint;
  }
  void UpdatePosition(float dt) override {
    position += direction * (speed * dt);
    changes |= kTransform;
  }
  void UpdateScale(float) override {
    scale.x = scale.y = 0.5f - (0.5f - age) * (0.5f - age);
    changes |= kTransform;
  }

  float speed = 70;
  TVec2 direction;
};

// Particles that chase a wandering target inside a circle, pushed by noise and held back by drag.
class TFliesParticle : public TBaseParticle, public Creature<TFliesParticle, TBaseParticle>,
                       public CreateMethod<TFliesParticle> {
 public:
  TVec2 RandomPoint(float rmin, float rmax) const {
    const float a = RandomFloat(0, kTwoPi), r = RandomFloat(rmin, rmax);
    return TVec2(std::cos(a) * r, std::sin(a) * r);
  }
  void InitParams() override {
    // Read here, so the text must be set before Init runs, as TrySpawn does; a text of 80 gives a
    // radius of 80.
    if (customParam.HasText()) radius = float(customParam.ToInt());
    target = RandomPoint(0, radius);
    // At right angles to the target and twice its length, so a fly starts by circling: target (50,
    // 0) gives velocity (0, -100).
    velocity = TVec2(2 * target.y, -2 * target.x);
  }
  void InitPosition() override {
    position = RandomPoint(0.3f * radius, radius);
    changes |= kTransform;
  }
  void InitScale() override {
    scale = TVec2(0.2f, 0.2f);
    changes |= kTransform;
  }
  void Orient() {
    const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    // A fly at rest has no heading; the fallback avoids dividing by zero and equals the heading
    // for motion along positive x.
    orientation = length > 0 ? TVec2(velocity.y / length, -velocity.x / length) : TVec2(0, -1);
    changes |= kTransform;
  }
  void InitRotation() override { Orient(); }
  void UpdateRotation(float) override { Orient(); }
  void UpdateVelocity(float dt) override {
    // True only in the first fifth of each 50 ms of age, where adding 0.8 crosses no whole number.
    // Age 0.052 compares ceil(1.84) with ceil(1.04), both 2, and picks a new target; age 0.07
    // gives 3 against 2 and keeps the old one.
    if (std::ceil(20 * age + 0.8f) - std::ceil(20 * age) < 0.001f) target = RandomPoint(0, radius);
    // The flies keep following an emitter that moves, although particles stay where they were spawned.
    TVec2 offset;
    if (emitterSpec)
      offset = TVec2(emitterSpec->transform[2].x - spawnTransform[2].x,
                     emitterSpec->transform[2].y - spawnTransform[2].y);
    desired = (target + offset - position) * 3;
    const TVec2 noise = RandomPoint(0, radius);
    // The pull towards the target, fresh noise and a drag of half the velocity act as
    // accelerations; UpdatePosition then moves with the new velocity.
    velocity += ((noise + desired) - velocity * 0.5f) * dt;
  }
  void UpdateLife(float) override { dead = age > 1; }
  void UpdateColor(float) override {
    tint.a = 1 - (2 * age - 1) * (2 * age - 1);
    changes |= kAlpha;
  }
  void UpdatePosition(float dt) override {
    position += velocity * dt;
    changes |= kTransform;
  }
  void UpdateScale(float) override {
    const float b = 2 * age - 1;
    scale.x = scale.y = 0.1f - 0.025f * b * b;
    changes |= kTransform;
  }

  float radius = 150;
  TVec2 desired, velocity, target;
};

template <class Kind>
void RegisterKind(const char* tag) {
  // The id comes from the registry, and a result of zero or less leaves the kind's own id
  // untouched.
  const int id = CreatorById<TBaseParticle>::Instance().Register(str(tag), &Kind::Create);
  CreateMethod<Kind>::tag = str(tag);
  if (id > 0) CreateMethod<Kind>::id = id;
}

}  // namespace

void RegisterParticleKinds() {
  // SaveState stores the numeric id, so changing this order would make existing saves load a
  // different kind.
  RegisterKind<TDustParticle>("Dirt");
  RegisterKind<TSunFlowerDustParticle>("Dust");
  RegisterKind<TFlameParticle>("Flame");
  RegisterKind<TGhostParticle>("Ghost");
  RegisterKind<THiddenHintParticle>("HiddenHint");
  RegisterKind<TFliesParticle>("Flies");
}

// ---- TParticles

void TParticles::Add(TBaseParticle* particle) {
  // The list owns what it holds; a particle it could not take is deleted here, so callers must not
  // use the pointer after Add.
  if (Append(particle) < 0) delete particle;
}

void TParticles::UpdateAll(float seconds) {
  // Survivors are packed towards the front in place. The write index never passes the read index,
  // so no unread entry is overwritten and spawn order is kept.
  int kept = 0;
  for (int i = 0; i < Count(); ++i) {
    TBaseParticle* p = At(i);
    if (!p->dead) {
      p->Update(seconds);
      // A particle that lost its place (a NaN from its kind's formulas) cannot be drawn anywhere.
      if (p->HasValidPosition()) {
        Data()[kept++] = p;
        continue;
      }
    }
    delete p;
  }
  // Slots from kept onwards still hold moved or deleted pointers, so the count must drop before
  // anyone walks the list again.
  SetCount(kept);
  if (highWater_ < kept) highWater_ = kept;
}

void TParticles::DeleteAll() {
  for (int i = 0; i < Count(); ++i) delete At(i);
  SetCount(0);
}

// ---- TParticleObject

TParticleObject::TParticleObject() = default;
TParticleObject::~TParticleObject() = default;

// Only configures: Start must follow to emit. Zero loops mean one 150 ms emission and a 1000 ms
// pause, after which Tick calls Stop.
void TParticleObject::Setup(const str& kindTag, float create) {
  idlePhase_ = false;
  emitting_ = false;
  loop_ = loopsLeft_ = 0;
  kind_ = CreatorById<TBaseParticle>::Instance().IdByTag(kindTag);
  create_ = create;
  life_ = 150;
  idle_ = 1000;
  max_ = 200;
}

bool TParticleObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  idlePhase_ = false;
  const str tag = ReadXmlString(element, "pr");
  kind_ = tag.HasText() ? CreatorById<TBaseParticle>::Instance().IdByTag(tag) : -1;
  // Missing numbers become 0, which has its own meaning for each: no repeat for loop, no emission
  // for life, and only the hard cap for max.
  loop_ = loopsLeft_ = ReadXmlInt(element, "loop", 0);
  life_ = ReadXmlInt(element, "life", 0);
  idle_ = ReadXmlInt(element, "idle", 0);
  create_ = ReadXmlFloat(element, "create", 0);
  max_ = ReadXmlInt(element, "max", 0);
  customParam_ = ReadXmlString(element, "custom_param");
  bool present = false;
  // Checked after the other attributes because Start copies loop_ into loopsLeft_.
  const int active = ReadXmlInt(element, "active", 0, &present);
  if (present && active > 0)
    Start();
  else
    emitting_ = false;
  return true;
}

void TParticleObject::EnterState(TSceneObjectState* state) {
  TImageObject::EnterState(state);
  if (!state) return;
  // Pausing only clears emitting_, which makes Tick return early: live particles freeze but are
  // still drawn, and resuming continues the same phase. Starting and stopping both drop the live
  // particles.
  const str& name = state->Name();
  if (name == str("start"))
    Start();
  else if (name == str("stop"))
    Stop();
  else if (name == str("pause"))
    Pause();
  else if (name == str("resume"))
    Resume();
  AddToTickList();
}

void TParticleObject::Start() {
  SetObjectState(str("on_start"));
  AddToTickList();
  emitting_ = true;
  idlePhase_ = false;
  phaseTime_ = 0;
  particles_.DeleteAll();
  carried_ = 0;
  loopsLeft_ = loop_;
}

void TParticleObject::Stop() {
  carried_ = 0;
  emitting_ = false;
  phaseTime_ = 0;
  idlePhase_ = false;
  particles_.DeleteAll();
  // Comes last, so whatever the state change sets off finds an emitter that is already cleared.
  SetObjectState(str("on_stop"));
}

void TParticleObject::Emit(float count, int kind) {
  // Fractions are carried between calls: 2.5 per tick makes 2, then 3 from 0.5 + 2.5.
  carried_ += count;
  const int cap = max_ >= 1 && max_ < kHardParticleCap ? max_ : kHardParticleCap;
  const int room = cap - particles_.Count();
  int n = 0;
  // Compared before the conversion, so a huge carried count never becomes an int. What finds no
  // room stays owed: 8 carried with 195 of 200 live makes 5 and keeps 3.
  if (carried_ > float(room))
    n = room;
  else
    n = TruncToInt(carried_);
  if (n <= 0) return;
  // Paid before spawning, so a spawn that finds no place is not made up for here, unlike in
  // Refill.
  carried_ -= float(n);
  for (int i = 0; i < n; ++i) {
    TBaseParticle* particle = nullptr;
    if (TrySpawn(kind, particle) == SpawnResult::kMade) particles_.Add(particle);
  }
}

TParticleObject::SpawnResult TParticleObject::TrySpawn(int kind, TBaseParticle*& out) {
  out = nullptr;
  TBaseParticle* particle = CreatorById<TBaseParticle>::Instance().Create(kind);
  if (!particle) return SpawnResult::kNoKind;
  // Must precede Init, whose InitParams may read it.
  particle->customParam = customParam_;
  particle->Init(resource_, &spec_);
  if (!particle->HasValidPosition()) {
    delete particle;
    return SpawnResult::kNoPlace;
  }
  // Ownership passes to the caller, which hands the particle to particles_.
  out = particle;
  return SpawnResult::kMade;
}

void TParticleObject::Refill(int count) {
  const int cap = max_ >= 1 && max_ < kHardParticleCap ? max_ : kHardParticleCap;
  const int wanted = std::min(count, cap);
  // A kind that finds no place for a particle (the spiral's inner indices) gets the next spawn instead, so the
  // list holds the saved number again; a kind that never finds one ends the refill.
  int misses = 0;
  while (particles_.Count() < wanted && misses < kMaxSpawnMisses) {
    TBaseParticle* particle = nullptr;
    const SpawnResult result = TrySpawn(kind_, particle);
    // No later try could succeed with an unknown kind, so the refill ends at once.
    if (result == SpawnResult::kNoKind) return;
    if (result == SpawnResult::kNoPlace) {
      ++misses;
      continue;
    }
    misses = 0;
    particles_.Add(particle);
  }
}

void TParticleObject::Tick(int dtMs, bool children) {
  TImageObject::Tick(dtMs, children);
  // A stopped or paused emitter neither ages its particles nor advances its phase.
  if (!emitting_) return;
  // Without a phase length there is no rate to emit at.
  if (!idlePhase_ && life_ > 0) Emit(create_ * float(dtMs) / float(life_), kind_);
  // Runs in the idle phase too, so particles live out their time after emission ends. New ones
  // take this tick's full step before they are first drawn.
  particles_.UpdateAll(float(dtMs) * 0.001f);
  phaseTime_ += dtMs;
  if (!idlePhase_) {
    // The excess carries over, which keeps the rhythm from drifting: with life 150 and ticks of 16
    // ms, the tenth tick reaches 160 and the pause begins at 10.
    if (phaseTime_ > life_) {
      idlePhase_ = true;
      phaseTime_ -= life_;
    }
    return;
  }
  if (phaseTime_ > idle_) {
    // Zero ends the run, a positive count is used up and a negative one repeats without end. A
    // loop of 2 therefore gives three emissions.
    if (loopsLeft_ != 0) {
      if (loopsLeft_ > 0) --loopsLeft_;
      idlePhase_ = false;
      phaseTime_ -= idle_;
    } else {
      Stop();
    }
  }
}

void TParticleObject::Draw() {
  if (!visible_) return;
  const TTexturePtr texture = texture_ ? texture_->GetTexture() : TTexturePtr();
  if (!texture) return;
  // Fetched only when there is a clip, so the push and the pop below stay paired.
  TRenderer* renderer = clip_ ? TRenderer::GetInstance() : nullptr;
  if (renderer) renderer->PushClipRect(*clip_);
  if (!DrawBatched(texture))
    for (int i = 0; i < particles_.Count(); ++i) texture->Draw(particles_.At(i)->Spec());
  if (renderer) renderer->PopClipRect();
}

bool TParticleObject::DrawBatched(const TTexturePtr& texture) {
  // A texture of its own storage draws a particle as one quad with its spec's blend mode; an atlas page's proxy
  // or an animation goes particle by particle.
  TRenderer* renderer = TRenderer::FindInstance();
  // Decided before anything is drawn, so that Draw can fall back to single draws without drawing a
  // particle twice.
  if (!renderer || !renderer->IsIn2d() || !texture->IsKindOf(&TSurfaceTexture::GetClassId) || texture->IsSlow())
    return false;
  // The quads of every emitter go through one buffer: drawing is done on the main thread only.
  static std::vector<T2dVertex> quads;
  const int count = particles_.Count();
  quads.resize(size_t(count) * 4);
  // Each pass sends one run of neighbours with equal blend modes, keeping spawn order, which
  // matters for overlapping blended quads. Modes 1, 1, 2, 1 make three calls of 2, 1 and 1 quads.
  for (int first = 0; first < count;) {
    const int blend = particles_.At(first)->Spec().blendMode;
    int end = first;
    for (; end < count && particles_.At(end)->Spec().blendMode == blend; ++end) {
      const TDrawSpec& spec = particles_.At(end)->Spec();
      TVec2 corners[4], uv[2];
      texture->GetQuadCorners(spec, corners, uv);
      MakeQuadVerticesUntransformed(&quads[size_t(end) * 4], corners, uv, spec.alpha,
                                    TVec3(spec.tint.r, spec.tint.g, spec.tint.b));
    }
    renderer->DrawQuads(texture, blend, &quads[size_t(first) * 4], unsigned(end - first));
    first = end;
  }
  return true;
}

void TParticleObject::SaveState(TSaveBuffer& buffer) const {
  // The order and types written here are the record format; LoadState must read them in the same
  // sequence.
  TImageObject::SaveState(buffer);
  buffer.WriteString(customParam_);
  buffer.WriteBool(emitting_);
  buffer.WriteBool(idlePhase_);
  buffer.WriteInt(loop_);
  buffer.WriteInt(loopsLeft_);
  buffer.WriteInt(kind_);
  buffer.WriteFloat(carried_);
  buffer.WriteFloat(create_);
  buffer.WriteInt(life_);
  buffer.WriteInt(idle_);
  buffer.WriteInt(max_);
  buffer.WriteInt(particles_.Count());
}

bool TParticleObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  str param;
  // An empty string still consumes its 4-byte count, so 0 means failure. From then on each read is
  // skipped, and the remaining fields keep their values.
  bool ok = buffer.ReadString(param) > 0;
  if (ok) customParam_ = param;
  ok = ok && buffer.ReadBool(emitting_);
  ok = ok && buffer.ReadBool(idlePhase_);
  ok = ok && buffer.ReadInt(loop_);
  ok = ok && buffer.ReadInt(loopsLeft_);
  ok = ok && buffer.ReadInt(kind_);
  ok = ok && buffer.ReadFloat(carried_);
  ok = ok && buffer.ReadFloat(create_);
  ok = ok && buffer.ReadInt(life_);
  ok = ok && buffer.ReadInt(idle_);
  ok = ok && buffer.ReadInt(max_);
  // Stays 0 if the record ends early, so no particles are refilled.
  int32_t live = 0;
  ok = ok && buffer.ReadInt(live);
  particles_.DeleteAll();
  // The particles themselves are not kept: as many new ones take their place (max still applies). The carried
  // count stays as it was saved, so that a loaded emitter writes back the record it was read from.
  if (emitting_ && live > 0) Refill(live);
  AddToTickList();
  return ok;
}

}  // namespace QB50
