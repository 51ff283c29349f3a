// Engine string: sharing, code-point indexing and its cache, edits, searches, conversions.
#include "core/runtime/str.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/thread_index.h"

using namespace QB50;

namespace {

// a, e-acute, euro sign, grinning face: 1 + 2 + 3 + 4 bytes.
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Str, NullAndEmptyBlockReadAlike) {
  str null;
  str empty("");
  str fromNullPtr(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.Block(), nullptr);
  ASSERT_NE(fromNullPtr.Block(), nullptr);
  for (const str* s : {&null, &empty, &fromNullPtr}) {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_FALSE(s->HasText());
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->ByteLength(), 0);
    EXPECT_STREQ(s->CStr(), "");
    EXPECT_TRUE(s->IsAscii());
  }
  EXPECT_EQ(null.Compare(empty), 0);
  EXPECT_EQ(empty.Compare(null), 0);
  EXPECT_TRUE(null == empty);
  EXPECT_FALSE(null != empty);
  EXPECT_EQ(fromNullPtr.Block()->capacity, 16u);
}

TEST(Str, BlockCreationRules) {
  str s("hello");
  EXPECT_EQ(s.Block()->capacity, 6u);  // exact copy of a C string
  EXPECT_EQ(s.Block()->byteLength.load(), 5);
  EXPECT_EQ(s.Block()->charCount.load(), -1);  // counted lazily
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Block()->charCount.load(), 5);

  str bytes("abcdef", 3);
  EXPECT_STREQ(bytes.CStr(), "abc");
  EXPECT_EQ(bytes.Block()->capacity, 16u);

  str t;
  t += str("x");  // a fresh block from growth keeps at least 16 bytes, so short appends stay put
  const StrData* block = t.Block();
  t += str("yz");
  EXPECT_EQ(t.Block(), block);
  EXPECT_STREQ(t.CStr(), "xyz");
}

TEST(Str, CopiesShareAndWritersUnshare) {
  str a("shared");
  str b(a);
  EXPECT_EQ(a.Block(), b.Block());
  EXPECT_EQ(a.Block()->refcount.load(), 2);
  b += str("!");
  EXPECT_NE(a.Block(), b.Block());
  EXPECT_EQ(a.Block()->refcount.load(), 1);
  EXPECT_STREQ(a.CStr(), "shared");
  EXPECT_STREQ(b.CStr(), "shared!");

  str c(a);
  c.MakeLower();
  c = c;  // self-assignment keeps the block
  EXPECT_EQ(c.Block()->refcount.load(), 1);

  str self("ab");
  self += self;
  EXPECT_STREQ(self.CStr(), "abab");
  EXPECT_EQ(self.Length(), 4);
}

TEST(Str, MixedWidthIndexing) {
  str s(kMixed);
  EXPECT_EQ(s.Length(), 4);
  EXPECT_EQ(s.ByteLength(), 10);
  EXPECT_FALSE(s.IsAscii());
  const struct {
    int index;
    unsigned cp;
  } cases[] = {{3, 0x1F600}, {-1, 0x1F600}, {4, 0}, {-9, 'a'}, {0, 'a'}, {1, 0xE9}, {2, 0x20AC}, {100, 0}};
  for (const auto& c : cases) EXPECT_EQ(s.CharAt(c.index), c.cp) << "index " << c.index;

  str sub = s.Substr(1, 2);
  EXPECT_EQ(sub.Length(), 2);
  EXPECT_EQ(sub.CharAt(0), 0xE9u);
  EXPECT_EQ(sub.CharAt(1), 0x20ACu);
  EXPECT_STREQ(sub.CStr(), "\xC3\xA9\xE2\x82\xAC");
}

TEST(Str, CacheWalksBackwardOverContinuationBytes) {
  str s(kMixed);
  const unsigned forward[] = {'a', 0xE9, 0x20AC, 0x1F600};
  // 3 then 2 steps back one character; 0 leaves the cache; 1 walks forward from the front.
  const int order[] = {3, 2, 0, 1, 3, 1};
  for (int i : order) EXPECT_EQ(s.CharAt(i), forward[i]) << "index " << i;
  EXPECT_EQ(s.Block()->cacheChar, 1u);
  EXPECT_EQ(s.Block()->cacheByte, 1u);
  EXPECT_EQ(const_cast<StrData*>(s.Block())->CharToByteOffset(3), 6u);
  EXPECT_EQ(const_cast<StrData*>(s.Block())->CharToByteOffset(2), 3u);
}

TEST(Str, SequentialIndexLoopMatchesDecode) {
  str s;
  for (unsigned cp : {0x41u, 0x3B1u, 0x4E2Du, 0x1F600u, 0x42u}) s += cp;
  for (int round = 0; round < 2; ++round) {
    std::vector<unsigned> got;
    for (int i = 0; i < s.Length(); ++i) got.push_back(s.CharAt(i));
    EXPECT_EQ(got, (std::vector<unsigned>{0x41, 0x3B1, 0x4E2D, 0x1F600, 0x42}));
  }
  std::vector<unsigned> back;
  for (int i = s.Length() - 1; i >= 0; --i) back.push_back(s.CharAt(i));
  EXPECT_EQ(back, (std::vector<unsigned>{0x42, 0x1F600, 0x4E2D, 0x3B1, 0x41}));
}

TEST(Str, MalformedBytes) {
  str lone("\x80");
  EXPECT_EQ(lone.Length(), 1);
  EXPECT_EQ(lone.CharAt(0), 0u);

  str cut("a\xE2");  // a 3-byte lead cut by the terminator
  EXPECT_EQ(cut.Length(), 2);
  EXPECT_EQ(Utf8ByteCount(cut.CStr(), 5), 2);
  EXPECT_EQ(cut.CharAt(1), 0u);

  // Stray continuation bytes are characters of their own: a backward step from the cache must
  // not merge them into the character before.
  str stray("a\x80\x80" "b");
  EXPECT_EQ(stray.Length(), 4);
  EXPECT_EQ(stray.CharAt(3), unsigned('b'));
  EXPECT_EQ(stray.CharAt(2), 0u);
  EXPECT_EQ(stray.CharAt(3), unsigned('b'));
  EXPECT_EQ(stray.Substr(3, 1), str("b"));

  // A lead byte claims the ASCII bytes after it: "\xE2BC" is one character, so a backward step
  // that lands on "C" has not found a character start. Every visiting order must agree with a
  // walk from the front.
  const char* swallowing = "AA\xE2" "BCDE";
  const int orders[][5] = {{4, 3, 2, 1, 0}, {3, 2, 4, 1, 2}, {4, 2, 3, 0, 2}};
  for (const auto& order : orders) {
    str s(swallowing);
    ASSERT_EQ(s.Length(), 5);
    for (int i : order)
      EXPECT_EQ(s.CharAt(i), Utf8Decode(swallowing + Utf8ByteCount(swallowing, i))) << "index " << i;
  }
}

TEST(Str, Utf8Helpers) {
  const struct {
    unsigned cp;
    const char* bytes;
  } encode[] = {{0x41, "A"},
                {0x7FF, "\xDF\xBF"},
                {0x800, "\xE0\xA0\x80"},
                {0xFEFF, ""},
                {0xFFFE, ""},
                {0xFFFF, ""},
                {0x10000, "\xF0\x90\x80\x80"},
                {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                {0x110000, ""}};
  for (const auto& c : encode) {
    char buf[4] = {};
    int n = Utf8Encode(c.cp, buf);
    EXPECT_EQ(std::string(buf, n), c.bytes) << std::hex << c.cp;
    if (n) {
      EXPECT_EQ(Utf8Decode(c.bytes), c.cp);
    }
  }
  EXPECT_EQ(Utf8Decode(""), 0u);
  EXPECT_EQ(Utf8Decode("\xC3" "A"), 0u);  // follower without its top bit
  EXPECT_EQ(Utf8CharCount("\xF8\x80\x80\x80x"), 2);  // 0xF8 counts as a 4-byte lead
  EXPECT_EQ(ToLowerAscii('Q'), unsigned('q'));
  EXPECT_EQ(ToLowerAscii(0xC9), 0u);
  EXPECT_TRUE(IsDigitAscii('7'));
  EXPECT_FALSE(IsDigitAscii(0x663));  // Arabic-Indic digit is not ASCII
}

TEST(Str, CodePointConstructionAndAppend) {
  for (unsigned bad : {0u, 0xFFFEu, 0x110000u, 0xFFFFFFFFu}) {
    str s(bad);
    EXPECT_EQ(s.Block(), nullptr) << std::hex << bad;
    str t("ab");
    t.Length();
    t += bad;
    EXPECT_STREQ(t.CStr(), "ab");
    EXPECT_EQ(t.Block()->charCount.load(), 2);
    EXPECT_EQ(t.Block()->byteLength.load(), 2);
  }
  str e(0x20ACu);
  EXPECT_EQ(e.Block()->charCount.load(), 1);
  EXPECT_EQ(e.ByteLength(), 3);
  str f = e + 0x41u;
  EXPECT_STREQ(f.CStr(), "\xE2\x82\xAC" "A");
  EXPECT_STREQ(e.CStr(), "\xE2\x82\xAC");
  EXPECT_EQ(f.Length(), 2);
}

TEST(Str, ConcatenationCounts) {
  str a("ab");
  str b(kMixed);
  b.Length();
  str c = a + b;  // a C string of two or more bytes starts with its count unknown
  EXPECT_EQ(c.Block()->charCount.load(), -1);
  a.Length();
  str d = a + b;
  EXPECT_EQ(d.Block()->charCount.load(), 6);
  str e = str() + b;
  EXPECT_EQ(e.Block()->charCount.load(), 4);
  EXPECT_EQ(d.ByteLength(), 12);
}

TEST(Str, EraseTable) {
  const struct {
    const char* text;
    int start, count;
    const char* want;
  } cases[] = {
      {"hello", -2, -1, "hel"}, {"hello", 1, 2, "hlo"},  {"hello", 9, 1, "hello"},
      {"hello", 0, 99, ""},     {"hello", -9, 1, "ello"}, {"hello", 4, 1, "hell"},
      {"", 0, 1, ""},           {kMixed, 1, 2, "a\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    str s(c.text);
    s.CharAt(4);  // park the cache past the cut
    s.Erase(c.start, c.count);
    EXPECT_STREQ(s.CStr(), c.want) << c.text << " " << c.start << "," << c.count;
    EXPECT_EQ(s.Length(), Utf8CharCount(c.want));
    EXPECT_EQ(s.ByteLength(), static_cast<int>(strlen(c.want)));
    // Whatever the cache holds afterwards must still agree with a walk from the front.
    for (int i = 0; i < s.Length(); ++i) EXPECT_EQ(s.CharAt(i), Utf8Decode(c.want + Utf8ByteCount(c.want, i)));
  }
  str null;
  null.Erase(0, 1);
  EXPECT_EQ(null.Block(), nullptr);
}

TEST(Str, InsertTable) {
  const struct {
    const char* text;
    int index;
    const char* ins;
    const char* want;
  } cases[] = {
      {"ab", 0, "x", "xab"},   {"ab", -1, "x", "axb"},  {"ab", 7, "x", "abx"},
      {"ab", 1, "", "ab"},     {"", 3, "x", "x"},        {kMixed, 3, "--", "a\xC3\xA9\xE2\x82\xAC--\xF0\x9F\x98\x80"},
      {"abcdef", 2, "\xC3\xA9", "ab\xC3\xA9" "cdef"},
  };
  for (const auto& c : cases) {
    str s(c.text);
    s.CharAt(3);
    str other(s);  // a shared block must not see the change
    s.Insert(c.index, str(c.ins));
    EXPECT_STREQ(s.CStr(), c.want) << c.text << " @" << c.index;
    EXPECT_STREQ(other.CStr(), c.text);
    EXPECT_EQ(s.Length(), Utf8CharCount(c.want));
    for (int i = s.Length() - 1; i >= 0; --i) EXPECT_EQ(s.CharAt(i), Utf8Decode(c.want + Utf8ByteCount(c.want, i)));
  }
  str null;
  null.Insert(0, str("x"));
  EXPECT_STREQ(null.CStr(), "x");
}

TEST(Str, ReplaceTable) {
  const struct {
    const char* text;
    const char* find;
    const char* with;
    uint32_t flags;
    int start;
    const char* want;
  } cases[] = {
      {"a%%b%%", "%%", "%", StrFlags::All, StrDefaultIndex, "a%b%"},
      {"aaa", "a", "bb", StrFlags::All, StrDefaultIndex, "bbbbbb"},
      {"aaa", "a", "bb", 0, StrDefaultIndex, "bbaa"},
      {"aaa", "a", "b", StrFlags::Backwards, StrDefaultIndex, "aab"},
      {"aaa", "a", "bb", StrFlags::Backwards | StrFlags::All, StrDefaultIndex, "bbbbbb"},
      {"xAx", "a", "\xE2\x82\xAC", StrFlags::IgnoreCase, StrDefaultIndex, "x\xE2\x82\xAC" "x"},
      {"abcabc", "abc", "", StrFlags::All, 1, "abc"},
      {"ab", "", "", StrFlags::All, StrDefaultIndex, "ab"},
      {"ab", "", "-", StrFlags::All, StrDefaultIndex, "-ab"},  // an empty find is replaced once
      {"ab", "b", "x", StrFlags::IndexAfter, StrDefaultIndex, "ax"},
      {"", "a", "b", StrFlags::All, StrDefaultIndex, ""},
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9", "e", StrFlags::All, StrDefaultIndex, "ee"},
      // Caseless matches compare decoded code points, and overlong forms decode: the whole
      // matched character goes, however many bytes either side spells it in.
      {"x\xC1\x81y", "a", "b", StrFlags::IgnoreCase, StrDefaultIndex, "xby"},
      {"a", "\xF0\x80\x81\xA1", "", StrFlags::IgnoreCase, StrDefaultIndex, ""},
      {"ab", "\xF0\x80\x81\xA1", "cd", StrFlags::IgnoreCase, StrDefaultIndex, "cdb"},
  };
  for (const auto& c : cases) {
    str s(c.text);
    str other(s);
    s.Replace(str(c.find), str(c.with), c.flags, c.start);
    EXPECT_STREQ(s.CStr(), c.want) << c.text << " / " << c.find << " -> " << c.with;
    EXPECT_STREQ(other.CStr(), c.text);
    EXPECT_EQ(s.Length(), Utf8CharCount(c.want));
    EXPECT_EQ(s.ByteLength(), static_cast<int>(strlen(c.want)));
  }
  EXPECT_STREQ(UnescapePercent(str("100%% of %%%")).CStr(), "100% of %%");
}

TEST(Str, SearchTable) {
  const int D = StrDefaultIndex;
  using F = StrFlags;
  const struct {
    const char* text;
    const char* needle;
    uint32_t flags;
    int start;
    int want;
  } cases[] = {
      {"ABC", "b", F::IgnoreCase, D, 1},
      {"ABC", "b", F::IgnoreCase | F::IndexAfter, D, 2},
      {"ABC", "b", 0, D, -1},
      {"abc", "c", F::Anchored, 0, -1},
      {"abc", "c", F::Anchored, 2, 2},
      {"abc", "c", F::Anchored, -1, 2},
      {"aXa", "a", F::Backwards, D, 2},
      {"aXa", "a", F::Backwards, 1, 0},
      {"aXa", "a", F::Backwards | F::Anchored, 1, -1},
      {"aXa", "a", 0, 1, 2},
      {"aXa", "a", 0, 3, -1},
      {"aXa", "a", F::Backwards, 9, 2},  // past the end backwards continues from the last
      {"abab", "ab", F::Backwards | F::IndexAfter, D, 4},
      {"abc", "", 0, 1, 1},  // empty needle matches at the start position
      {"abc", "abcd", 0, D, -1},
      {kMixed, "\xE2\x82\xAC", 0, D, 2},
      {kMixed, "\xF0\x9F\x98\x80", F::IgnoreCase, D, 3},
      {"x\xC3\x89", "\xC3\xA9", F::IgnoreCase, D, -1},  // only ASCII folds
      {"", "a", 0, D, -1},
  };
  for (const auto& c : cases) {
    str s(c.text);
    EXPECT_EQ(s.Find(str(c.needle), c.flags, c.start), c.want)
        << c.text << " / " << c.needle << " flags " << c.flags << " from " << c.start;
    if (Utf8CharCount(c.needle) == 1) {
      // FindChar gives the same answers for one-character needles (IndexAfter adds 1 either way).
      EXPECT_EQ(s.FindChar(Utf8Decode(c.needle), c.flags, c.start), c.want) << c.text << " / " << c.needle;
    }
  }
  EXPECT_EQ(str().FindChar('a'), -1);
  EXPECT_EQ(str().FindChar('a', StrFlags::Backwards), -1);
  EXPECT_EQ(str().Find(str("")), -1);
  EXPECT_EQ(str("hello").FindChar('L', StrFlags::IgnoreCase | StrFlags::Backwards), 3);

  EXPECT_EQ(str("x = 12;").FindFirstOf(str("0123456789")), 4);
  EXPECT_EQ(str("ab\xE2\x82\xAC" "c").FindFirstOf(str("c\xE2\x82\xAC")), 2);
  EXPECT_EQ(str("abc").FindFirstOf(str("a"), 1), -1);
  EXPECT_EQ(str("abc").FindFirstOf(str("")), -1);
  EXPECT_EQ(str("abc").FindFirstOf(str("c"), 7), -1);
  EXPECT_EQ(str("a\x80" "b").FindFirstOf(str("\x80" "b")), 2);  // malformed bytes never match
}

TEST(Str, ResolveStart) {
  str s("abcd");
  EXPECT_EQ(s.ResolveStart(StrDefaultIndex, 0), 0);
  EXPECT_EQ(s.ResolveStart(StrDefaultIndex, StrFlags::Backwards), 3);
  EXPECT_EQ(str().ResolveStart(StrDefaultIndex, StrFlags::Backwards), -1);
  EXPECT_EQ(s.ResolveStart(-1, 0), 3);
  EXPECT_EQ(s.ResolveStart(-10, 0), 0);
  EXPECT_EQ(s.ResolveStart(10, 0), 4);
}

TEST(Str, NumericConversions) {
  EXPECT_EQ(str("12").ToInt(5), 0);
  EXPECT_EQ(str("").ToInt(0), 0);
  EXPECT_EQ(str().ToInt(0), 0);
  EXPECT_EQ(str("ff").ToULong(0, 16), 255ul);
  EXPECT_EQ(str("id=42").ToInt(3), 42);
  EXPECT_EQ(str("id=42").ToInt(-2), 42);
  EXPECT_EQ(str("\xE2\x82\xAC" "7").ToInt(1), 7);
  EXPECT_FLOAT_EQ(str("x1.5").ToFloat(1), 1.5f);
  EXPECT_EQ(str("99999999999").ToInt(0), INT_MAX);
  EXPECT_TRUE(std::isinf(str("1e300").ToFloat(0)));
  EXPECT_FLOAT_EQ(StrToFloat("2.25"), 2.25f);
  EXPECT_FLOAT_EQ(StrToFloat(nullptr), 0.0f);
}

TEST(Str, ComparisonAndCase) {
  EXPECT_LT(str("abc").Compare(str("abd")), 0);
  EXPECT_GT(str("b").Compare(str("a")), 0);
  EXPECT_GT(str("\xC3\xA9").Compare(str("z")), 0);  // bytes compare unsigned
  EXPECT_EQ(str("ABC").Compare(str("abc"), StrFlags::IgnoreCase), 0);
  EXPECT_NE(str("ABC").Compare(str("abc")), 0);
  EXPECT_EQ(str().Compare(str("a")), -1);
  EXPECT_EQ(str("a").Compare(str()), 1);
  EXPECT_TRUE(str("a") < str("b"));
  EXPECT_TRUE(str("b") >= str("b"));
  EXPECT_TRUE(str("x") == "x");

  str lower("MiXeD \xC3\x89");
  lower.MakeLower();
  EXPECT_STREQ(lower.CStr(), "mixed \xC3\x89");
  EXPECT_TRUE(str("abc").IsAscii());
  EXPECT_FALSE(str("\xE9" "abc").IsAscii());
}

int CollateEverythingEqual(const char*, const char*) { return 0; }
int g_providerCalls = 0;
StrCollateHandler EqualProvider() {
  ++g_providerCalls;
  return &CollateEverythingEqual;
}

TEST(Str, CollationHandlerIsAskedOnceAndEqualityStillNeedsEqualLengths) {
  g_providerCalls = 0;
  SetCollateHandlerProvider(&EqualProvider);
  EXPECT_EQ(str("a").Compare(str("b")), 0);
  EXPECT_EQ(str("A").Compare(str("b"), StrFlags::IgnoreCase), 0);
  EXPECT_FALSE(str("a") == str("aa"));  // byte lengths differ
  EXPECT_TRUE(str("a") == str("b"));
  EXPECT_FALSE(str("a") != str("aa"));
  EXPECT_EQ(g_providerCalls, 1);
  SetCollateHandlerProvider(nullptr);
  EXPECT_LT(StrCollate("a", "b", false), 0);
  EXPECT_EQ(StrCollate("ABC", "abc", true), 0);
}

TEST(Str, WideConversions) {
  WideStr w = Utf8ToWide(str(kMixed));
  const char16_t want[] = {u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  ASSERT_EQ(w.Length(), 5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w.Data()[i], want[i]) << i;
  EXPECT_STREQ(WideToUtf8(w.Data()).CStr(), kMixed);

  EXPECT_EQ(Utf8ToWide(str()).Length(), 0);
  // Broken sequences become U+FFFD and never overrun the buffer, even when a lead byte claims
  // more bytes than the text counts as characters.
  WideStr broken = Utf8ToWide(str("\xF0" "abc\xED\xA0\x80"));
  const char16_t brokenWant[] = {0xFFFD, u'a', u'b', u'c', 0xFFFD, 0};
  ASSERT_EQ(broken.Length(), 5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(broken.Data()[i], brokenWant[i]) << i;

  const char16_t bom[] = {0xFEFF, u'x', 0xD800, 0};  // a lone high surrogate at the end
  EXPECT_STREQ(WideToUtf8(bom).CStr(), "\xEF\xBB\xBFx\xEF\xBF\xBD");
  EXPECT_STREQ(WideToUtf8(nullptr).CStr(), "");
}

TEST(Str, LuaBridge) {
  lua_State* L = luaL_newstate();
  LuaPushStr(L, str(kMixed));
  LuaPushStr(L, str());
  lua_pushnumber(L, 12);
  lua_pushboolean(L, 1);
  EXPECT_STREQ(LuaToStr(L, 1).CStr(), kMixed);
  EXPECT_STREQ(LuaToStr(L, 2).CStr(), "");
  EXPECT_STREQ(LuaToStr(L, 3).CStr(), "12");
  str notText = LuaToStr(L, 4);
  EXPECT_NE(notText.Block(), nullptr);  // an empty block, not the null string
  EXPECT_TRUE(notText.IsEmpty());
  lua_close(L);
}

TEST(Str, ThreadWithoutIndexReadsZero) {
  // The counter itself is process-wide and belongs to the thread tests' order checks; taking
  // numbers here would shift theirs.
  int seen = -1;
  std::thread([&] { seen = GetThreadIndex(); }).join();
  EXPECT_EQ(seen, 0);
}

TEST(Str, OtherThreadCopiesBeforeWalking) {
  str mine(kMixed);
  mine.CharAt(1);  // cache at (1, 1)
  const StrData* block = mine.Block();
  const StrData* theirs = nullptr;
  unsigned got = 0;
  std::thread([&] {
    str copy(mine);
    got = copy.CharAt(2);
    theirs = copy.Block();
  }).join();
  EXPECT_EQ(got, 0x20ACu);
  EXPECT_NE(theirs, block);
  EXPECT_EQ(mine.Block(), block);
  EXPECT_EQ(block->cacheChar, 1u);
  EXPECT_EQ(block->cacheByte, 1u);
  EXPECT_EQ(block->refcount.load(), 1);

  // Sole holder on another thread: no copy is needed.
  str alone(kMixed);
  const StrData* aloneBlock = alone.Block();
  std::thread([&] {
    str moved(std::move(alone));
    EXPECT_EQ(moved.CharAt(3), 0x1F600u);
    EXPECT_EQ(moved.Block(), aloneBlock);
  }).join();
}

}  // namespace
