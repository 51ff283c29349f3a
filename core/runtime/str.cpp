// The engine string: shared blocks, code-point indexing with a position cache, edits and searches,
// plus the UTF-8/UTF-16 helpers, collation hook and Lua bridge.
#include "core/runtime/str.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include <lua.hpp>

#include "core/runtime/thread_index.h"

namespace QB50 {

namespace {

// Per-OS-thread token for the cache-owner rule; 0 means "not yet drawn".
std::atomic<uint32_t> g_nextThreadToken{1};
thread_local uint32_t t_threadToken = 0;

uint32_t ThreadToken() {
  if (t_threadToken == 0) t_threadToken = g_nextThreadToken.fetch_add(1, std::memory_order_relaxed);
  return t_threadToken;
}

// Bytes a lead byte claims; every byte below 0xC0 (ASCII and stray continuations) is one character.
inline int LeadClass(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Steps over one character, never past the terminator.
inline const char* StepChar(const char* p) {
  int cls = LeadClass(static_cast<unsigned char>(*p));
  ++p;
  for (int k = 1; k < cls && *p != '\0'; ++k) ++p;
  return p;
}

// True when a lead byte in the three bytes before `off` claims `off` as one of its own. A lead byte
// swallows whatever follows it, ASCII included, so in malformed text the byte reached by a backward
// step need not start a character; in well-formed text the previous lead always ends right before it.
inline bool MayBeSwallowed(const char* data, uint32_t off) {
  for (uint32_t k = 1; k <= 3 && k <= off; ++k)
    if (static_cast<uint32_t>(LeadClass(static_cast<unsigned char>(data[off - k]))) > k) return true;
  return false;
}

std::atomic<StrCollateProvider> g_collateProvider{nullptr};
std::atomic<StrCollateHandler> g_collateHandler{nullptr};
std::atomic<bool> g_collateAsked{false};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free UTF-8 helpers

int Utf8Encode(unsigned cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp <= 0xFFFF) {
    // The byte-order mark and the two non-characters never enter engine text.
    if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp <= 0x10FFFF) {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
  }
  return 0;
}

unsigned Utf8Decode(const char* p) {
  if (!p) return 0;
  auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 == 0) return 0;
  int cls = LeadClass(b0);
  if (cls == 1) return b0 >= 0x80 ? 0 : b0;
  static const uint32_t kOffset[5] = {0, 0, 0x3080, 0xE2080, 0x3C82080};
  uint32_t value = b0;
  for (int k = 1; k < cls; ++k) {
    auto b = static_cast<unsigned char>(p[k]);
    // Only the top bit is tested; a terminator fails it, so nothing past it is read.
    if ((b & 0x80) == 0) return 0;
    value = value * 64 + b;
  }
  return value - kOffset[cls];
}

int Utf8CharCount(const char* p) {
  if (!p) return 0;
  int n = 0;
  while (*p != '\0') {
    p = StepChar(p);
    ++n;
  }
  return n;
}

int Utf8ByteCount(const char* p, int n) {
  if (!p) return 0;
  const char* q = p;
  for (int k = 0; k < n && *q != '\0'; ++k) q = StepChar(q);
  return static_cast<int>(q - p);
}

unsigned ToLowerAscii(unsigned cp) { return cp < 128 ? static_cast<unsigned>(std::tolower(static_cast<int>(cp))) : 0; }

bool IsDigitAscii(unsigned cp) { return cp < 128 && std::isdigit(static_cast<int>(cp)) != 0; }

// ---------------------------------------------------------------------------------------------
// Collation

void SetCollateHandlerProvider(StrCollateProvider provider) {
  g_collateProvider.store(provider);
  g_collateHandler.store(nullptr);
  g_collateAsked.store(false, std::memory_order_release);
}

StrCollateProvider GetCollateHandlerProvider() { return g_collateProvider.load(); }

int StrCollate(const char* a, const char* b, bool ignoreCase) {
  if (!g_collateAsked.load(std::memory_order_acquire)) {
    StrCollateProvider provider = g_collateProvider.load();
    g_collateHandler.store(provider ? provider() : nullptr);
    g_collateAsked.store(true, std::memory_order_release);
  }
  if (!a) a = "";
  if (!b) b = "";
  if (StrCollateHandler handler = g_collateHandler.load()) return handler(a, b);
  if (ignoreCase) return strcasecmp(a, b);
  int r = std::strcmp(a, b);  // strcmp compares as unsigned char
  return (r > 0) - (r < 0);
}

// ---------------------------------------------------------------------------------------------
// StrData

StrData* StrData::CreateEmpty(int capacity) {
  auto* block = new StrData;
  block->capacity = static_cast<uint32_t>(std::max(capacity, 16));
  block->data = new char[block->capacity];
  block->data[0] = '\0';
  block->ownerThread = static_cast<uint32_t>(GetThreadIndex());
  block->ownerToken = ThreadToken();
  return block;
}

StrData* StrData::CreateFrom(const char* s) {
  if (!s) {
    StrData* block = CreateEmpty(16);
    block->charCount.store(0, std::memory_order_relaxed);
    block->byteLength.store(0, std::memory_order_relaxed);
    return block;
  }
  size_t len = std::strlen(s);
  auto* block = new StrData;
  block->capacity = static_cast<uint32_t>(len + 1);
  block->data = new char[len + 1];
  std::memcpy(block->data, s, len + 1);
  block->byteLength.store(static_cast<int32_t>(len), std::memory_order_relaxed);
  block->charCount.store(len == 0 ? 0 : (len == 1 ? 1 : -1), std::memory_order_relaxed);
  block->ownerThread = static_cast<uint32_t>(GetThreadIndex());
  block->ownerToken = ThreadToken();
  return block;
}

void StrData::Release(StrData* block) {
  if (block && block->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete[] block->data;
    delete block;
  }
}

uint32_t StrData::CharToByteOffset(int index) {
  if (index == 0) return 0;
  const uint32_t i = static_cast<uint32_t>(index);
  uint32_t ch = 0;
  uint32_t off = 0;
  bool fromFront = false;
  if (i >= cacheChar) {
    ch = cacheChar;
    off = cacheByte;
  } else if (i > cacheChar / 2) {
    // Walk back: one byte, then over continuation bytes. Stray continuation bytes count as
    // characters of their own going forward, and a lead byte claims the bytes after it whatever
    // they are; so when the lead found does not claim exactly the bytes stepped over, or an
    // earlier lead may claim it, the text is malformed here and only a walk from the front is exact.
    ch = cacheChar;
    off = cacheByte;
    while (ch > i) {
      uint32_t start = off;
      --off;
      while (off > 0 && IsContinuation(static_cast<unsigned char>(data[off]))) --off;
      if (static_cast<uint32_t>(LeadClass(static_cast<unsigned char>(data[off]))) != start - off ||
          MayBeSwallowed(data, off)) {
        fromFront = true;
        break;
      }
      --ch;
    }
  } else {
    fromFront = true;
  }
  if (fromFront) {
    ch = 0;
    off = 0;
  }
  // Forward from (ch, off); the terminator ends the walk, and the cache keeps only positions that
  // were really reached so that it always names a character start.
  const char* p = data + off;
  while (ch < i && *p != '\0') {
    p = StepChar(p);
    ++ch;
  }
  off = static_cast<uint32_t>(p - data);
  cacheChar = ch;
  cacheByte = off;
  return off;
}

// ---------------------------------------------------------------------------------------------
// str: construction and assignment

str::str(const char* s) : d_(StrData::CreateFrom(s)) {}

str::str(const char* bytes, int n) {
  if (n < 0 || !bytes) n = 0;
  d_ = StrData::CreateEmpty(n + 1);
  if (n > 0) std::memcpy(d_->data, bytes, static_cast<size_t>(n));
  d_->data[n] = '\0';
  // A NUL among the bytes ends the text; the stored length must agree with what strlen sees.
  d_->byteLength.store(static_cast<int32_t>(strnlen(d_->data, static_cast<size_t>(n))),
                       std::memory_order_relaxed);
}

str::str(unsigned codePoint) {
  char buf[4];
  int n = codePoint == 0 ? 0 : Utf8Encode(codePoint, buf);
  if (n == 0) return;
  d_ = StrData::CreateEmpty(n + 1);
  std::memcpy(d_->data, buf, static_cast<size_t>(n));
  d_->data[n] = '\0';
  d_->charCount.store(1, std::memory_order_relaxed);
  d_->byteLength.store(n, std::memory_order_relaxed);
}

str::str(const str& other) noexcept : d_(other.d_) {
  if (d_) d_->refcount.fetch_add(1, std::memory_order_relaxed);
}

str::str(str&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }

str::~str() { StrData::Release(d_); }

str& str::operator=(const str& other) {
  if (d_ == other.d_) return *this;
  if (other.d_) other.d_->refcount.fetch_add(1, std::memory_order_relaxed);
  StrData::Release(d_);
  d_ = other.d_;
  return *this;
}

str& str::operator=(str&& other) noexcept {
  if (this != &other) {
    StrData::Release(d_);
    d_ = other.d_;
    other.d_ = nullptr;
  }
  return *this;
}

str& str::operator=(const char* s) {
  // The new block is built before the old one goes: s may point into it.
  StrData* fresh = StrData::CreateFrom(s);
  StrData::Release(d_);
  d_ = fresh;
  return *this;
}

str& str::Assign(const char* bytes, int n) { return *this = str(bytes, n); }

void str::Unshare() {
  if (d_ && d_->refcount.load(std::memory_order_acquire) > 1) *this = d_->data;
}

void str::UnshareForWalk() const {
  if (d_ && d_->ownerToken != ThreadToken() && d_->refcount.load(std::memory_order_acquire) > 1)
    const_cast<str*>(this)->operator=(d_->data);
}

void str::Reallocate(int n) {
  if (!d_) {
    d_ = StrData::CreateEmpty(n);
    return;
  }
  int bytes = ByteLength();
  StrData* fresh = StrData::CreateEmpty(std::max(n, bytes + 1));
  std::memcpy(fresh->data, d_->data, static_cast<size_t>(bytes) + 1);
  fresh->charCount.store(d_->charCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
  fresh->byteLength.store(bytes, std::memory_order_relaxed);
  StrData::Release(d_);
  d_ = fresh;
}

void str::Grow(int needed) {
  if (!d_ || d_->capacity < static_cast<uint32_t>(needed)) Reallocate(needed);
}

// ---------------------------------------------------------------------------------------------
// Queries

const char* str::CStr() const { return d_ ? d_->data : ""; }

bool str::IsEmpty() const { return !d_ || d_->data[0] == '\0'; }

bool str::HasText() const { return !IsEmpty(); }

int str::ByteLength() const {
  if (!d_) return 0;
  int32_t n = d_->byteLength.load(std::memory_order_relaxed);
  if (n < 0) {
    n = static_cast<int32_t>(std::strlen(d_->data));
    d_->byteLength.store(n, std::memory_order_relaxed);
  }
  return n;
}

int str::Length() const {
  if (!d_) return 0;
  int32_t n = d_->charCount.load(std::memory_order_relaxed);
  if (n < 0) {
    n = Utf8CharCount(d_->data);
    d_->charCount.store(n, std::memory_order_relaxed);
  }
  return n;
}

bool str::IsAscii() const {
  for (const char* p = CStr(); *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

int str::ResolveIndex(int i) const {
  if (i >= 0) return i;
  i += Length();
  return i < 0 ? 0 : i;
}

int str::ResolveStart(int i, StrFlags flags) const {
  if (i == StrDefaultIndex) {
    if (!flags.Has(StrFlags::Backwards)) return 0;
    return d_ ? Length() - 1 : -1;
  }
  return std::min(Length(), ResolveIndex(i));
}

unsigned str::CharAt(int i) const {
  if (!d_) return 0;
  i = ResolveIndex(i);
  if (i == 0) return Utf8Decode(d_->data);
  UnshareForWalk();
  if (i >= Length()) return 0;
  return Utf8Decode(d_->data + d_->CharToByteOffset(i));
}

int str::Compare(const str& other, StrFlags flags) const {
  if (d_ == other.d_) return 0;
  if (d_ && other.d_) {
    int r = StrCollate(d_->data, other.d_->data, flags.Has(StrFlags::IgnoreCase));
    return (r > 0) - (r < 0);
  }
  if (!d_) return other.HasText() ? -1 : 0;
  return HasText() ? 1 : 0;
}

bool str::operator==(const str& other) const {
  return ByteLength() == other.ByteLength() && Compare(other, 0) == 0;
}

bool str::operator!=(const str& other) const { return Compare(other, 0) != 0; }

bool str::operator<(const str& other) const { return Compare(other, 0) < 0; }

bool str::operator>=(const str& other) const { return Compare(other, 0) >= 0; }

int str::ToInt(int i) const {
  if (!d_) return 0;
  i = ResolveIndex(i);
  if (i != 0) {
    UnshareForWalk();
    if (i >= Length()) return 0;
  }
  // strtol rather than atoi: same digits, but out-of-range input is defined (clamped).
  long v = std::strtol(d_->data + (i ? d_->CharToByteOffset(i) : 0), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

unsigned long str::ToULong(int i, int base) const {
  if (!d_) return 0;
  i = ResolveIndex(i);
  if (i != 0) {
    UnshareForWalk();
    if (i >= Length()) return 0;
  }
  return std::strtoul(d_->data + (i ? d_->CharToByteOffset(i) : 0), nullptr, base);
}

float str::ToFloat(int i) const {
  if (!d_) return 0.0f;
  i = ResolveIndex(i);
  if (i != 0) {
    UnshareForWalk();
    if (i >= Length()) return 0.0f;
  }
  double v = std::atof(d_->data + (i ? d_->CharToByteOffset(i) : 0));
  // Narrowing a double beyond float's range is undefined; saturate to infinity as the FPU would.
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}

// ---------------------------------------------------------------------------------------------
// Changes in place

str& str::operator+=(const str& other) {
  if (!other.d_) return *this;
  str keep(other);  // other may be this very string; keep its text alive across a reallocation
  Unshare();
  int oldBytes = ByteLength();
  int oldChars = d_ ? d_->charCount.load(std::memory_order_relaxed) : 0;
  int addBytes = keep.ByteLength();
  int addChars = keep.d_->charCount.load(std::memory_order_relaxed);
  Grow(oldBytes + addBytes + 1);
  std::memcpy(d_->data + oldBytes, keep.d_->data, static_cast<size_t>(addBytes) + 1);
  d_->byteLength.store(oldBytes + addBytes, std::memory_order_relaxed);
  d_->charCount.store(oldChars >= 0 && addChars >= 0 ? oldChars + addChars : -1,
                      std::memory_order_relaxed);
  return *this;
}

str& str::Append(const char* bytes, int n) { return *this += str(bytes, n); }

str& str::operator+=(unsigned codePoint) {
  char buf[4];
  int n = codePoint == 0 ? 0 : Utf8Encode(codePoint, buf);
  if (n == 0) return *this;
  Unshare();
  int oldBytes = ByteLength();
  int oldChars = d_ ? d_->charCount.load(std::memory_order_relaxed) : 0;
  Grow(oldBytes + 5);
  std::memcpy(d_->data + oldBytes, buf, static_cast<size_t>(n));
  d_->data[oldBytes + n] = '\0';
  d_->byteLength.store(oldBytes + n, std::memory_order_relaxed);
  d_->charCount.store(oldChars >= 0 ? oldChars + 1 : -1, std::memory_order_relaxed);
  return *this;
}

str& str::Insert(int i, str s) {
  if (s.IsEmpty()) return *this;
  i = ResolveIndex(i);
  if (i == 0) return *this = s + *this;
  if (!d_ || i >= Length()) return *this += s;
  Unshare();
  int bytes = ByteLength();
  int addBytes = s.ByteLength();
  Grow(bytes + addBytes + 1);
  uint32_t off = d_->CharToByteOffset(i);
  std::memmove(d_->data + off + addBytes, d_->data + off, static_cast<size_t>(bytes) - off + 1);
  std::memcpy(d_->data + off, s.d_->data, static_cast<size_t>(addBytes));
  d_->byteLength.store(bytes + addBytes, std::memory_order_relaxed);
  int chars = d_->charCount.load(std::memory_order_relaxed);
  int addChars = s.d_->charCount.load(std::memory_order_relaxed);
  d_->charCount.store(chars >= 0 && addChars >= 0 ? chars + addChars : -1, std::memory_order_relaxed);
  if (d_->cacheChar > static_cast<uint32_t>(i)) d_->cacheChar = d_->cacheByte = 0;
  return *this;
}

str& str::Erase(int start, int count) {
  Unshare();
  if (IsEmpty()) return *this;
  const int n = Length();
  if (start < 0) start = std::max(0, start + n);
  if (start >= n) return *this;
  if (count < 0) count = n - start;
  uint32_t off = d_->CharToByteOffset(start);
  if (count >= n - start) {
    d_->data[off] = '\0';
    d_->charCount.store(start, std::memory_order_relaxed);
    d_->byteLength.store(static_cast<int32_t>(off), std::memory_order_relaxed);
  } else {
    int bytes = ByteLength();
    int cut = Utf8ByteCount(d_->data + off, count);
    std::memmove(d_->data + off, d_->data + off + cut, static_cast<size_t>(bytes) - off - cut + 1);
    d_->byteLength.store(bytes - cut, std::memory_order_relaxed);
    d_->charCount.store(n - count, std::memory_order_relaxed);
  }
  if (d_->cacheChar > static_cast<uint32_t>(start)) d_->cacheChar = d_->cacheByte = 0;
  return *this;
}

str& str::Replace(str find, str with, StrFlags flags, int start) {
  Unshare();
  // The loop places the replacement at the index Find returns, so an index past the match
  // would write beyond the text: IndexAfter has no meaning here and is dropped.
  flags = StrFlags(flags.Raw() & ~static_cast<uint32_t>(StrFlags::IndexAfter));
  const bool backwards = flags.Has(StrFlags::Backwards);
  const bool ignoreCase = flags.Has(StrFlags::IgnoreCase);
  const int findBytes = find.ByteLength();
  const int withBytes = with.ByteLength();
  if (findBytes == 0 && withBytes == 0) return *this;
  const int findChars = find.Length();
  const int withChars = with.Length();
  const int deltaChars = withChars - findChars;
  for (;;) {
    int h = Find(find, flags, start);
    if (h < 0) break;
    int bytes = ByteLength();
    uint32_t off = h ? d_->CharToByteOffset(h) : 0;
    // A caseless match compares code points, and the decoder accepts overlong forms, so the text
    // may spell the match in more or fewer bytes than the find text: cut what actually matched.
    const int matchBytes = ignoreCase ? Utf8ByteCount(d_->data + off, findChars) : findBytes;
    const int deltaBytes = withBytes - matchBytes;
    start = backwards ? h - 1 : h + withChars;
    if (deltaBytes > 0) Grow(bytes + deltaBytes + 1);
    if (deltaBytes != 0)
      std::memmove(d_->data + off + withBytes, d_->data + off + matchBytes,
                   static_cast<size_t>(bytes) - off - matchBytes + 1);
    std::memcpy(d_->data + off, with.CStr(), static_cast<size_t>(withBytes));
    if (static_cast<uint32_t>(h) < d_->cacheChar) d_->cacheChar = d_->cacheByte = 0;
    d_->charCount.store(Length() + deltaChars, std::memory_order_relaxed);
    d_->byteLength.store(bytes + deltaBytes, std::memory_order_relaxed);
    if (!flags.Has(StrFlags::All)) break;
    if (backwards && h == 0) break;
    // An empty find text matches again right where the next search starts, so going on would
    // insert forever: it is replaced once.
    if (findBytes == 0) break;
  }
  return *this;
}

str& str::MakeLower() {
  Unshare();
  if (IsEmpty()) return *this;
  for (char* p = d_->data; *p != '\0'; ++p) {
    auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) *p = static_cast<char>(std::tolower(b));
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// New strings

str str::operator+(const str& other) const {
  int a = ByteLength();
  int b = other.ByteLength();
  str r;
  r.d_ = StrData::CreateEmpty(a + b + 1);
  std::memcpy(r.d_->data, CStr(), static_cast<size_t>(a));
  std::memcpy(r.d_->data + a, other.CStr(), static_cast<size_t>(b) + 1);
  r.d_->byteLength.store(a + b, std::memory_order_relaxed);
  int ca = d_ ? d_->charCount.load(std::memory_order_relaxed) : 0;
  int cb = other.d_ ? other.d_->charCount.load(std::memory_order_relaxed) : 0;
  r.d_->charCount.store(ca >= 0 && cb >= 0 ? ca + cb : -1, std::memory_order_relaxed);
  return r;
}

str str::operator+(unsigned codePoint) const {
  str r(*this);
  r += codePoint;
  return r;
}

str str::Substr(int start, int count) const {
  if (IsEmpty()) return str();
  UnshareForWalk();
  const int n = Length();
  start = ResolveIndex(start);
  if (start >= n) return str();
  if (count == -1 || count > n - start) count = n - start;
  if (count <= 0) return str();
  uint32_t off = start ? d_->CharToByteOffset(start) : 0;
  int bytes = Utf8ByteCount(d_->data + off, count);
  str r(d_->data + off, bytes);
  r.d_->charCount.store(count, std::memory_order_relaxed);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Searches

// Both searches start here: nothing in an empty string; from past the end a forward search finds nothing
// and a backward one starts at the last character. The block is made safe to walk first.
int str::FirstSearchPosition(int start, StrFlags flags) const {
  if (IsEmpty()) return -1;
  UnshareForWalk();
  const int n = ResolveStart(start, flags);
  if (n < Length()) return n;
  return flags.Has(StrFlags::Backwards) ? Length() - 1 : -1;
}

int str::FindChar(unsigned cp, StrFlags flags, int start) const {
  const int n = FirstSearchPosition(start, flags);
  if (n < 0) return -1;
  const int len = Length();
  const bool backwards = flags.Has(StrFlags::Backwards);
  const bool ignoreCase = flags.Has(StrFlags::IgnoreCase);
  if (ignoreCase && cp < 128) cp = ToLowerAscii(cp);
  const int after = flags.Has(StrFlags::IndexAfter) ? 1 : 0;
  for (int p = n; backwards ? p >= 0 : p < len; p += backwards ? -1 : 1) {
    unsigned c = CharAt(p);
    if (!backwards && c == 0) break;
    if (ignoreCase && c < 128) c = ToLowerAscii(c);
    if (c == cp) return p + after;
    if (flags.Has(StrFlags::Anchored)) break;
  }
  return -1;
}

int str::Find(str needle, StrFlags flags, int start) const {
  const int n = FirstSearchPosition(start, flags);
  if (n < 0) return -1;
  const int len = Length();
  const bool backwards = flags.Has(StrFlags::Backwards);
  const bool ignoreCase = flags.Has(StrFlags::IgnoreCase);
  const int needleChars = needle.Length();
  const int limit = len - needleChars + 1;
  if (ignoreCase) needle.MakeLower();
  const char* want = needle.CStr();
  const size_t wantBytes = static_cast<size_t>(needle.ByteLength());

  auto matchesAt = [&](int p) {
    const char* text = d_->data + (p ? d_->CharToByteOffset(p) : 0);
    if (!ignoreCase) return std::strncmp(text, want, wantBytes) == 0;
    const char* w = want;
    while (*w != '\0') {
      unsigned c = Utf8Decode(text);
      if (c < 128) c = ToLowerAscii(c);
      if (c != Utf8Decode(w) || *text == '\0') return false;
      text = StepChar(text);
      w = StepChar(w);
    }
    return true;
  };

  for (int p = n; backwards ? p >= 0 : p < limit; p += backwards ? -1 : 1) {
    if (CharAt(p) == 0) break;
    if (matchesAt(p)) return flags.Has(StrFlags::IndexAfter) ? p + needleChars : p;
    if (flags.Has(StrFlags::Anchored)) break;
  }
  return -1;
}

int str::FindFirstOf(const str& set, int start) const {
  if (IsEmpty() || set.IsEmpty()) return -1;
  int b = ResolveStart(start, 0);
  const int len = Length();
  if (b >= len) return -1;
  std::vector<unsigned> codes;
  for (const char* p = set.CStr(); *p != '\0'; p = StepChar(p)) {
    unsigned c = Utf8Decode(p);
    if (c != 0) codes.push_back(c);  // malformed bytes decode to 0 and must not match anything
  }
  std::sort(codes.begin(), codes.end());
  for (int p = b; p < len; ++p) {
    unsigned c = CharAt(p);
    if (c != 0 && std::binary_search(codes.begin(), codes.end(), c)) return p;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Free string helpers

float StrToFloat(const char* s) { return str(s).ToFloat(0); }

str UnescapePercent(const str& s) {
  str r(s);
  r.Replace("%%", "%", StrFlags::All, StrDefaultIndex);
  return r;
}

WideStr& WideStr::operator=(WideStr&& other) noexcept {
  if (this != &other) {
    delete[] p_;
    p_ = other.p_;
    other.p_ = nullptr;
  }
  return *this;
}

int WideStr::Length() const {
  int n = 0;
  if (p_)
    while (p_[n] != 0) ++n;
  return n;
}

// Strict UTF-8 to UTF-16, as the system converter behaves: every invalid sequence (bad
// continuation, overlong form, surrogate, beyond U+10FFFF) becomes one U+FFFD.
WideStr Utf8ToWide(const str& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.CStr());
  // Each byte yields at most one unit and four-byte sequences yield two, so bytes + 1 suffices.
  auto* out = new char16_t[static_cast<size_t>(s.ByteLength()) + 1];
  size_t n = 0;
  while (*p != 0) {
    unsigned b0 = *p;
    int need = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
      out[n++] = static_cast<char16_t>(b0);
      ++p;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      out[n++] = 0xFFFD;
      ++p;
      continue;
    }
    int k = 1;
    for (; k <= need; ++k) {
      if (!IsContinuation(p[k])) break;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (k <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out[n++] = 0xFFFD;
      p += k;  // skip the lead and the continuation bytes that belonged to the broken sequence
      continue;
    }
    p += need + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out[n] = 0;
  return WideStr(out);
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Encoded directly (not with Utf8Encode) so that
// a byte-order mark in the UTF-16 text survives the conversion.
str WideToUtf8(const char16_t* w) {
  if (!w) return str("");
  size_t units = 0;
  while (w[units] != 0) ++units;
  std::vector<char> buf(4 * (units + 1));
  size_t n = 0;
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = w[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      buf[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  buf[n] = '\0';
  return str(buf.data());
}

void LuaPushStr(lua_State* L, const str& s) { lua_pushstring(L, s.CStr()); }

str LuaToStr(lua_State* L, int index) {
  // A null answer (neither string nor number) becomes an empty block.
  return str(lua_tolstring(L, index, nullptr));
}

}  // namespace QB50
