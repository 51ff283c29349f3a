// Conversions between engine values and model-file messages.
#include "core/model3d/message_conversions.h"

#include <gtest/gtest.h>

#include "core/render/effect.h"

namespace QB50::test {
namespace {

// Each test pushes engine values through the message converters, or fills messages by hand, and
// checks the exact result. Fields absent from a message must still overwrite the target, so
// several checks reuse a variable that already holds other data. Enumerations are checked as
// number pairs, including the fallback for values outside the known range.
TEST(MessageConversions, Colors) {
  QbProtoBuf::Color red;
  red.set_argb(0x80FF0000);
  TColor c;
  ColorFromMessage(red, c);
  EXPECT_EQ(c, TColor(1, 0, 0, 128 / 255.0f));
  TColor32 packed;
  ColorValueFromMessage(red, packed);
  EXPECT_EQ(packed.value, 0x80FF0000u);

  // c still holds red here, so the check fails if an absent argb leaves the target untouched.
  ColorFromMessage(QbProtoBuf::Color::default_instance(), c);
  EXPECT_EQ(c, TColor(0, 0, 0, 0));

  QbProtoBuf::Color out;
  ColorToMessage(TColor(1, 0, 0, 0.5f), out);
  EXPECT_EQ(out.argb(), 0x7FFF0000u);  // 127.5 truncated
  Color32ToMessage(TColor32(0x01020304), out);
  EXPECT_EQ(out.argb(), 0x01020304u);
}

TEST(MessageConversions, VectorsAndMatrices) {
  TMat4 m;
  // Missing rows read as zeros, not as an identity matrix.
  Mat4FromMessage(QbProtoBuf::Mat4::default_instance(), m);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(m[r].x, 0);
    EXPECT_EQ(m[r].y, 0);
    EXPECT_EQ(m[r].z, 0);
    EXPECT_EQ(m[r].w, 0);
  }
  const TMat4 source(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  QbProtoBuf::Mat4 message;
  Mat4ToMessage(source, message);
  EXPECT_TRUE(message.IsInitialized());
  // Rows count from 0, so row2 holds 9 to 12 and its w is 12.
  EXPECT_EQ(message.row2().w(), 12);
  Mat4FromMessage(message, m);
  // The dot product of a difference with itself is a sum of squares, zero only when the rows
  // agree.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(Dot(m[r] + -1 * source[r], m[r] + -1 * source[r]), 0) << r;

  QbProtoBuf::Vec2 v2;
  Vec2ToMessage(TVec2(1, 2), v2);
  TVec2 back2;
  Vec2FromMessage(v2, back2);
  EXPECT_EQ(back2.y, 2);
  QbProtoBuf::Vec3 v3;
  Vec3ToMessage(TVec3(1, 2, 3), v3);
  TVec3 back3;
  Vec3FromMessage(v3, back3);
  EXPECT_EQ(back3, TVec3(1, 2, 3));
}

TEST(MessageConversions, PrimitiveTypes) {
  // message value -> device primitive type
  const int fromMessage[][2] = {{1, 4}, {2, 6}, {3, 5}, {4, 2}, {5, 3}, {6, 1}, {0, 6}, {7, 6}};
  for (auto [message, device] : fromMessage) {
    // No expected device type is -1, so a converter that skips an unknown value is caught; 0 and 7
    // must yield 6.
    int out = -1;
    PrimitiveTypeFromMessage(message, out);
    EXPECT_EQ(out, device) << message;
  }
  const int toMessage[][2] = {{1, 6}, {2, 4}, {3, 5}, {4, 1}, {5, 3}, {6, 2}, {0, 2}};
  for (auto [device, message] : toMessage) {
    QbProtoBuf::Mesh_PrimitiveType out = QbProtoBuf::Mesh::POINT_LIST;
    PrimitiveTypeToMessage(device, out);
    EXPECT_EQ(int(out), message) << device;
  }
}

TEST(MessageConversions, MaterialRoundTrip) {
  TMaterial material;
  // Colour channels are whole 255ths, so packing to eight bits loses nothing: 128 / 255 is stored
  // as 0x80, while 0.5 would truncate to 0x7F.
  material.diffuse = TColor(1, 51 / 255.0f, 0, 1);
  material.ambient = TColor(0, 0, 1, 128 / 255.0f);
  material.specular = TColor(17 / 255.0f, 34 / 255.0f, 51 / 255.0f, 1);
  material.emissive = TColor(0, 1, 0, 0);
  material.power = 12.5f;
  QbProtoBuf::Material message;
  MaterialToMessage(material, message);
  EXPECT_TRUE(message.has_ambient() && message.has_emissive() && message.has_diffuse() && message.has_specular() &&
              message.has_power());
  EXPECT_EQ(message.ambient().argb(), 0x800000FFu);
  TMaterial back;
  MaterialFromMessage(message, back);
  EXPECT_TRUE(TMaterial::Equals(back, material));

  // Absent colours read as 0.
  MaterialFromMessage(QbProtoBuf::Material::default_instance(), back);
  EXPECT_TRUE(TMaterial::Equals(back, TMaterial()));
}

// The effect enumerations read only their own message values; everything else is unknown (-1).
TEST(MessageConversions, EffectEnumerationsFromMessages) {
  for (int value : {-1, 0, 1, 5}) EXPECT_EQ(CullModeFromMessage(value), -1) << value;
  EXPECT_EQ(CullModeFromMessage(2), 1);
  EXPECT_EQ(CullModeFromMessage(4), 3);
  // Not a round trip: engine mode 0 is written as 1, which reads back as -1.
  EXPECT_EQ(CullModeToMessage(0), 1);
  for (int value : {-1, 0, 1, 7}) EXPECT_EQ(BlendModeFromMessage(value), -1) << value;
  EXPECT_EQ(BlendModeFromMessage(6), 4);
}

}  // namespace
}  // namespace QB50::test
