// The asset base class and the asset-name helpers.
#include "core/resources/asset.h"

#include <cstring>
#include <set>

#include "core/resources/asset_manager.h"
#include "core/resources/file.h"

namespace QB50 {

const char* const kAssetExtensions[] = {".xml", ".anm", ".jpg", ".jp2", ".png", ".spx",
                                        ".ogg", ".mesh", ".lua", ".q3d", ".dae", ".pvr"};
const int kAssetExtensionCount = static_cast<int>(sizeof(kAssetExtensions) / sizeof(kAssetExtensions[0]));

// --- TAsset -----------------------------------------------------------------------------------------------

TAsset::TAsset() = default;

TAsset::~TAsset() = default;

void TAsset::GetClassId() {}

const char* TAsset::GetClassName() const { return "TAsset"; }

bool TAsset::IsKindOf(TClassId classId) const { return classId == &TAsset::GetClassId; }

bool TAsset::IsA(TClassId classId) const { return classId == &TAsset::GetClassId; }

void TAsset::ReleaseResources() {}

void TAsset::RestoreResources() {}

bool TAsset::Load() { return false; }

void TAsset::RequestLoad(bool wait) {
  loadState = NotLoaded;
  // The loader keeps its own reference while the request is pending, so it needs a shared pointer; an
  // asset that nobody owns through one cannot be queued.
  TAssetPtr self = weak_from_this().lock();
  if (!self) return;
  if (TAssetManager* manager = GetAssetManager()) manager->RequestLoad(self, wait);
}

void TAsset::LoadAndWait() { RequestLoad(true); }

// --- Names ------------------------------------------------------------------------------------------------

namespace {

using OptionWords = std::set<str>;

// The option words after the first "?" of text. Pieces are cut at "," and at further "?"; empty pieces
// count, except the one after a separator that ends the text.
OptionWords ReadOptionWords(const str& text) {
  OptionWords words;
  const char* s = text.CStr();
  const char* q = std::strchr(s, '?');
  if (!q) return words;
  const char* p = q + 1;
  if (*p == '\0') return words;
  for (;;) {
    const char* end = p;
    while (*end != '\0' && *end != ',' && *end != '?') ++end;
    words.insert(str(p, static_cast<int>(end - p)));
    if (*end == '\0' || end[1] == '\0') break;
    p = end + 1;
  }
  return words;
}

str WriteOptionWords(const str& base, const OptionWords& words) {
  if (words.empty()) return base;
  str out = base;
  bool first = true;
  for (const str& word : words) {
    out += str(first ? "?" : ",");
    out += word;
    first = false;
  }
  return out;
}

}  // namespace

TAssetNameParts SplitAssetName(const str& name) {
  TAssetNameParts parts;
  str rest = name;
  int q = name.FindChar('?');
  if (q >= 0) {
    parts.options = name.Substr(q);
    rest = name.Substr(0, q);
  }
  int lt = rest.FindChar('<');
  if (lt >= 0) {
    parts.part = rest.Substr(lt);
    rest = rest.Substr(0, lt);
  }
  parts.base = rest;
  return parts;
}

str StripAssetOptions(const str& name) {
  int q = name.FindChar('?');
  return q >= 0 ? name.Substr(0, q) : name;
}

str AddAssetOptions(const str& name, const str& options) {
  OptionWords words = ReadOptionWords(name);
  for (const str& word : ReadOptionWords(str("?") + options)) words.insert(word);
  return WriteOptionWords(StripAssetOptions(name), words);
}

str RemoveAssetOptions(const str& name, const str& options) {
  OptionWords words = ReadOptionWords(name);
  for (const str& word : ReadOptionWords(str("?") + options)) words.erase(word);
  return WriteOptionWords(StripAssetOptions(name), words);
}

str FindAssetFile(const str& name) {
  if (FileExists(name)) return name;
  for (int i = 0; i < kAssetExtensionCount; ++i) {
    str candidate = name + str(kAssetExtensions[i]);
    if (FileExists(candidate)) return candidate;
  }
  return str();
}

}  // namespace QB50
