// Parameter blocks: which attributes count as present, how they are written back, and their binary record.
#include "game/scene/init_param.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "game/scene/save_buffer.h"

namespace QB50::test {
namespace {

// Takes parameter blocks through their two forms, XML attributes and the binary record, using one
// helper to read attributes and one to write them. The flags word decides everything: an attribute
// sets its bit when it could be read, and only flagged fields go into the record. The tests rely
// on this to compare two blocks by their written text. Sounds are the exception, as they are never
// written to XML.
TInitParam Parse(const std::string& attributes) {
  TiXmlDocument doc;
  doc.Parse(("<st " + attributes + "/>").c_str());
  TInitParam p;
  p.LoadXml(doc.RootElement());
  return p;
}

std::string Written(const TInitParam& p) {
  TiXmlElement element("st");
  p.SaveXml(&element);
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  element.Accept(&printer);
  return printer.CStr();
}

TEST(InitParamTest, AttributesSetTheirFlagsOnlyWhenComplete) {
  using P = TInitParam;
  // A value that is empty, incomplete or unknown leaves its flag clear: p="1" lacks its second
  // number, fc="1,1,1" its fourth, and tal="xx" is no known alignment. rp="0" sets no flag either,
  // unlike v="0" or snd_l="0", which count as present.
  struct Case {
    const char* attributes;
    uint32_t flags;
  } cases[] = {
      {"", 0},
      {R"(a="" f="" st="")", 0},
      {R"(a="0.5" r="1")", P::kAlpha | P::kRotation},
      {R"(rp="0" p="1,2")", P::kPosition},
      {R"(rp="1")", P::kRelativePosition},
      {R"(p="1" s="2,")", 0},
      {R"(tal="cc")", P::kTextAlign},
      {R"(tal="xx")", 0},
      {R"(fc="1,1,1")", 0},
      {R"(tint="1,1,1,1" bl="q" ht="r" drag="dnd")", P::kTint | P::kBlend | P::kHitTest | P::kDragMode},
      {R"(snd_n="x" snd_p="1" snd_l="0" snd_v="0.5")", P::kSoundName | P::kSoundPlay | P::kSoundLoop | P::kSoundVolume},
      {R"(fn="f" fs="12" fh="2" txt="k" v="0" z="3" wr="0,1" hr="0,1")",
       P::kFontName | P::kFontSize | P::kLineSpacing | P::kTextKey | P::kVisible | P::kDepth | P::kWidthRange |
           P::kHeightRange},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.attributes).flags, c.flags) << c.attributes;

  const TInitParam colour = Parse(R"(fc="255,128,0,255" tal="rb")");
  // Colours are given as 0 to 255 and kept as 0 to 1, so 128 becomes 128 / 255, about 0.502.
  EXPECT_FLOAT_EQ(colour.fontColor.r, 1);
  EXPECT_FLOAT_EQ(colour.fontColor.g, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour.fontColor.b, 0);
  EXPECT_FLOAT_EQ(colour.fontColor.a, 1);
  EXPECT_EQ(colour.textAlign, 10);
  EXPECT_EQ(Parse(R"(bl="s")").blend, 3);
  EXPECT_EQ(Parse(R"(ht="0")").hitTestMode, 0);
}

// The output order is fixed and does not follow the input: "a" comes out first although "p" was
// read first. The unknown letters in bl="z" and drag="q" are written as "n", and snd_n is dropped.
TEST(InitParamTest, WritesFlaggedKeysInOrderWithoutSounds) {
  EXPECT_EQ(Written(Parse(R"(rp="1")")), "<st />") << "rp without p is not written";
  EXPECT_EQ(Written(Parse(R"(p="1,2" rp="1" a="0.5" v="0" snd_n="x" tal="lb" st="s" bl="z" drag="q")")),
            R"(<st a="0.500000" rp="1" p="1.000000,2.000000" v="0" bl="n" drag="n" tal="lb" st="s" />)");
}

TEST(InitParamTest, RecordHoldsOnlyFlaggedFields) {
  TInitParam empty;
  TSaveBuffer small;
  empty.SaveState(small);
  // Without flags the record is just the flags word, 32 bits or 4 bytes.
  EXPECT_EQ(small.Size(), 4);

  const TInitParam full = Parse(R"(a="0.5" r="1" rp="1" p="1,2" wr="0,1" hr="0,0.5" s="2,2" v="1" bl="a"
      tint="1,0,0,1" ht="r" drag="tnp" snd_n="bell" snd_p="1" snd_l="1" snd_v="0.25" z="4" fs="12"
      fc="1,1,0,1" fh="3" tal="ct" fn="font" txt="key" f="frame" st="state")");
  // The 25 attributes above set the 25 lowest bits. A new parameter needs an attribute in this
  // text and one more bit in this number.
  EXPECT_EQ(full.flags, 0x1FFFFFFu);
  TSaveBuffer buffer;
  full.SaveState(buffer);
  buffer.Seek(0);
  TInitParam copy;
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(buffer.Remaining(), 0);
  EXPECT_EQ(Written(copy), Written(full));
  // The written text compared above has no sounds in it, so the sound fields are checked directly.
  EXPECT_EQ(copy.soundName, str("bell"));
  EXPECT_FLOAT_EQ(copy.soundVolume, 0.25f);

  // A record cut inside keeps what it could read and says so.
  TSaveBuffer cut;
  // Three bytes are missing at the end, so a late field fails. Alpha lies before the cut and is
  // kept although LoadState returns false.
  cut.Assign(buffer.Data(), buffer.Size() - 3);
  TInitParam partial;
  EXPECT_FALSE(partial.LoadState(cut));
  EXPECT_FLOAT_EQ(partial.alpha, 0.5f);
}

}  // namespace
}  // namespace QB50::test
