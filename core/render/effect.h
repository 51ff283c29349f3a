// Render effects: the bundle of fixed-function states a draw is made with (blend, culling, alpha test,
// depth; texture, filter and addressing for textured effects), chained so that the renderer draws the
// same vertices once per effect. Effects can be written to and rebuilt from the stored effect messages.
#pragma once

#include <cstdint>
#include <memory>

#include "core/render/effect.pb.h"
#include "core/render/texture.h"
#include "core/runtime/str.h"

namespace QB50 {

class TRendererImpl;
struct TRendererData;
class TVertexSet;
class TEffect;
class T2dEffect;
using TEffectPtr = std::shared_ptr<TEffect>;

class TEffect : public std::enable_shared_from_this<TEffect> {
 public:
  TEffect() = default;
  TEffect(const TEffect& other);
  TEffect& operator=(const TEffect&) = delete;

  static void GetClassId();
  virtual const char* GetClassName() const;
  virtual bool IsKindOf(TClassId classId) const;
  virtual bool IsA(TClassId classId) const;
  virtual ~TEffect();
  virtual TEffectPtr Clone() const;
  // Hands the states to the back end; true means "batch the vertices", false that DrawCustom draws them.
  virtual bool Apply(TRendererImpl& impl, TRendererData& data);
  virtual void DrawCustom(TRendererData& data, int primitiveType, const TVertexSet& set, const uint16_t* indices,
                          unsigned indexCount);
  // True once after any setter changed the effect or an effect further down the chain.
  virtual bool TakeChanged();
  virtual void Set3dDefaults();
  virtual TTexturePtr GetTexture() const;
  virtual void SaveToMessage(QbProtoBuf::Effect& message) const;
  virtual void LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message);

  // A new effect of the class the message's parts select, read from the message; empty when none applies.
  static TEffectPtr CreateFromMessage(const str& containerName, const QbProtoBuf::Effect& message);

  void SetBlendMode(int mode);
  void SetCullMode(int mode) { Change(cullMode_, mode); }
  void SetBlendAlpha(bool on) { Change(blendAlpha_, on); }
  void SetWriteAlpha(bool on) { Change(writeAlpha_, on); }
  void SetDepthTest(bool on) { Change(depthTest_, on); }
  void SetDepthWrite(bool on) { Change(depthWrite_, on); }
  void SetNextEffect(const TEffectPtr& next);

  int GetBlendMode() const { return blendMode_; }
  int GetCullMode() const { return cullMode_; }
  bool GetBlendAlpha() const { return blendAlpha_; }
  bool GetWriteAlpha() const { return writeAlpha_; }
  bool GetDepthTest() const { return depthTest_; }
  bool GetDepthWrite() const { return depthWrite_; }
  uint8_t GetAlphaRef() const { return alphaRef_; }
  const TEffectPtr& GetNextEffect() const { return next_; }

 protected:
  template <class T, class U>
  void Change(T& field, U value) {
    if (field != static_cast<T>(value)) {
      field = static_cast<T>(value);
      changed_ = true;
    }
  }
  void MarkChanged() { changed_ = true; }

 private:
  TEffectPtr next_;
  int blendMode_ = 0;
  int cullMode_ = 1;
  bool blendAlpha_ = true;
  bool writeAlpha_ = true;
  bool depthTest_ = false;
  bool depthWrite_ = false;
  uint8_t alphaRef_ = 1;
  bool changed_ = false;
};

class TBasicEffect : public TEffect {
 public:
  TBasicEffect() = default;
  TBasicEffect(const TBasicEffect& other) = default;

  static void GetClassId();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  ~TBasicEffect() override;
  TEffectPtr Clone() const override;
  bool Apply(TRendererImpl& impl, TRendererData& data) override;
  void Set3dDefaults() override;
  TTexturePtr GetTexture() const override;
  void SaveToMessage(QbProtoBuf::Effect& message) const override;
  void LoadFromMessage(const str& containerName, const QbProtoBuf::Effect& message) override;

  // A texture change is caught by the renderer's texture binding, so it does not mark the effect changed.
  void SetTexture(const TTexturePtr& texture) { texture_ = texture; }
  void SetFilter(int filter) { Change(filter_, filter); }
  void SetAddressU(int mode) { Change(addressU_, mode); }
  void SetAddressV(int mode) { Change(addressV_, mode); }
  int GetFilter() const { return filter_; }
  int GetAddressU() const { return addressU_; }
  int GetAddressV() const { return addressV_; }

 private:
  TTexturePtr texture_;
  int filter_ = 1;
  int addressU_ = 0;
  int addressV_ = 0;
};

class T2dEffect : public TBasicEffect {
 public:
  T2dEffect() = default;
  T2dEffect(const T2dEffect& other) = default;

  static void GetClassId();
  static std::shared_ptr<T2dEffect> Create();
  const char* GetClassName() const override;
  bool IsKindOf(TClassId classId) const override;
  bool IsA(TClassId classId) const override;
  TEffectPtr Clone() const override;
  void SaveToMessage(QbProtoBuf::Effect& message) const override;
};

// The lit, toon-shading and inking effects live in the 3D module above this one; it installs the maker
// that CreateFromMessage uses for links with those parts. Without one such links yield no effect.
enum class TEffectKind { Inking, ToonShading, Effect3d };
using TEffectMaker = TEffectPtr (*)(TEffectKind kind);
void SetEffectMaker(TEffectMaker maker);

// Enumeration mapping between engine values and message values (both directions of one table).
int BlendModeToMessage(int mode);
int BlendModeFromMessage(int value);
int CullModeToMessage(int mode);
int CullModeFromMessage(int value);
int FilterToMessage(int filter);
int FilterFromMessage(int value);
int AddressModeToMessage(int mode);
int AddressModeFromMessage(int value);

// Parses one serialised message (an effect, a whole model file) from size bytes: embedded messages may nest
// at most 64 levels below it, the message must end exactly where the data ends, and every required field
// of every message in it must be present. On failure message holds whatever was read and, when problem is
// given, it receives what was wrong, for the caller's log line. The library's version is checked once,
// before the first parse.
bool ParseMessage(const void* data, int size, google::protobuf::MessageLite* message, str* problem = nullptr);

}  // namespace QB50
