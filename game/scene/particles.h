// Particle objects: image objects that emit short-lived particles of one registered kind in timed bursts. Each
// particle keeps a ready draw specification and rebuilds only the parts its change flags name, so drawing one
// is a single texture draw.
#pragma once

#include "game/scene/creator_by_id.h"
#include "game/scene/image_object.h"

namespace QB50 {

// a + (g mod 100000) * 0.00001 * (b - a) from a generator private to particles, seeded once from the
// application clock at the first call.
float RandomFloat(float a, float b);
// Spoke counter shared by the kinds that fan their particles out in turn.
int& ParticleSpawnCounter();

class TBaseParticle {
 public:
  enum ChangeFlag : int32_t {
    kFrame = 0x1,
    kTransform = 0x2,
    kFollowEmitter = 0x4,
    kAlpha = 0x8,
    kAlphaTimesEmitter = 0x10,
    kTint = 0x20,
    kTintTimesEmitter = 0x40,
  };

  TBaseParticle() = default;
  virtual ~TBaseParticle() = default;
  TBaseParticle(const TBaseParticle&) = delete;
  TBaseParticle& operator=(const TBaseParticle&) = delete;

  virtual void Update(float seconds);
  virtual TBaseParticle* Init(const VexoImageResourceRef& resource, const TDrawSpec* emitter);
  virtual void InitHookA() {}
  virtual void InitColor() {}
  virtual void InitHookB() {}
  virtual void InitPosition() {}
  virtual void InitScale() {}
  virtual void InitRotation() {}
  virtual void InitParams() {}
  virtual void UpdateLife(float dt) { (void)dt; }
  virtual void UpdateColor(float dt) { (void)dt; }
  virtual void UpdateHookA(float dt) { (void)dt; }
  virtual void UpdatePosition(float dt) { (void)dt; }
  virtual void UpdateScale(float dt) { (void)dt; }
  virtual void UpdateRotation(float dt) { (void)dt; }
  virtual void UpdateVelocity(float dt) { (void)dt; }

  bool IsDead() const { return dead; }
  bool HasValidPosition() const { return std::isfinite(position.x) && std::isfinite(position.y); }
  const TDrawSpec& Spec() const { return spec; }

  int32_t changes = 0;
  bool dead = false;
  float age = 0;
  float frame = 0;
  TVec2 position;
  TVec2 orientation{1, 0};
  TVec2 scale{1, 1};
  TColor tint{1, 1, 1, 1};
  str customParam;
  VexoImageResourceRef resource;
  TMat3 spawnTransform;
  const TDrawSpec* emitterSpec = nullptr;
  TDrawSpec spec;

 protected:
  void RebuildSpec();
};

// The live particles of one emitter, owned, in spawn order.
class TParticles : public VexoList<TBaseParticle> {
 public:
  TParticles() : VexoList<TBaseParticle>(32) {}
  ~TParticles() override { DeleteAll(); }

  void Add(TBaseParticle* particle);
  // Deletes the dead particles (closing the gaps in order) and steps every other one.
  void UpdateAll(float seconds);
  void DeleteAll();
  int HighWater() const { return highWater_; }

 private:
  int highWater_ = 0;
};

class TParticleObject : public TImageObject, public CreatorById<TBaseParticle> {
 public:
  VEXO_CLASS(TParticleObject, TImageObject)

  TParticleObject();
  ~TParticleObject() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void Draw() override;
  void Tick(int dtMs, bool children) override;

  virtual void Start();
  virtual void Stop();
  virtual void Pause() { emitting_ = false; }
  virtual void Resume() { emitting_ = true; }

  // The set-up of emitters made by code: short bursts with long pauses, repeated until stopped.
  void Setup(const str& kindTag, float create);
  void Emit(float count, int kind);

  int LiveCount() const { return particles_.Count(); }
  const TParticles& Particles() const { return particles_; }
  float Carried() const { return carried_; }
  bool IsEmitting() const { return emitting_; }
  bool IsIdlePhase() const { return idlePhase_; }
  int Kind() const { return kind_; }
  int LoopsLeft() const { return loopsLeft_; }

 private:
  enum class SpawnResult { kMade, kNoKind, kNoPlace };
  // Hands the particles' quads to the renderer in runs of one blend mode, for a texture whose own draw that
  // stands for; false (nothing drawn) for any other texture or outside a 2D block.
  bool DrawBatched(const TTexturePtr& texture);
  // A new particle of the kind, set up at the emitter; none when the kind is unknown or the particle found no
  // valid place.
  SpawnResult TrySpawn(int kind, TBaseParticle*& out);
  // Brings the live list up to count particles (capped as in Emit) without touching the carried count.
  void Refill(int count);

  float carried_ = 0;
  TParticles particles_;
  float create_ = 0;
  int32_t kind_ = -1;
  bool emitting_ = false;
  bool idlePhase_ = false;
  int32_t life_ = 0;
  int32_t idle_ = 0;
  int32_t phaseTime_ = 0;
  int32_t max_ = 0;
  int32_t loop_ = 0;
  int32_t loopsLeft_ = 0;
  str customParam_;
};

// Registers the particle kinds in their fixed order (Dirt 1, Dust 2, Flame 3, Ghost 4, HiddenHint 5, Flies 6).
void RegisterParticleKinds();

}  // namespace QB50
