// The texture atlas: members, the build on the loader thread (records, pages, proxies) and page restore.
#include "core/render/texture_atlas.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "core/render/animated_texture.h"
#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/resources/asset_manager.h"
#include "core/resources/loader.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "platform/system.h"

namespace QB50 {

namespace {

// Packs many textures onto shared pages and publishes each packed image as a proxy showing its
// rectangle. AddTexture queues members and Build requests the load once; Process then turns
// members into image records, packs pages until no records remain, and attaches the frames to the
// animations. Records are raw pointers owned by images and duplicates, deleted as proxies take
// their place. Stop requests are polled between steps and end the build early. Finished pages keep
// a pixel copy, from which RestoreResources refills them.
str AtlasCacheName(const void* atlas) {
  char buffer[40];
  snprintf(buffer, sizeof buffer, "atlas:%" PRIxPTR, reinterpret_cast<uintptr_t>(atlas));
  return str(buffer);
}

// Falls back to a mutex of its own when there is no renderer mutex. The result is not yet locked;
// the caller takes it.
TMutex& PageCopyMutex() {
  if (TMutex* m = TRenderer::GetRendererMutex()) return *m;
  return TextureRendererMutex();
}

// The cast is unchecked and relies on BuildTextures creating its records as TTextureImageInfo.
TTextureImageInfo* Record(TImageInfo* info) { return static_cast<TTextureImageInfo*>(info); }

}  // namespace

// Without a loader this answers false, so the build runs through.
bool LoaderStopRequested() {
  TLoader* loader = TLoader::GetInstance();
  return loader && loader->IsStopRequested();
}

// --- TTextureImageInfo --------------------------------------------------------------------------------------

void TTextureImageInfo::Validate() {
  // A missing source counts as 0 x 0. On a 64 pixel wide source, right 70 is cut to 64, while a
  // rectangle from 80 to 100 becomes left 80, right 64. BuildTextures recognises such an inverted
  // result as an empty frame.
  int w = source ? source->GetWidth() : 0, h = source ? source->GetHeight() : 0;
  TRect& r = sourceRect;
  if (r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h) return;
  LogWrite(StrPrintf("Bad TTextureInfo [%s] sourceRect[%d,%d][%d,%d] sourceTexture %d,%d", name.CStr(), r.left, r.top,
                     r.right, r.bottom, w, h));
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, w);
  r.bottom = std::min(r.bottom, h);
}

// --- TTextureAtlasData --------------------------------------------------------------------------------------

TTextureAtlasData::~TTextureAtlasData() {
  // Process holds this mutex for its whole run, so destruction waits for a running build before
  // freeing the records.
  TMutexLock lock(mutex);
  for (TImageInfo* r : images) delete r;
  // Only the first pointer is owned here; the second refers to a record in images.
  for (auto& d : duplicates) delete d.first;
  images.clear();
  duplicates.clear();
  pagePixels.clear();
}

// The caps keep doneUnits below totalUnits until the build has really ended.
void TTextureAtlasData::AddUnits(int n, int cap) {
  // With 10 units in total and a cap of 2, units are added only while fewer than 8 are done. As
  // long as n is not above cap, the sum stays below the total.
  if (doneUnits.load() < totalUnits.load() - cap) doneUnits += n;
}

bool TTextureAtlasData::Process() {
  TMutexLock lock(mutex);
  BuildTextures();
  // BuildTextures returns nothing, so a stop inside it has to be noticed by asking again.
  if (LoaderStopRequested()) {
    LogWrite(str("TTextureAtlasData::Process: Error! Aborting the build!"));
    return false;
  }
  // Each pass has to shrink images or the loop would not end, which is why PackPage first drops
  // records too large for a page.
  while (!images.empty()) {
    PackPage();
    AddUnits(2, 3);
    if (LoaderStopRequested()) {
      LogWrite(str("TTextureAtlasData::Process: Error! Aborting the build!"));
      return false;
    }
  }
  // Runs after the last page, when the frames' proxies exist. Moving members to keptAnimations
  // keeps them referenced once they leave the queue.
  while (!animatedMembers.empty()) {
    std::shared_ptr<TAnimatedTexture> member = animatedMembers.front();
    animatedMembers.pop_front();
    member->AttachAtlasFrames();
    keptAnimations.push_back(member);
    if (LoaderStopRequested()) return false;
  }
  // Makes up for the units the caps held back, so progress reads exactly 1 after a complete build.
  doneUnits = totalUnits.load();
  return true;
}

void TTextureAtlasData::BuildTextures() {
  while (!plainMembers.empty()) {
    TTexturePtr member = plainMembers.front();
    plainMembers.pop_front();
    if (member->loadState.load() != TAsset::Loaded && member->Load()) member->loadState = TAsset::Loaded;
    auto* r = new TTextureImageInfo;
    // Until the layout assigns a place, right and bottom simply carry the size. sourceRect is left
    // unset, which PackPage takes to mean the whole image.
    r->right = member->GetWidth();
    r->bottom = member->GetHeight();
    r->source = member;
    r->name = member->GetFileName();
    r->noRotate = member->IsNoRotate();
    images.push_back(r);
    if (LoaderStopRequested()) {
      LogWrite(str("TTextureAtlasData::BuildTextures: Aborting the build!"));
      return;
    }
  }

  // Members stay queued here, since Process still needs them to attach their frames.
  for (const std::shared_ptr<TAnimatedTexture>& member : animatedMembers) {
    if (member->loadState.load() != TAsset::Loaded && member->Load()) member->loadState = TAsset::Loaded;
    if (member->loadState.load() == TAsset::Loaded) {
      TAnimatedTextureData& d = member->GetData();
      int n = member->GetFrameCount();
      // The member was already counted once for packing, so 8 frames add 7 units.
      totalUnits += n - 1;
      std::map<std::tuple<int, int, int, int>, TTextureImageInfo*> firstOfRect;
      str base = StripAssetOptions(member->GetFileName());
      for (int f = 0; f < n; ++f) {
        // GetWidth and GetHeight take no frame number, so the frame has to be made current before
        // they are read.
        member->SetFrame(f);
        auto* r = new TTextureImageInfo;
        r->right = member->GetWidth();
        r->bottom = member->GetHeight();
        r->sourceRect = member->GetFrameRect(f);
        r->source = d.imageTexture;
        r->noRotate = d.noRotate;
        r->name = StrPrintf("%s[%d]", base.CStr(), f);
        r->Validate();
        const TRect& s = r->sourceRect;
        if (s.right <= s.left || s.bottom <= s.top) {
          // An empty frame (one that lay off its sheet) has nothing to pack: it keeps no texture.
          delete r;
          continue;
        }
        // Frames showing the same part of the sheet are packed once. For rectangles A, B, A, the
        // first two records go to images and the third to duplicates, pointing at the first A.
        auto [it, fresh] = firstOfRect.emplace(std::make_tuple(s.left, s.top, s.right, s.bottom), r);
        if (fresh)
          images.push_back(r);
        else
          duplicates.emplace_back(r, it->second);
      }
      // The records hold their own references to the sheet, so its pixels outlast this reset until
      // the last of them is packed.
      if (!d.keepSurface) {
        if (TAssetManager* manager = GetAssetManager()) manager->DeferRelease(d.imageTexture);
        d.imageTexture.reset();
      }
    }
    AddUnits(1, 2);
    if (LoaderStopRequested()) {
      LogWrite(str("TTextureAtlasData::BuildTextures: Aborting the build (second loop)!"));
      return;
    }
  }
}

// Fills one page. The layout leaves the placed records at the front of images, so the first
// layout.placed entries are copied, replaced by proxies and finally erased.
void TTextureAtlasData::PackPage() {
  const int maxSize = TTexture::GetMaxSize();
  // A record no page can take would stay behind for ever: leave it out (its frame duplicates with it).
  for (TImageInfo*& info : images) {
    if (!ExceedsAtlasPage(*info, maxSize)) continue;
    TTextureImageInfo* r = Record(info);
    LogWrite(StrPrintf("TTextureAtlasData::PackPage: %s (%u x %u) does not fit on an atlas page; left out",
                       r->name.CStr(), r->Width(), r->Height()));
    // Duplicates point at the record about to be deleted, so they must go first or they would be
    // left dangling.
    for (auto it = duplicates.begin(); it != duplicates.end();) {
      if (it->second != r) {
        ++it;
        continue;
      }
      delete it->first;
      it = duplicates.erase(it);
    }
    delete r;
    info = nullptr;
    AddUnits(1, 1);
  }
  std::erase(images, nullptr);
  if (images.empty()) return;

  TPageLayout layout = LayoutAtlasPage(images, maxSize, LoaderStopRequested);
  if (LoaderStopRequested()) return;
  AddUnits(1, 2);

  std::shared_ptr<TSurfaceTexture> page;
  // Keeps trying until a page can be created, pausing between attempts; a stop request is the
  // other way out.
  for (;;) {
    page = TSurfaceTexture::CreateEmpty(layout.width, layout.height, true, 0, true, true);
    if (page) break;
    Platform::SleepMs(1);
    if (LoaderStopRequested()) return;
  }
  pages.push_back(page);
  page->Clear();

  TTexturePtr pageTexture = page;
  for (int i = 0; i < layout.placed; ++i) {
    TTextureImageInfo* r = Record(images[size_t(i)]);
    r->Validate();
    TRect src = r->sourceRect;
    // No source rectangle was recorded, so the whole image is taken. A rotated record's place has
    // its sides exchanged: a 64 x 32 image occupies 32 x 64 on the page, and src must still be 64
    // x 32.
    if (src.right == 0) {
      src = r->rotated ? TRect(0, 0, r->bottom - r->top, r->right - r->left)
                       : TRect(0, 0, r->right - r->left, r->bottom - r->top);
    }
    if (r->source) {
      if (r->rotated) {
        // This path writes the page's pixels directly, so it holds the page copy mutex for the
        // whole copy.
        TMutexLock lock(PageCopyMutex());
        if (!lock.IsLocked()) return;
        CopyPixelsRotated(TPoint(r->left, r->top), pageTexture, src, r->source);
      } else {
        r->source->CopyToTexture(r->left, r->top, &src, pageTexture);
      }
    }
    TRect placed(r->left, r->top, r->right, r->bottom);
    str options("slow,proxyload");
    // AddTexture added these two options for loading; removing them registers the proxy under the
    // name without them.
    proxies.push_back(TProxyTexture::Create(RemoveAssetOptions(r->name, options), placed, pageTexture, r->rotated));
    for (auto it = duplicates.begin(); it != duplicates.end();) {
      if (it->second != r) {
        ++it;
        continue;
      }
      // A duplicate gets a proxy of its own over the same rectangle; no pixels are copied again.
      proxies.push_back(TProxyTexture::Create(RemoveAssetOptions(it->first->name, options), placed, pageTexture,
                                              r->rotated));
      delete it->first;
      it = duplicates.erase(it);
    }
    delete r;
    // The slot stays in images until the end of the page. Clearing it keeps the destructor from
    // deleting the record twice if a stop returns before the erase.
    images[size_t(i)] = nullptr;
    AddUnits(1, 1);
    if (LoaderStopRequested()) return;
  }

  // A copy of the page restores it after the device comes back.
  std::vector<uint32_t> copy(size_t(layout.width) * size_t(layout.height), 0);
  int pitch = 0;
  if (const uint32_t* px = page->Lock(false, &pitch)) {
    int w = page->GetWidth(), h = page->GetHeight();
    // Copied row by row because the pitch may be larger than the width, while the copy is packed
    // tightly.
    for (int y = 0; y < h; ++y)
      std::memcpy(&copy[size_t(y) * size_t(w)], px + size_t(y) * size_t(pitch), size_t(w) * 4);
    page->Unlock();
  }
  // Pushed even if the lock failed, leaving zeros, so that copies and pages keep matching indices.
  pagePixels.push_back(std::move(copy));
  images.erase(images.begin(), images.begin() + layout.placed);
}

void TTextureAtlasData::CopyPixelsRotated(TPoint position, const TTexturePtr& page, const TRect& rect,
                                          const TTexturePtr& source) {
  int srcPitch = 0;
  const uint32_t* src = source->Lock(false, &srcPitch);
  if (!src) return;
  int x = position.x, y = position.y;
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  auto bad = [&source](const char* which) {
    LogWrite(StrPrintf("TTextureAtlasData::CopyPixelsRotated given bad %s rect. [%s]", which,
                       source->GetFileName().CStr()));
  };
  // Oversized rectangles are logged and clipped rather than refused. If clipping leaves nothing or
  // a negative size, the loops below do not run.
  if (source->GetWidth() < rect.right) {
    bad("source");
    w = source->GetWidth() - rect.left;
  }
  if (source->GetHeight() < rect.bottom) {
    bad("source");
    h = source->GetHeight() - rect.top;
  }
  // The turn lays the source's width along the page's height, so w is checked against the height
  // and h against the width.
  if (page->GetHeight() < w + y) {
    bad("dest");
    w = page->GetHeight() - y;
  }
  if (page->GetWidth() < h + x) {
    bad("dest");
    h = page->GetWidth() - x;
  }
  int dstPitch = 0;
  // For a 3 x 2 source placed at (10, 20), its top-left pixel lands at column 10, row 22, and its
  // bottom-right one at column 11, row 20.
  if (uint32_t* dst = page->Lock(true, &dstPitch)) {
    // Source row i becomes page column x + i, its left edge the bottom: a quarter turn counter-clockwise,
    // which the proxy's rotated flag turns back when drawing.
    for (int i = 0; i < h; ++i)
      for (int k = 0; k < w; ++k)
        dst[size_t(y + w - 1 - k) * size_t(dstPitch) + size_t(x + i)] =
            src[size_t(rect.top + i) * size_t(srcPitch) + size_t(rect.left + k)];
    page->Unlock();
  }
  // Outside the page's branch, so the source is unlocked even when the page could not be locked.
  source->Unlock();
}

// --- TTextureAtlas ------------------------------------------------------------------------------------------

TTextureAtlas::TTextureAtlas() : data_(std::make_unique<TTextureAtlasData>()) {}

TTextureAtlas::~TTextureAtlas() {
  if (TAssetManager* manager = GetAssetManager()) manager->RemoveAsset(AtlasCacheName(this));
  data_.reset();
}

void TTextureAtlas::GetClassId() {}
const char* TTextureAtlas::GetClassName() const { return "TTextureAtlas"; }
bool TTextureAtlas::IsKindOf(TClassId classId) const {
  return classId == &TTextureAtlas::GetClassId || TAsset::IsKindOf(classId);
}

std::shared_ptr<TTextureAtlas> TTextureAtlas::Create(const str& name) {
  auto atlas = std::make_shared<TTextureAtlas>();
  // An unnamed atlas is keyed by its own address, which no other atlas shares while it lives.
  str key = name.HasText() ? name : AtlasCacheName(atlas.get());
  if (TAssetManager* manager = GetAssetManager()) manager->AddAsset(key, atlas, false);
  return atlas;
}

void TTextureAtlas::AddTexture(const str& name) {
  TTextureAtlasData& d = *data_;
  // The name is tried as an animation first; a result of another class falls through to the plain
  // lookup.
  TTexturePtr a = TAnimatedTexture::GetFromFile(AddAssetOptions(name, str("slow,alpha,proxyload,keepsurface")), false);
  if (a && a->IsKindOf(&TAnimatedTexture::GetClassId)) {
    d.animatedMembers.push_back(std::static_pointer_cast<TAnimatedTexture>(a));
    // One unit for packing, plus one if the member still has to be loaded.
    d.totalUnits += a->loadState.load() == TAsset::Loaded ? 1 : 2;
    return;
  }
  TTexturePtr t = TTexture::Get(AddAssetOptions(name, str("slow,proxyload")));
  // A name that yields no texture is skipped without a message and adds no units.
  if (!t) return;
  d.totalUnits += t->loadState.load() == TAsset::Loaded ? 1 : 2;
  d.plainMembers.push_back(t);
}

void TTextureAtlas::Build(bool wait) {
  TTextureAtlasData& d = *data_;
  // A second call does nothing, even with a different wait value.
  if (d.started) return;
  d.started = true;
  // When waiting, members are loaded before the request, leaving BuildTextures to load just those
  // that are still not loaded.
  if (wait) {
    for (const TTexturePtr& t : d.plainMembers)
      if (t->loadState.load() != TAsset::Loaded) t->LoadAndWait();
    for (const auto& a : d.animatedMembers) a->EnsureLoaded();
  }
  RequestLoad(wait);
}

float TTextureAtlas::GetProgress() const {
  const TTextureAtlasData& d = *data_;
  int32_t total = d.totalUnits.load();
  // Also avoids dividing by zero for an empty atlas. The result can fall during a build: 3 of 4
  // units becomes 3 of 11 when an animation turns out to have 8 frames.
  if (!d.started || total == 0) return 0;
  return float(d.doneUnits.load()) / float(total);
}

void TTextureAtlas::ReleaseResources() {
  for (const auto& page : data_->pages) page->ReleaseResources();
}

void TTextureAtlas::RestoreResources() {
  TTextureAtlasData& d = *data_;
  for (size_t i = 0; i < d.pages.size(); ++i) {
    const auto& page = d.pages[i];
    page->RestoreResources();
    // A build stopped while filling a page leaves that page without a copy; it is restored but not
    // refilled.
    if (i >= d.pagePixels.size()) continue;
    void* bits = nullptr;
    int pitch = 0;
    // Write-only is enough, because the loop overwrites the full width of each row.
    if (!page->Lock(&bits, &pitch, 2)) continue;
    auto* px = static_cast<uint32_t*>(bits);
    int w = page->GetWidth(), h = page->GetHeight();
    for (int y = 0; y < h; ++y)
      std::memcpy(px + size_t(y) * size_t(pitch), &d.pagePixels[i][size_t(y) * size_t(w)], size_t(w) * 4);
    page->Unlock();
  }
}

void RegisterAtlasFactory() {
  // The factory hands out the base type TPreloadAtlas, so its callers need not know TTextureAtlas.
  // It has to be registered before an atlas is requested through it.
  SetPreloadAtlasFactory([](const str& name) -> std::shared_ptr<TPreloadAtlas> { return TTextureAtlas::Create(name); });
}

}  // namespace QB50
