// Typed formatting: the conversion spec walk, argument selection, per-type conversions and long output.
#include "core/runtime/str_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace QB50;

namespace {

// Stands for an object type the formatter has no special handling for: only its address is ever
// formatted, so id is never read.
struct Widget {
  int id = 0;
};

TEST(StrFormat, WalkAndArgumentNumbers) {
  const struct {
    const char* format;
    const char* want;
  } two[] = {
      {"Loaded %d of %d", "Loaded 3 of 7"},
      {"%2% then %1%", "7 then 3"},
      {"%d %d %d", "3 7 3"},            // a sequential number above N takes the first
      {"%0% %9% %2%", "3 3 7"},         // so do 0 and numbers above N
      {"%2% %d %d", "7 3 7"},           // positional specs leave the sequence alone
      {"a%%b %d c%%", "a%b 3 c%"},
      {"100%% done", "100% done"},
      {"50%", "50%"},                   // a lone "%" at the end is copied
      {"Total: %d and 50%", "Total: 3 and 50%"},
      {"%", "%"},
      {"", ""},
  };
  // Every row gets the same two arguments, 3 and 7, so N is 2 here and "%9%" is out of range.
  for (const auto& c : two) EXPECT_STREQ(StrFormat(c.format, 3, 7).CStr(), c.want) << c.format;

  EXPECT_STREQ(StrFormat("%d/%d", 5).CStr(), "5/5");
  // Percent signs pair up from the left: the first two give a literal "%", and the third starts
  // "%d".
  EXPECT_STREQ(StrFormat("%%%d", 4).CStr(), "%4");
  // The next conversion letter anywhere after a "%" ends the conversion spec: here "% d" (space flag).
  EXPECT_STREQ(StrFormat("5% discount", 7).CStr(), "5 7iscount");
  // The "%" that closes one positional spec touches the "%" that opens the next. The walk must
  // take "%5%" as a whole first, or the "%%" after the 5 would read as an escaped percent.
  EXPECT_STREQ(StrFormat("%5%%4%%3%%2%%1%", "a", "b", "c", "d", "e").CStr(), "edcba");
  // The fourth argument has no spec left to use it and is dropped without an error.
  EXPECT_STREQ(StrFormat("%s=%d (%s)", "x", 4L, "ok", 9).CStr(), "x=4 (ok)");
}

TEST(StrFormat, ConversionByTypeAndKind) {
  const str twelve("12abc");
  // Two rows depend on exact values. 2.25 has an exact binary form, so one decimal is a tie, which
  // rounds to the even digit and gives 2.2. 66.7f is cut to 66 before it becomes a character,
  // hence "B".
  const struct {
    str got;
    const char* want;
  } cases[] = {
      {StrFormat("%s", 42), "42"},
      {StrFormat("%5s", 42), "   42"},
      {StrFormat("%-4s|", 42), "42  |"},
      {StrFormat("%f", 3), "3.000000"},
      {StrFormat("%5.1f", 3), "  3.0"},
      {StrFormat("%d", 2.9f), "2"},
      {StrFormat("%d", -2.9f), "-2"},
      {StrFormat("%c", 65), "A"},
      {StrFormat("%c", 0x20AC), "\xE2\x82\xAC"},
      {StrFormat("%c", 0xFFFE), ""},
      {StrFormat("%c", 66.7f), "B"},
      {StrFormat("%d", twelve), "12"},
      {StrFormat("%c", twelve), "1"},
      {StrFormat("%.1f", str("2.25")), "2.2"},
      {StrFormat("%s", true), "[true]"},
      {StrFormat("%s", false), "[false]"},
      {StrFormat("%c", true), "T"},
      {StrFormat("%d", true), "1"},
      {StrFormat("%.1f", false), "0.0"},
      {StrFormat("%ws", str("wide")), "wide"},
      {StrFormat("%.2s", "abcdef"), "ab"},
      {StrFormat("%s", 1.5f), "1.500000"},
      {StrFormat("%s", -5L), "-5"},
      {StrFormat("%s", 4000000000u), "4000000000"},
      {StrFormat("%s", 18000000000000000000ul), "18000000000000000000"},
      {StrFormat("%u", 4000000000u), "4000000000"},
      {StrFormat("%f", 4000000000u), "4000000000.000000"},
      {StrFormat("%x", -1), "ffffffff"},
      {StrFormat("%05d", 42), "00042"},
      {StrFormat("%+d", 42), "+42"},
      {StrFormat("%c", "\xC3\xA9t\xC3\xA9"), "\xC3\xA9"},
      {StrFormat("%Lf", "2.5"), "2.500000"},  // const char* with L: the text is parsed
      {StrFormat("%Lf", 2), "2.000000"},
      {StrFormat("%n", 5), ""},  // never written through
      {StrFormat("[%s]", static_cast<const char*>(nullptr)), "[]"},
      {StrFormat("%.3f", 0.125), "0.125"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got.CStr(), c.want);
}

TEST(StrFormat, LengthLettersGetTheMatchingWidth) {
  // The value is converted to the width the length letters name, so printf never reads more or
  // less than it was given.
  const struct {
    // Each row owns its result, so the text behind CStr() is still alive when the loop below
    // compares it.
    str got;
    const char* want;
  } cases[] = {
      {StrFormat("%ld", 7), "7"},
      {StrFormat("%lld", -7), "-7"},
      {StrFormat("%I64d", 7), "7"},
      {StrFormat("%hhd", 300), "44"},
      {StrFormat("%hu", 70000), "4464"},
      {StrFormat("%lu", 5000000000ul), "5000000000"},
      {StrFormat("%d", 5000000000ul), "705032704"},
      {StrFormat("%*d", 9), "9"},  // no width argument is ever read
      {StrFormat("%ls", "text"), "text"},
      {StrFormat("%lf", 1), "1.000000"},
  };
  // Narrowing keeps the low bits: 300 - 256 = 44 for "%hhd", 70000 - 65536 = 4464 for "%hu", and
  // 5000000000 - 4294967296 = 705032704 for a plain "%d".
  for (const auto& c : cases) EXPECT_STREQ(c.got.CStr(), c.want);
}

TEST(StrFormat, PointersAndEngineObjects) {
  Widget w;
  Widget* none = nullptr;
  char hex[32];
  // The expected text is built from the real address, because it differs from run to run:
  // lowercase hex in square brackets, without "0x".
  std::snprintf(hex, sizeof hex, "[%lx]", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&w)));
  EXPECT_STREQ(StrFormat("%1%", none).CStr(), "[null]");
  EXPECT_STREQ(StrFormat("%1%", &w).CStr(), hex);
  EXPECT_STREQ(StrFormat("%s", static_cast<const Widget*>(&w)).CStr(), hex);
  EXPECT_STREQ(StrFormat("%c", &w).CStr(), "#");
  // A null object is the number 0 under an integer conversion; "[null]" appears only where text is
  // asked for.
  EXPECT_STREQ(StrFormat("%d %d", none, none).CStr(), "0 0");
  EXPECT_STREQ(StrFormat("%s %s %s %s", &w, none, &w, none).CStr(),
               (std::string(hex) + " [null] " + hex + " [null]").c_str());

  // A writable char array must be taken as text, not as the address of some object, even though it
  // is not const.
  char buf[] = "xyz";
  EXPECT_STREQ(StrFormat("%s", buf).CStr(), "xyz");
  EXPECT_STREQ(StrFormat("%c", buf).CStr(), "x");
  // How "%p" spells an address is up to the C library, so the test only asks for some output.
  EXPECT_FALSE(StrFormat("%p", buf).IsEmpty());

  // An address under a plain integer conversion keeps its high bits; length letters still narrow.
  const auto* high = reinterpret_cast<const Widget*>(static_cast<uintptr_t>(0x123400000010ull));
  // Neither address points at real memory, so formatting must use the pointer value alone. For the
  // char pointer this also shows that "%x" does not read the text behind it.
  const auto* highText = reinterpret_cast<const char*>(static_cast<uintptr_t>(0x567800000020ull));
  EXPECT_STREQ(StrFormat("%x", high).CStr(), "123400000010");
  // "%hx" keeps the low 16 bits: 0x567800000020 becomes 0x0020, printed as "20".
  EXPECT_STREQ(StrFormat("%x|%hx", highText, highText).CStr(), "567800000020|20");
}

TEST(StrFormat, LongOutput) {
  std::string big(5000, 'q');
  str viaPrintf = StrPrintf("%s", big.c_str());
  EXPECT_EQ(viaPrintf.ByteLength(), 5000);
  EXPECT_EQ(viaPrintf.Length(), 5000);
  EXPECT_EQ(std::string(viaPrintf.CStr()), big);

  // Here the length comes from the field width, not from a long argument. The digit is the last
  // character, so finding it there shows the end was not cut off.
  str padded = StrPrintf("%5000d", 1);
  EXPECT_EQ(padded.ByteLength(), 5000);
  EXPECT_EQ(padded.CharAt(-1), unsigned('1'));

  str typed = StrFormat("<%s>", str(big.c_str()));
  EXPECT_EQ(typed.ByteLength(), 5002);
  // 4095 characters and the terminator fill 4096 bytes exactly, while 4096 characters need one
  // byte more. Both sides of that boundary must come out whole.
  EXPECT_EQ(StrPrintf("%s", std::string(4095, 'x').c_str()).ByteLength(), 4095);
  EXPECT_EQ(StrPrintf("%s", std::string(4096, 'x').c_str()).ByteLength(), 4096);
}

TEST(StrFormat, StateWalkDirectly) {
  const str format("a%%b%5.2fc%3%");
  StrFormatState state;
  // Next appends the literal text before a spec to out and leaves the converted value to its
  // caller. Nothing is appended for the value here, so out grows from "a%b" straight to "a%bc".
  ASSERT_TRUE(StrFormatState::Next(state, format));
  EXPECT_STREQ(state.out.CStr(), "a%b");
  EXPECT_STREQ(state.spec.CStr(), "%5.2f");
  EXPECT_EQ(state.kind, StrFormatDouble);
  EXPECT_EQ(state.argNo, 1);
  EXPECT_EQ(state.nextArg, 2);
  ASSERT_TRUE(StrFormatState::Next(state, format));
  EXPECT_STREQ(state.out.CStr(), "a%bc");
  // A positional spec carries no conversion letter, so it is handed on as "%s".
  EXPECT_STREQ(state.spec.CStr(), "%s");
  EXPECT_EQ(state.argNo, 3);
  // Only sequential specs advance nextArg, so it is still 2 after "%3%".
  EXPECT_EQ(state.nextArg, 2);
  EXPECT_FALSE(StrFormatState::Next(state, format));

  StrFormatState kinds;
  EXPECT_TRUE(StrFormatState::ParseSpec(kinds, str("%Lg"), 0));
  EXPECT_EQ(kinds.kind, StrFormatLongDouble);
  EXPECT_TRUE(StrFormatState::ParseSpec(kinds, str("%-3c"), 0));
  EXPECT_EQ(kinds.kind, StrFormatChar);
  EXPECT_TRUE(StrFormatState::ParseSpec(kinds, str("%08X"), 0));
  EXPECT_EQ(kinds.kind, StrFormatInteger);
  // end is the index of the conversion letter itself, not the position after it: in "%08X" the X
  // is at 3.
  EXPECT_EQ(kinds.end, 3);
  // A fresh state is needed because kinds still holds the end of its last parse. An escaped
  // percent is no spec, so the parse fails and leaves pos at 0 and end at -1.
  StrFormatState untouched;
  EXPECT_FALSE(StrFormatState::ParseSpec(untouched, str("no spec %%"), 0));
  EXPECT_EQ(untouched.pos, 0);
  EXPECT_EQ(untouched.end, -1);
}

}  // namespace
