// Conversions between engine values and model-file messages.
#include "core/model3d/message_conversions.h"

namespace QB50 {

void Vec2FromMessage(const QbProtoBuf::Vec2& in, TVec2& out) { out = TVec2(in.x(), in.y()); }
void Vec3FromMessage(const QbProtoBuf::Vec3& in, TVec3& out) { out = TVec3(in.x(), in.y(), in.z()); }
void Vec4FromMessage(const QbProtoBuf::Vec4& in, TVec4& out) { out = TVec4(in.x(), in.y(), in.z(), in.w()); }

// Rows keep their order: row0 of the message becomes row[0] of the matrix, with no transpose, and
// Mat4ToMessage relies on the same order on the way back.
void Mat4FromMessage(const QbProtoBuf::Mat4& in, TMat4& out) {
  Vec4FromMessage(in.row0(), out.row[0]);
  Vec4FromMessage(in.row1(), out.row[1]);
  Vec4FromMessage(in.row2(), out.row[2]);
  Vec4FromMessage(in.row3(), out.row[3]);
}

void Vec2ToMessage(const TVec2& in, QbProtoBuf::Vec2& out) {
  out.set_x(in.x);
  out.set_y(in.y);
}

void Vec3ToMessage(const TVec3& in, QbProtoBuf::Vec3& out) {
  out.set_x(in.x);
  out.set_y(in.y);
  out.set_z(in.z);
}

void Vec4ToMessage(const TVec4& in, QbProtoBuf::Vec4& out) {
  out.set_x(in.x);
  out.set_y(in.y);
  out.set_z(in.z);
  out.set_w(in.w);
}

// Calling mutable_rowN marks that row as present, so even an all-zero row is written as a set
// field.
void Mat4ToMessage(const TMat4& in, QbProtoBuf::Mat4& out) {
  Vec4ToMessage(in.row[0], *out.mutable_row0());
  Vec4ToMessage(in.row[1], *out.mutable_row1());
  Vec4ToMessage(in.row[2], *out.mutable_row2());
  Vec4ToMessage(in.row[3], *out.mutable_row3());
}

void ColorValueFromMessage(const QbProtoBuf::Color& in, TColor32& out) { out = TColor32(in.argb()); }

// Unpacks through TColor32, so 0xFF800000 gives alpha 1, red 128/255 (about 0.502) and green and
// blue 0.
void ColorFromMessage(const QbProtoBuf::Color& in, TColor& out) { out = TColor(TColor32(in.argb())); }

void Color32ToMessage(const TColor32& in, QbProtoBuf::Color& out) { out.set_argb(in.value); }

// A round trip can lose a little: a channel of 0.5 gives 127.5, is stored as 127 and reads back as
// about 0.498. Color32ToMessage copies the packed value and loses nothing.
void ColorToMessage(const TColor& in, QbProtoBuf::Color& out) { out.set_argb(TColor32(in).value); }

void MaterialFromMessage(const QbProtoBuf::Material& in, TMaterial& out) {
  ColorFromMessage(in.diffuse(), out.diffuse);
  ColorFromMessage(in.ambient(), out.ambient);
  ColorFromMessage(in.specular(), out.specular);
  ColorFromMessage(in.emissive(), out.emissive);
  out.power = in.power();
}

void MaterialToMessage(const TMaterial& in, QbProtoBuf::Material& out) {
  ColorToMessage(in.ambient, *out.mutable_ambient());
  ColorToMessage(in.emissive, *out.mutable_emissive());
  ColorToMessage(in.diffuse, *out.mutable_diffuse());
  ColorToMessage(in.specular, *out.mutable_specular());
  out.set_power(in.power);
}

// The two numberings overlap, so a raw value must not be passed through: 5 is a line strip in a
// file but a triangle strip to the renderer. Here the file's 5 comes out as 3.
void PrimitiveTypeFromMessage(int messageValue, int& out) {
  switch (messageValue) {
    case QbProtoBuf::Mesh::TRIANGLE_LIST: out = 4; break;
    case QbProtoBuf::Mesh::TRIANGLE_STRIP: out = 5; break;
    case QbProtoBuf::Mesh::LINE_LIST: out = 2; break;
    case QbProtoBuf::Mesh::LINE_STRIP: out = 3; break;
    case QbProtoBuf::Mesh::POINT_LIST: out = 1; break;
    default: out = 6; break;  // the triangle fan, and everything unknown
  }
}

// Inverse of PrimitiveTypeFromMessage for 1 to 6. Any other number, such as 0, is saved as a fan
// and therefore reads back as 6.
void PrimitiveTypeToMessage(int primitiveType, QbProtoBuf::Mesh_PrimitiveType& out) {
  switch (primitiveType) {
    case 1: out = QbProtoBuf::Mesh::POINT_LIST; break;
    case 2: out = QbProtoBuf::Mesh::LINE_LIST; break;
    case 3: out = QbProtoBuf::Mesh::LINE_STRIP; break;
    case 4: out = QbProtoBuf::Mesh::TRIANGLE_LIST; break;
    case 5: out = QbProtoBuf::Mesh::TRIANGLE_STRIP; break;
    default: out = QbProtoBuf::Mesh::TRIANGLE_FAN; break;
  }
}

}  // namespace QB50
