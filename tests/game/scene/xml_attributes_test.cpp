// Attribute values of scene files: comma fields, typed readers, enumerated attributes, list parsers and
// formatters.
#include "game/scene/xml_attributes.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace QB50 {
namespace {

// Builds elements with a single attribute and checks how its text becomes points, colours,
// rectangles, numbers, flags and enumerated values. Readers take a default for values they cannot
// use, and several also report through a flag whether the attribute supplied the value. The
// enumerated attributes are written and read back, while the list parsers and formatters work on
// plain strings. Empty fields and trailing commas get special attention because the parsers treat
// them differently.
TiXmlElement With(const char* name, const char* value) {
  TiXmlElement e("object");
  e.SetAttribute(name, value);
  return e;
}

TEST(XmlAttributesTest, CommaFieldsRunToTheEndOfTheValue) {
  // Index n skips n separators and returns all that follows, not just one field. In "1,,3,4",
  // index 1 therefore starts at the second comma and gives ",3,4". An index past the last field
  // gives an empty string.
  struct Case {
    const char* text;
    int index;
    const char* field;
  } cases[] = {{"1,,3,4", 0, "1,,3,4"}, {"1,,3,4", 1, ",3,4"}, {"1,,3,4", 2, "3,4"}, {"1,,3,4", 3, "4"},
               {"1,,3,4", 4, ""},       {"1,2,3,", 3, ""},      {"", 0, ""},         {"7", 1, ""}};
  for (const Case& c : cases) EXPECT_STREQ(GetCommaField(c.text, c.index).CStr(), c.field) << c.text << " " << c.index;
  // Each character of the last argument separates on its own, so both the semicolon and the space
  // count here.
  EXPECT_STREQ(GetCommaField("a;b c", 2, "; ").CStr(), "c");
}

TEST(XmlAttributesTest, ReadersTakeCompleteValuesOnly) {
  // Starts as true so that the first check proves the reader clears it.
  bool present = true;
  // One number is not a point, so the default is used; a surplus third number, as in the next
  // case, is ignored.
  TiXmlElement one = With("p", "3");
  TVec2 p = ReadXmlPoint(&one, "p", TVec2(8, 9), &present);
  EXPECT_FALSE(present);
  EXPECT_EQ(p.x, 8);
  TiXmlElement three = With("p", "3,4,5");
  p = ReadXmlPoint(&three, "p", TVec2(), &present);
  EXPECT_TRUE(present);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);

  TiXmlElement colour = With("tint", "1,0,0");
  EXPECT_EQ(ReadXmlColor(&colour, "tint", TColor(0.5f, 0.5f, 0.5f, 0.5f), &present), TColor(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_FALSE(present);
  TiXmlElement rect = With("r", "1,2,3,4");
  TRect r = ReadXmlIntRect(&rect, "r", TRect(), &present);
  EXPECT_TRUE(present);
  EXPECT_EQ(r.bottom, 4);

  const float defaults[4] = {9, 9, 9, 9};
  float out[4];
  // An empty field in the middle reads as 0 and the value still counts as complete.
  TiXmlElement gap = With("f", "1,,3,4");
  EXPECT_TRUE(ReadXmlFloat4(&gap, out, "f", defaults));
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 0, 3, 4}));
  TiXmlElement trailing = With("f", "1,2,3,");
  // Nothing follows the last comma, so the fourth number is missing: the reader reports false, yet
  // keeps the three it read and takes only the fourth from the defaults.
  EXPECT_FALSE(ReadXmlFloat4(&trailing, out, "f", defaults));
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 9}));

  TiXmlElement yes = With("b", "yes");
  // A present value that is not recognised as true reads as false, even when the default is true.
  EXPECT_FALSE(ReadXmlBool(&yes, "b", true, &present));
  EXPECT_TRUE(present);
  EXPECT_TRUE(ReadXmlBool(&yes, "missing", true, &present));
  EXPECT_FALSE(present);
  // Leading spaces are skipped and reading stops at the first character that does not fit, so the
  // integer is 12.
  TiXmlElement num = With("n", "  12.5xyz");
  EXPECT_EQ(ReadXmlInt(&num, "n", 0), 12);
  EXPECT_FLOAT_EQ(ReadXmlFloat(&num, "n", 0), 12.5f);
}

TEST(XmlAttributesTest, EnumeratedAttributesReadBackWhatIsWritten) {
  struct Case {
    bool (*read)(const TiXmlElement*, int*);
    void (*write)(TiXmlElement*, int);
    const char* name;
    const char* text;
    int value;
  } cases[] = {{ReadXmlHitTest, WriteXmlHitTest, "ht", "0", 0},    {ReadXmlHitTest, WriteXmlHitTest, "ht", "m", 1},
               {ReadXmlHitTest, WriteXmlHitTest, "ht", "r", 2},    {ReadXmlDragMode, WriteXmlDragMode, "drag", "n", 1},
               {ReadXmlDragMode, WriteXmlDragMode, "drag", "dnd", 2}, {ReadXmlDragMode, WriteXmlDragMode, "drag", "tnp", 3},
               {ReadXmlBlend, WriteXmlBlend, "bl", "n", 0},        {ReadXmlBlend, WriteXmlBlend, "bl", "a", 2},
               {ReadXmlBlend, WriteXmlBlend, "bl", "s", 3},        {ReadXmlBlend, WriteXmlBlend, "bl", "m", 4}};
  for (const Case& c : cases) {
    TiXmlElement e("object");
    c.write(&e, c.value);
    EXPECT_STREQ(e.Attribute(c.name), c.text);
    // No case uses -5, so a reader that returns true without storing a value is caught.
    int v = -5;
    EXPECT_TRUE(c.read(&e, &v));
    EXPECT_EQ(v, c.value) << c.name << "=" << c.text;
  }
  TiXmlElement other = With("bl", "x");
  int v = 7;
  // An unknown blend letter still counts as present and gives 0, whereas a missing attribute
  // leaves the variable alone.
  EXPECT_TRUE(ReadXmlBlend(&other, &v));
  EXPECT_EQ(v, 0);
  TiXmlElement none("object");
  v = 7;
  EXPECT_FALSE(ReadXmlHitTest(&none, &v));
  EXPECT_EQ(v, 7);
}

TEST(XmlAttributesTest, ListsParseAndFormat) {
  std::vector<int> ints;
  ParseIntList(ints, "1,,2");
  EXPECT_EQ(ints, (std::vector<int>{1, 0, 2}));
  ints.clear();
  // Unlike ParseIntList, this parser skips an empty field instead of storing 0 for it.
  ParseIntListStr(ints, "1,,2");
  EXPECT_EQ(ints, (std::vector<int>{1, 2}));
  std::vector<str> pieces;
  SplitString(',', ",a,,b,", pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_STREQ(pieces[1].CStr(), "b");
  std::vector<TVec2> points;
  // Five numbers make two points; the unpaired last one is dropped.
  ParsePointList("1,2,3,4,5", points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].y, 4);
  std::vector<float> floats;
  ParseFloatList(floats, "0.5,2,");
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 2}));

  EXPECT_STREQ(FormatIntList({1, 2, 3}).CStr(), "1,2,3");
  EXPECT_STREQ(FormatIntList({}).CStr(), "");
  EXPECT_STREQ(FormatPointList({TVec2(1, 2)}).CStr(), "1.000000,2.000000");
  EXPECT_STREQ(FormatFloatList({0.5f, 1}).CStr(), "0.500000,1.000000");
}

}  // namespace
}  // namespace QB50
