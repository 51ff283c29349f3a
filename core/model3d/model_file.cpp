// Reading a model file's message.
#include "core/model3d/model_file.h"

#include <cmath>
#include <string>

#include "core/render/effect.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"

namespace QB50 {

// Turns the bytes of a model file into a message and checks the numbers in it. ParseModelFile does
// the parsing and logs a failure. FindNonFiniteValue is a separate pass which parsing does not
// run, so a caller that needs finite values has to call it on the parsed message. It walks meshes,
// skins, animations, cameras and models in that order and reports the first bad value as text
// built by Where.
bool ParseModelFile(const str& fileName, const void* data, int size, QbProtoBuf::Q3dFile* file) {
  str problem;
  if (ParseMessage(data, size, file, &problem)) return true;
  LogWrite(StrPrintf("ERROR: Model file %s cannot be read: %s", fileName.CStr(), problem.CStr()));
  return false;
}

namespace {

bool Finite(const QbProtoBuf::Vec2& v) { return std::isfinite(v.x()) && std::isfinite(v.y()); }
bool Finite(const QbProtoBuf::Vec3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
bool Finite(const QbProtoBuf::Vec4& v) {
  return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()) && std::isfinite(v.w());
}
bool Finite(const QbProtoBuf::Quat& q) { return Finite(q.xyzw()); }
bool Finite(const QbProtoBuf::Mat4& m) {
  return Finite(m.row0()) && Finite(m.row1()) && Finite(m.row2()) && Finite(m.row3());
}

// The index is written only together with a part: kind "skin", name "arm", part "inverse bind
// matrix" and index 2 give: skin "arm" inverse bind matrix 2. With a null part the index is
// ignored.
std::string Where(const char* kind, const std::string& name, const char* part, int index) {
  std::string where = std::string(kind) + " \"" + name + "\"";
  if (part) where += std::string(" ") + part + " " + std::to_string(index);
  return where;
}

std::string InMesh(const QbProtoBuf::Mesh& mesh, const char* kind) {
  for (int i = 0; i < mesh.vertices_size(); ++i) {
    const QbProtoBuf::Vertex& v = mesh.vertices(i);
    // The position is tested whether or not it is set, while the normal and texture coordinate
    // count only when present.
    if (!Finite(v.position()) || (v.has_normal() && !Finite(v.normal())) ||
        (v.has_tex_coord() && !Finite(v.tex_coord())))
      return Where(kind, mesh.name(), "vertex", i);
  }
  return std::string();
}

std::string InSkeleton(const QbProtoBuf::Skeleton& skeleton) {
  for (int i = 0; i < skeleton.bones_size(); ++i) {
    const QbProtoBuf::Skeleton::Bone& bone = skeleton.bones(i);
    if ((bone.has_translation() && !Finite(bone.translation())) || (bone.has_rotation() && !Finite(bone.rotation())))
      return Where("skeleton", skeleton.name(), "bone", i);
  }
  return std::string();
}

}  // namespace

// An empty where means that nothing has been found yet. Where never returns an empty string, so
// the first find blocks the later checks and keeps its place in the report.
str FindNonFiniteValue(const QbProtoBuf::Q3dFile& file) {
  std::string where;
  for (const auto& mesh : file.meshes())
    if (where.empty()) where = InMesh(mesh, "mesh");
  for (const auto& skin : file.skins()) {
    if (where.empty()) where = InMesh(skin.mesh(), "skin mesh");
    for (int i = 0; i < skin.vertex_skin_data_size() && where.empty(); ++i)
      for (float w : skin.vertex_skin_data(i).weights())
        if (!std::isfinite(w) && where.empty()) where = Where("skin", skin.name(), "weights of vertex", i);
    for (int i = 0; i < skin.inverse_bind_matrices_size() && where.empty(); ++i)
      if (!Finite(skin.inverse_bind_matrices(i))) where = Where("skin", skin.name(), "inverse bind matrix", i);
  }
  for (const auto& animation : file.skeletal_animations()) {
    if (where.empty() && !std::isfinite(animation.duration())) where = Where("animation", animation.name(), nullptr, 0);
    for (int c = 0; c < animation.channels_size() && where.empty(); ++c) {
      const auto& channel = animation.channels(c);
      // One flag covers the three key lists, so the report names the channel but not the list or
      // key.
      bool finite = true;
      for (const auto& q : channel.rotations()) finite = finite && Finite(q);
      for (const auto& t : channel.translations()) finite = finite && Finite(t);
      for (const auto& s : channel.scales()) finite = finite && Finite(s);
      if (!finite) where = Where("animation", animation.name(), "channel", c);
    }
  }
  for (const auto& camera : file.cameras())
    if (where.empty() && camera.has_transform() && !Finite(camera.transform()))
      where = Where("camera", camera.name(), nullptr, 0);
  for (const auto& model : file.models()) {
    // The word "transform" is appended here because Where would put an index after a part name.
    if (where.empty() && model.has_transform() && !Finite(model.transform()))
      where = Where("model", model.name(), nullptr, 0) + " transform";
    if (where.empty() && model.has_skeleton()) where = InSkeleton(model.skeleton());
  }
  return str(where.c_str());
}

}  // namespace QB50
