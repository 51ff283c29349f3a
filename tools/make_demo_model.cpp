// Writes the demo game's 3D hero: a skinned tube of 5,000 triangles on a chain of 30 bones, its skin
// texture and toon ramp, drawn toon-shaded and inked, with the animations "walk" and "wave"; and the same
// figure as a Collada document, lit and textured (Collada's common profile has no toon or ink effect),
// with one animation library for each of the two animations.
// Usage: make_demo_model <models folder>   (writes hero.q3d, hero.dae, hero_skin.png, hero_ramp.png and
// textures/hero_skin.png, where the Collada document looks for its picture)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model3d/q3dfile.pb.h"
#include "core/model3d/quaternion.h"
#include "platform/png_writer.h"

namespace {

constexpr int kBones = 30;
constexpr int kAround = 50;          // vertices per ring
constexpr int kRings = 51;           // 2 x 50 x 50 = 5,000 triangles
constexpr float kBoneLength = 0.1f;  // the hero is 2.9 units tall
constexpr float kPi = 3.14159265f;

void SetVec3(QbProtoBuf::Vec3* v, float x, float y, float z) { v->set_x(x), v->set_y(y), v->set_z(z); }

void SetQuat(QbProtoBuf::Quat* q, float x, float y, float z, float w) {
  auto* v = q->mutable_xyzw();
  v->set_x(x), v->set_y(y), v->set_z(z), v->set_w(w);
}

void SetRow(QbProtoBuf::Vec4* r, float x, float y, float z, float w) { r->set_x(x), r->set_y(y), r->set_z(z), r->set_w(w); }

// The radius of the tube at height t (0 feet .. 1 head): legs, a body and a round head.
float Radius(float t) {
  if (t > 0.8f) return 0.25f * std::sqrt(std::fmax(0.0f, 1 - std::pow((t - 0.9f) / 0.1f, 2.0f))) + 0.02f;
  if (t > 0.72f) return 0.1f;
  return 0.22f + 0.08f * std::sin(t * kPi);
}

void BuildSkin(QbProtoBuf::Skin* skin) {
  skin->set_name("body");
  QbProtoBuf::Mesh* mesh = skin->mutable_mesh();
  mesh->set_name("body_base");
  mesh->set_vertex_type(QbProtoBuf::VERTEX_NORMAL);
  mesh->set_primitive_type(QbProtoBuf::Mesh::TRIANGLE_LIST);
  const float height = kBoneLength * (kBones - 1);
  for (int ring = 0; ring < kRings; ++ring) {
    const float t = float(ring) / (kRings - 1);
    const float y = t * height, r = Radius(t);
    // Each ring follows the two bones nearest to its height; a ring level with a bone follows that bone
    // alone (a vertex's influences end at the first zero weight, so none is written).
    const float along = t * (kBones - 1);
    const int lower = std::min(int(along), kBones - 1);
    const float upperWeight = along - float(lower);
    for (int k = 0; k < kAround; ++k) {
      const float a = 2 * kPi * float(k) / kAround;
      auto* v = mesh->add_vertices();
      SetVec3(v->mutable_position(), r * std::cos(a), y, r * std::sin(a));
      SetVec3(v->mutable_normal(), std::cos(a), 0, std::sin(a));
      auto* uv = v->mutable_tex_coord();
      uv->set_x(float(k) / kAround);
      uv->set_y(1 - t);
      auto* data = skin->add_vertex_skin_data();
      data->add_bone_indices(uint32_t(lower));
      data->add_weights(1 - upperWeight);
      if (upperWeight > 0) {
        data->add_bone_indices(uint32_t(lower + 1));
        data->add_weights(upperWeight);
      }
    }
  }
  for (int ring = 0; ring + 1 < kRings; ++ring) {
    for (int k = 0; k < kAround; ++k) {
      const uint32_t a = uint32_t(ring * kAround + k), b = uint32_t(ring * kAround + (k + 1) % kAround);
      const uint32_t c = a + kAround, d = b + kAround;
      for (uint32_t i : {a, c, b, b, c, d}) mesh->add_indices(i);
    }
  }
  for (int bone = 0; bone < kBones; ++bone) {
    skin->add_joint_names("j" + std::to_string(bone));
    // The inverse of the bone's bind world matrix: a lift by its height, undone (column-vector form).
    auto* m = skin->add_inverse_bind_matrices();
    SetRow(m->mutable_row0(), 1, 0, 0, 0);
    SetRow(m->mutable_row1(), 0, 1, 0, -kBoneLength * float(bone));
    SetRow(m->mutable_row2(), 0, 0, 1, 0);
    SetRow(m->mutable_row3(), 0, 0, 0, 1);
  }
}

// An effect's stored states: depth test and depth writes on, and the given culling.
void SetDepthAndCulling(QbProtoBuf::Effect* effect, QbProtoBuf::AbstractEffect::CullMode cull) {
  auto* states = effect->mutable_abstract_effect();
  states->set_depth_test(true);
  states->set_depth_write(true);
  states->set_cull_mode(cull);
}

void BuildModel(QbProtoBuf::Model* model) {
  model->set_name("hero");
  auto* skeleton = model->mutable_skeleton();
  skeleton->set_name("hero_rig");
  for (int bone = 0; bone < kBones; ++bone) {
    auto* b = skeleton->add_bones();
    b->set_joint_name("j" + std::to_string(bone));
    b->set_node_name("n" + std::to_string(bone));
    b->set_parent_index(bone - 1);
    SetVec3(b->mutable_translation(), 0, bone == 0 ? 0 : kBoneLength, 0);
    SetQuat(b->mutable_rotation(), 0, 0, 0, 1);
  }
  auto* toon = model->add_meshes();
  toon->set_mesh_name("body");
  toon->set_flag(true);
  auto* toonEffect = toon->mutable_effect()->mutable_toon_shading_effect();
  toonEffect->set_texture("models/hero_skin.png");
  toonEffect->set_shading_texture("models/hero_ramp.png");
  auto* material = toonEffect->mutable_material();
  material->mutable_diffuse()->set_argb(0xFFFFFFFF);
  material->mutable_ambient()->set_argb(0xFF404040);
  toonEffect->set_use_ambient(true);
  toonEffect->mutable_ambient()->set_argb(0xFF303030);
  // The body hides itself where it is behind itself: depth test and writes, and its back faces culled (the
  // figure is wound clockwise on the screen, as the device keeps front faces).
  SetDepthAndCulling(toon->mutable_effect(), QbProtoBuf::AbstractEffect::CULL_COUNTER_CLOCKWISE);
  auto* ink = model->add_meshes();
  ink->set_mesh_name("body");
  ink->set_flag(true);
  auto* inkEffect = ink->mutable_effect()->mutable_inking_effect();
  inkEffect->mutable_ink_color()->set_argb(0xFF000000);
  inkEffect->set_thickness(3);
  // The outline lies at its edges' depth: where the body is in front of an edge, the body hides its ink. The
  // effect draws its outline quads without culling whatever the stored mode, which says so.
  SetDepthAndCulling(ink->mutable_effect(), QbProtoBuf::AbstractEffect::CULL_NONE);
  auto* t = model->mutable_transform();
  SetRow(t->mutable_row0(), 1, 0, 0, 0);
  SetRow(t->mutable_row1(), 0, 1, 0, 0);
  SetRow(t->mutable_row2(), 0, 0, 1, 0);
  SetRow(t->mutable_row3(), 0, 0, 0, 1);
}

// An animation of 1 time unit with 9 keys: every bone turns about axis by amplitude x sin(phase + 2 pi t),
// scaled by how high the bone sits (from bone first on).
void BuildAnimation(QbProtoBuf::SkeletalAnimation* animation, const char* name, int first, float ax, float ay,
                    float az, float amplitude) {
  animation->set_name(name);
  animation->set_duration(1);
  constexpr int kKeys = 9;
  for (int bone = first; bone < kBones; ++bone) {
    auto* channel = animation->add_channels();
    channel->set_node_name("n" + std::to_string(bone));
    for (int key = 0; key < kKeys; ++key) {
      const float time = float(key) / (kKeys - 1);
      const float angle = amplitude * std::sin(2 * kPi * time + 0.2f * float(bone));
      const float s = std::sin(angle / 2), c = std::cos(angle / 2);
      SetQuat(channel->add_rotations(), ax * s, ay * s, az * s, c);
      SetVec3(channel->add_translations(), 0, bone == 0 ? 0 : kBoneLength, 0);
      SetVec3(channel->add_scales(), 1, 1, 1);
    }
  }
}

bool WriteTextures(const std::string& folder) {
  // Skin: warm stripes around the body; ramp: three bands, dark, middle and light.
  std::vector<uint32_t> skin(64 * 64), ramp(256 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) skin[size_t(y * 64 + x)] = ((y / 8) % 2) ? 0xFFE0A060u : 0xFFC07040u;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) ramp[size_t(y * 256 + x)] = x < 96 ? 0xFF505050u : x < 192 ? 0xFFA0A0A0u : 0xFFFFFFFFu;
  return Platform::WritePng(folder + "/hero_skin.png", skin.data(), 64, 64, 64 * 4, true) &&
         Platform::WritePng(folder + "/hero_ramp.png", ramp.data(), 256, 4, 256 * 4, true);
}

// ---- The Collada document

std::string Floats(const std::vector<float>& values) {
  std::string out;
  char number[32];
  for (size_t i = 0; i < values.size(); ++i) {
    std::snprintf(number, sizeof number, "%.9g", double(values[i]));
    out += number;
    out += (i + 1) % 16 == 0 ? '\n' : ' ';
  }
  return out;
}

std::string FloatSource(const std::string& id, const std::vector<float>& values, int stride, const char* params) {
  return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(values.size()) +
         "\">" + Floats(values) + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
         std::to_string(values.size() / size_t(stride)) + "\" stride=\"" + std::to_string(stride) + "\">" + params +
         "</accessor></technique_common></source>\n";
}

// Sixteen values, row by row, of a bone matrix (column-vector form).
void AppendMatrix(std::vector<float>& out, const QbProtoBuf::Mat4& m) {
  for (const auto* row : {&m.row0(), &m.row1(), &m.row2(), &m.row3()})
    for (float v : {row->x(), row->y(), row->z(), row->w()}) out.push_back(v);
}

void AppendPose(std::vector<float>& out, const QbProtoBuf::Quat& rotation, const QbProtoBuf::Vec3& translation) {
  const auto& q = rotation.xyzw();
  QB50::TMat4 m = QB50::QuatToMatrix(QB50::TVec4(q.x(), q.y(), q.z(), q.w()));
  m[0].w = translation.x(), m[1].w = translation.y(), m[2].w = translation.z();
  for (int r = 0; r < 4; ++r)
    for (float v : {m[r].x, m[r].y, m[r].z, m[r].w}) out.push_back(v);
}

std::string ColladaDocument(const QbProtoBuf::Q3dFile& file) {
  const QbProtoBuf::Skin& skin = file.skins(0);
  const QbProtoBuf::Mesh& mesh = skin.mesh();
  const QbProtoBuf::Model& model = file.models(0);
  const char* xyz = "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>";
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
      "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
      "<library_images><image id=\"hero-skin\"><init_from>hero_skin.png</init_from></image></library_images>\n"
      "<library_effects><effect id=\"hero-fx\"><profile_COMMON>"
      "<newparam sid=\"hero-surface\"><surface type=\"2D\"><init_from>hero-skin</init_from></surface></newparam>"
      "<newparam sid=\"hero-sampler\"><sampler2D><source>hero-surface</source><magfilter>LINEAR</magfilter>"
      "</sampler2D></newparam><technique sid=\"common\"><lambert>"
      "<ambient><color>0.25 0.25 0.25 1</color></ambient>"
      "<diffuse><texture texture=\"hero-sampler\" texcoord=\"uv\"/></diffuse>"
      "</lambert></technique></profile_COMMON></effect></library_effects>\n"
      "<library_materials><material id=\"hero-mat\"><instance_effect url=\"#hero-fx\"/></material>"
      "</library_materials>\n";

  // The skin's base mesh; every vertex's position, normal and texture coordinate share its index.
  std::vector<float> positions, normals, uvs;
  for (const auto& v : mesh.vertices()) {
    positions.insert(positions.end(), {v.position().x(), v.position().y(), v.position().z()});
    normals.insert(normals.end(), {v.normal().x(), v.normal().y(), v.normal().z()});
    uvs.insert(uvs.end(), {v.tex_coord().x(), 1 - v.tex_coord().y()});
  }
  std::string p;
  for (uint32_t index : mesh.indices())
    for (int input = 0; input < 3; ++input) p += std::to_string(index) + ' ';
  doc += "<library_geometries><geometry id=\"" + mesh.name() + "\"><mesh>\n" + FloatSource("hero-pos", positions, 3, xyz) +
         FloatSource("hero-nrm", normals, 3, xyz) +
         FloatSource("hero-uv", uvs, 2, "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>") +
         "<vertices id=\"hero-vtx\"><input semantic=\"POSITION\" source=\"#hero-pos\"/></vertices>\n"
         "<triangles material=\"hero\" count=\"" + std::to_string(mesh.indices_size() / 3) + "\">"
         "<input semantic=\"VERTEX\" source=\"#hero-vtx\" offset=\"0\"/>"
         "<input semantic=\"NORMAL\" source=\"#hero-nrm\" offset=\"1\"/>"
         "<input semantic=\"TEXCOORD\" source=\"#hero-uv\" offset=\"2\" set=\"0\"/>\n<p>" + p +
         "</p></triangles></mesh></geometry></library_geometries>\n";

  // The skin controller.
  std::string joints, vcount, v;
  std::vector<float> binds, weights;
  for (const std::string& joint : skin.joint_names()) joints += joint + ' ';
  for (const auto& m : skin.inverse_bind_matrices()) AppendMatrix(binds, m);
  for (const auto& data : skin.vertex_skin_data()) {
    vcount += std::to_string(data.bone_indices_size()) + ' ';
    for (int k = 0; k < data.bone_indices_size(); ++k) {
      v += std::to_string(data.bone_indices(k)) + ' ' + std::to_string(weights.size()) + ' ';
      weights.push_back(data.weights(k));
    }
  }
  doc += "<library_controllers><controller id=\"" + skin.name() + "\"><skin source=\"#" + mesh.name() + "\">\n"
         "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n"
         "<source id=\"hero-joints\"><Name_array id=\"hero-joints-array\" count=\"" +
         std::to_string(skin.joint_names_size()) + "\">" + joints + "</Name_array><technique_common>"
         "<accessor source=\"#hero-joints-array\" count=\"" + std::to_string(skin.joint_names_size()) +
         "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n" +
         FloatSource("hero-binds", binds, 16, "<param name=\"TRANSFORM\" type=\"float4x4\"/>") +
         FloatSource("hero-weights", weights, 1, "<param name=\"WEIGHT\" type=\"float\"/>") +
         "<joints><input semantic=\"JOINT\" source=\"#hero-joints\"/>"
         "<input semantic=\"INV_BIND_MATRIX\" source=\"#hero-binds\"/></joints>\n"
         "<vertex_weights count=\"" + std::to_string(skin.vertex_skin_data_size()) + "\">"
         "<input semantic=\"JOINT\" source=\"#hero-joints\" offset=\"0\"/>"
         "<input semantic=\"WEIGHT\" source=\"#hero-weights\" offset=\"1\"/>\n<vcount>" + vcount +
         "</vcount>\n<v>" + v + "</v></vertex_weights></skin></controller></library_controllers>\n";

  // The skeleton as a chain of nodes, and the node that shows the skin on it.
  const auto& bones = model.skeleton().bones();
  std::string nodes, closing;
  for (const auto& bone : bones) {
    std::vector<float> m;
    AppendPose(m, bone.rotation(), bone.translation());
    std::string matrix = Floats(m);
    matrix.pop_back();
    nodes += "<node id=\"" + bone.node_name() + "\" sid=\"" + bone.joint_name() + "\" type=\"JOINT\"><matrix>" + matrix +
             "</matrix>\n";
    closing += "</node>";
  }
  doc += "<library_visual_scenes><visual_scene id=\"" + model.name() + "\">\n" + nodes + closing +
         "\n<node id=\"hero-body\"><instance_controller url=\"#" + skin.name() + "\"><skeleton>#" +
         bones.Get(0).node_name() + "</skeleton><bind_material><technique_common>"
         "<instance_material symbol=\"hero\" target=\"#hero-mat\"/></technique_common></bind_material>"
         "</instance_controller></node></visual_scene></library_visual_scenes>\n";

  // One library per animation, each channel's keys as matrices at evenly spaced times.
  for (const auto& animation : file.skeletal_animations()) {
    doc += "<library_animations>\n";
    for (const auto& channel : animation.channels()) {
      const std::string id = animation.name() + "-" + channel.node_name();
      std::vector<float> times, matrices;
      const int keys = channel.rotations_size();
      for (int k = 0; k < keys; ++k) {
        times.push_back(keys > 1 ? animation.duration() * float(k) / float(keys - 1) : 0.0f);
        AppendPose(matrices, channel.rotations(k), channel.translations(k));
      }
      doc += "<animation id=\"" + id + "\">\n" +
             FloatSource(id + "-time", times, 1, "<param name=\"TIME\" type=\"float\"/>") +
             FloatSource(id + "-matrix", matrices, 16, "<param name=\"TRANSFORM\" type=\"float4x4\"/>") +
             "<sampler id=\"" + id + "-sampler\"><input semantic=\"INPUT\" source=\"#" + id + "-time\"/>"
             "<input semantic=\"OUTPUT\" source=\"#" + id + "-matrix\"/></sampler>"
             "<channel source=\"#" + id + "-sampler\" target=\"" + channel.node_name() + "/transform\"/></animation>\n";
    }
    doc += "</library_animations>\n";
  }
  doc += "<scene><instance_visual_scene url=\"#" + model.name() + "\"/></scene>\n</COLLADA>\n";
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_model <models folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  QbProtoBuf::Q3dFile file;
  // Every bone turns by the amplitude, so the body bends by about 30 (walk) or 15 (wave) times it.
  BuildAnimation(file.add_skeletal_animations(), "walk", 0, 0, 0, 1, 0.04f);
  BuildAnimation(file.add_skeletal_animations(), "wave", 15, 1, 0, 0, 0.08f);
  BuildSkin(file.add_skins());
  BuildModel(file.add_models());
  const std::string bytes = file.SerializeAsString();
  std::ofstream out(folder + "/hero.q3d", std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  const std::string document = ColladaDocument(file);
  std::ofstream dae(folder + "/hero.dae", std::ios::binary);
  dae.write(document.data(), std::streamsize(document.size()));
  dae.close();
  std::filesystem::create_directories(folder + "/textures");
  if (!out || !dae || bytes.empty() || !WriteTextures(folder) ||
      !std::filesystem::copy_file(folder + "/hero_skin.png", folder + "/textures/hero_skin.png",
                                  std::filesystem::copy_options::overwrite_existing)) {
    std::fprintf(stderr, "make_demo_model: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
