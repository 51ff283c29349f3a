// The base of every loadable thing of the engine (textures, sounds, scripts, animations, models) and the
// helpers that take asset names apart: "base<part?option,option".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/runtime/str.h"

namespace QB50 {

// Identity of an engine class: the address of the class's static GetClassId function. Kind tests compare
// such addresses; there is no other run-time type information.
using TClassId = void (*)();

class TAsset : public std::enable_shared_from_this<TAsset> {
 public:
  // Values of loadState.
  enum : int32_t {
    NotLoaded = 0,  // new, queued, or handed back to the queue during a device change
    Loaded = 1,
    LoadFailed = 2,
  };

  TAsset();
  TAsset(const TAsset&) = delete;
  TAsset& operator=(const TAsset&) = delete;

  static void GetClassId();

  virtual const char* GetClassName() const;
  virtual bool IsKindOf(TClassId classId) const;
  virtual bool IsA(TClassId classId) const;
  virtual ~TAsset();
  // Drops what depends on the graphics device; RestoreResources brings it back after the device returns.
  virtual void ReleaseResources();
  virtual void RestoreResources();
  // Reads the asset's data; run by the loader thread. True on success.
  virtual bool Load();

  // Sets the load state to NotLoaded and queues the asset on the loader (waiting for the load when wait
  // is set). The asset must already be owned by a shared pointer; otherwise nothing is queued.
  void RequestLoad(bool wait);
  // RequestLoad(true): returns once the loader ran Load (or at once where the loader cannot wait).
  void LoadAndWait();

  // Written by the loader thread and polled by waiting threads; also set directly by the asset manager
  // and the preloader.
  std::atomic<int32_t> loadState{NotLoaded};
};

using TAssetPtr = std::shared_ptr<TAsset>;

// The standard extensions tried for a name without one, in search order.
extern const char* const kAssetExtensions[];
extern const int kAssetExtensionCount;

// The three pieces of an asset name. The options tail starts at the first "?"; the part tail at the first
// "<" before it; the base is the rest. Both tails keep their leading character.
struct TAssetNameParts {
  str base;
  str part;
  str options;
};
TAssetNameParts SplitAssetName(const str& name);

// The name up to its first "?".
str StripAssetOptions(const str& name);
// The base of name, then "?" and the sorted union of the option words of name and options ("slow,alpha",
// written without "?").
str AddAssetOptions(const str& name, const str& options);
// The base of name, then the sorted option words of name that are not in options; just the base when
// none is left.
str RemoveAssetOptions(const str& name, const str& options);
// name when the file layer has it, else name plus the first standard extension that exists, else empty.
str FindAssetFile(const str& name);

}  // namespace QB50
