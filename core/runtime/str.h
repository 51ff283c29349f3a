// The engine's string type: UTF-8 text in a reference-counted block that copies share, indexed by
// code point with a cached position so index loops stay linear; plus the UTF-8/UTF-16 helpers,
// the collation hook and the Lua bridge that every module uses to move text around.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

struct lua_State;

namespace QB50 {

// Search start meaning "the natural start": index 0 forwards, the last character backwards.
constexpr int StrDefaultIndex = -100000000;

// Option bits of the search operations; a plain word converts implicitly, so callers may write
// StrFlags::IgnoreCase | StrFlags::All, or 0.
struct StrFlags {
  enum : uint32_t {
    None = 0,
    IgnoreCase = 1,  // ASCII letters compare without case; code points >= 128 compare exactly
    All = 2,         // Replace every occurrence instead of the first
    Backwards = 4,   // search from the start position towards the beginning
    IndexAfter = 8,  // return the index just after the match
    Anchored = 16,   // test the start position only
  };

  uint32_t bits = 0;

  constexpr StrFlags() = default;
  constexpr StrFlags(uint32_t raw) : bits(raw) {}

  constexpr bool Has(uint32_t bit) const { return (bits & bit) != 0; }
  constexpr uint32_t Raw() const { return bits; }
  friend constexpr StrFlags operator|(StrFlags a, StrFlags b) { return StrFlags(a.bits | b.bits); }
};

// The shared block behind a str. The counts are stored lazily from any thread (every thread
// computes the same value), so they are atomic; the position cache is only moved by the thread
// that created the block, or by a thread that holds the block alone.
struct StrData {
  char* data = nullptr;                 // NUL-terminated UTF-8 in a buffer of `capacity` bytes
  std::atomic<int32_t> refcount{1};     // str objects sharing this block
  std::atomic<int32_t> charCount{-1};   // code points; -1 = not yet known
  std::atomic<int32_t> byteLength{-1};  // bytes before the terminator; -1 = not yet known
  uint32_t capacity = 0;
  uint32_t cacheChar = 0;    // a character index ...
  uint32_t cacheByte = 0;    // ... and the byte offset where it starts; (0, 0) is always valid
  uint32_t ownerThread = 0;  // thread index of the creating thread
  // Threads that never took an engine index (plain worker threads) all read index 0, so the
  // walk rule compares this per-OS-thread token instead; it is never shared by two threads.
  uint32_t ownerToken = 0;

  // Empty text in a buffer of max(capacity, 16) bytes, both counts unknown.
  static StrData* CreateEmpty(int capacity);
  // Exact copy of a C string (capacity length + 1); a null pointer gives an empty 16-byte block.
  static StrData* CreateFrom(const char* s);
  // Drops one reference; the last one frees the block.
  static void Release(StrData* block);

  // Byte offset of character i, walking from the cached position and caching the answer.
  uint32_t CharToByteOffset(int i);
};

class str {
 public:
  str() noexcept = default;
  str(const char* s);                         // always a fresh block (null gives an empty block)
  str(const char* bytes, int n);              // n bytes and a terminator
  explicit str(unsigned codePoint);           // one character; 0 or an unencodable one is null
  str(const str& other) noexcept;             // shares the block
  str(str&& other) noexcept;
  ~str();

  str& operator=(const str& other);
  str& operator=(str&& other) noexcept;
  str& operator=(const char* s);
  str& Assign(const char* bytes, int n);

  // Queries.
  const char* CStr() const;
  bool IsEmpty() const;
  bool HasText() const;
  int ByteLength() const;
  int Length() const;
  bool IsAscii() const;
  unsigned CharAt(int i) const;
  int Compare(const str& other, StrFlags flags = 0) const;
  bool operator==(const str& other) const;
  bool operator!=(const str& other) const;
  bool operator<(const str& other) const;
  bool operator>=(const str& other) const;
  int ToInt(int i = 0) const;
  unsigned long ToULong(int i = 0, int base = 10) const;
  float ToFloat(int i = 0) const;

  // Changes in place; each returns the string itself.
  str& operator+=(const str& other);
  str& Append(const char* bytes, int n);
  str& operator+=(unsigned codePoint);
  str& Insert(int i, str s);
  str& Erase(int start, int count = -1);
  str& Replace(str find, str with, StrFlags flags = 0, int start = StrDefaultIndex);
  str& MakeLower();

  // New strings.
  str operator+(const str& other) const;
  str operator+(unsigned codePoint) const;
  str Substr(int start, int count = -1) const;

  // Searches: character indexes, -1 when nothing is found.
  int FindChar(unsigned codePoint, StrFlags flags = 0, int start = StrDefaultIndex) const;
  int Find(str needle, StrFlags flags = 0, int start = StrDefaultIndex) const;
  int FindFirstOf(const str& set, int start = StrDefaultIndex) const;

  // Index rules: a negative index counts from the end (not below 0).
  int ResolveIndex(int i) const;
  int ResolveStart(int i, StrFlags flags) const;

  // Moves the text into a fresh private block of n bytes (at least 16); the cache restarts.
  void Reallocate(int n);

  // The shared block (null for the null string); for diagnostics and tests.
  const StrData* Block() const { return d_; }

 private:
  friend str StrFormatV(const char* format, va_list args);

  void Unshare();            // writers: own the block alone
  void UnshareForWalk() const;  // readers that move the cache: copy a foreign shared block
  // The first position a search tests, or -1 when there is none (see the .cpp).
  int FirstSearchPosition(int start, StrFlags flags) const;
  void Grow(int needed);     // capacity of at least `needed` bytes, exactly that when growing

  // Mutable because reading by index may swap in a private copy (see UnshareForWalk); a single
  // str object is never used from two threads at once.
  mutable StrData* d_ = nullptr;
};

// Owner of a NUL-terminated UTF-16 string produced by Utf8ToWide.
class WideStr {
 public:
  WideStr() = default;
  explicit WideStr(char16_t* owned) : p_(owned) {}
  WideStr(WideStr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  WideStr& operator=(WideStr&& other) noexcept;
  WideStr(const WideStr&) = delete;
  WideStr& operator=(const WideStr&) = delete;
  ~WideStr() { delete[] p_; }

  // Never null: an empty WideStr reads as the empty text.
  const char16_t* Data() const { return p_ ? p_ : u""; }
  int Length() const;  // UTF-16 units before the terminator

 private:
  char16_t* p_ = nullptr;
};

// UTF-8 helpers. Lead bytes >= 0xF0 start 4-byte sequences, 0xE0-0xEF 3-byte, 0xC0-0xDF 2-byte,
// everything below 0xC0 counts as one character; no walk reads past the terminator.
int Utf8Encode(unsigned codePoint, char* out);  // 1..4 bytes written; 0 = refused
unsigned Utf8Decode(const char* p);             // 0 for malformed or empty
int Utf8CharCount(const char* p);
int Utf8ByteCount(const char* p, int n);
unsigned ToLowerAscii(unsigned codePoint);      // 0 for code points >= 128
bool IsDigitAscii(unsigned codePoint);

// Collation. The localized-string layer sits above this module, so it registers a provider at
// start-up; StrCollate asks the provider once, on its first call, and keeps the answer.
using StrCollateHandler = int (*)(const char* a, const char* b);
using StrCollateProvider = StrCollateHandler (*)();
// Installs the provider (null removes it) and forgets any answer kept from an earlier provider.
void SetCollateHandlerProvider(StrCollateProvider provider);
StrCollateProvider GetCollateHandlerProvider();
int StrCollate(const char* a, const char* b, bool ignoreCase);

float StrToFloat(const char* s);
str UnescapePercent(const str& s);  // every "%%" becomes "%"

WideStr Utf8ToWide(const str& s);
str WideToUtf8(const char16_t* w);

void LuaPushStr(lua_State* L, const str& s);
str LuaToStr(lua_State* L, int index);

}  // namespace QB50
