// The one place where engine values and model-file messages meet: vectors, matrices, colours, materials
// and primitive types, each way. Readers pass a message's field value, which is the type's default
// instance when the field is absent, so an absent vector, matrix or colour reads as zeros.
#pragma once

#include "core/model3d/mat.pb.h"
#include "core/model3d/mesh.pb.h"
#include "core/model3d/vec.pb.h"
#include "core/render/color.pb.h"
#include "core/render/material.pb.h"
#include "core/render/render_state.h"
#include "core/runtime/maths.h"

namespace QB50 {

void Vec2FromMessage(const QbProtoBuf::Vec2& in, TVec2& out);
void Vec3FromMessage(const QbProtoBuf::Vec3& in, TVec3& out);
void Vec4FromMessage(const QbProtoBuf::Vec4& in, TVec4& out);
// Row by row; an absent row (and so an absent matrix) is all zeros, not the identity.
void Mat4FromMessage(const QbProtoBuf::Mat4& in, TMat4& out);

void Vec2ToMessage(const TVec2& in, QbProtoBuf::Vec2& out);
void Vec3ToMessage(const TVec3& in, QbProtoBuf::Vec3& out);
void Vec4ToMessage(const TVec4& in, QbProtoBuf::Vec4& out);
void Mat4ToMessage(const TMat4& in, QbProtoBuf::Mat4& out);

// The packed ARGB value as stored.
void ColorValueFromMessage(const QbProtoBuf::Color& in, TColor32& out);
// Each byte divided by 255.
void ColorFromMessage(const QbProtoBuf::Color& in, TColor& out);
void Color32ToMessage(const TColor32& in, QbProtoBuf::Color& out);
// Each channel times 255, truncated.
void ColorToMessage(const TColor& in, QbProtoBuf::Color& out);

void MaterialFromMessage(const QbProtoBuf::Material& in, TMaterial& out);
// Sets all five fields.
void MaterialToMessage(const TMaterial& in, QbProtoBuf::Material& out);

// The renderer numbers primitive types as the graphics device does (1 point list, 2 line list, 3 line strip,
// 4 triangle list, 5 triangle strip, 6 triangle fan); model files number them 1 triangle list, 2 triangle
// fan, 3 triangle strip, 4 line list, 5 line strip, 6 point list. A value without a counterpart becomes a
// triangle fan.
void PrimitiveTypeFromMessage(int messageValue, int& out);
void PrimitiveTypeToMessage(int primitiveType, QbProtoBuf::Mesh_PrimitiveType& out);

}  // namespace QB50
