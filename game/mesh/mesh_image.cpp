// Drawing, hit testing and persistence of the grid-mesh objects.
#include "game/mesh/mesh_image.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/render/renderer.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/random.h"
#include "core/runtime/str_format.h"
#include "game/mesh/mesh_draw.h"
#include "game/mesh/pseudo3d.h"
#include "game/mesh/rotate_animators.h"
#include "game/mesh/round_text.h"
#include "game/mesh/slope_text.h"
#include "game/mesh/space_mesh.h"
#include "game/mesh/update_states.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// What a grid draw needs of the object: its texture, the frame's pivot and size, and the texture coordinates
// of its source rectangle.
struct GridSource {
  TTexturePtr texture;
  float px = 0, py = 0, w = 0, h = 0;
  // Edges as fractions of the texture: a source rectangle starting at pixel 64 of a 256-pixel-wide
  // texture has uL = 0.25.
  float uL = 0, uR = 0, vT = 0, vB = 0;
};

// False means there is nothing to draw; out may then be partly filled and must not be used.
bool SourceOf(const TSceneObject& object, float px, float py, float w, float h, GridSource* out) {
  const TTextureWrapperRef& entry = object.TextureEntry();
  if (!entry || !entry->GetTexture()) return false;
  out->texture = entry->GetTexture();
  const float wt = float(out->texture->GetWidth()), ht = float(out->texture->GetHeight());
  if (wt <= 0 || ht <= 0) return false;
  const TRect& src = object.DrawSpec().sourceRect;
  out->uL = float(src.left) / wt, out->uR = float(src.right) / wt;
  out->vT = float(src.top) / ht, out->vB = float(src.bottom) / ht;
  out->px = px, out->py = py, out->w = w, out->h = h;
  return true;
}

bool ImageSource(const TSceneObject& object, GridSource* out) {
  const VexoImage* f = object.CurrentFrame();
  return object.IsVisible() && f && SourceOf(object, f->px, f->py, f->w, f->h, out);
}

// A text draws the box of its private texture around the pivot its draw spec carries.
bool TextSource(const TSceneObject& object, GridSource* out) {
  if (!object.IsVisible()) return false;
  const TDrawSpec& spec = object.DrawSpec();
  const float w = float(spec.sourceRect.right - spec.sourceRect.left);
  const float h = float(spec.sourceRect.bottom - spec.sourceRect.top);
  const TVec2 pivot = (spec.flags & 8) ? spec.origin : TVec2(w / 2, h / 2);
  return SourceOf(object, pivot.x, pivot.y, w, h, out);
}

float Sum(const std::vector<float>& values) {
  float sum = 0;
  for (float v : values) sum += v;
  return sum;
}

// The weights of "mesh_x"/"mesh_y", or `count` weights of 1 (the count "mh"/"mv", 1 when absent).
void ReadWeights(TiXmlElement* element, const char* listName, const char* countName, std::vector<float>& out,
                 const char* className) {
  out.clear();
  if (const char* list = element->Attribute(listName)) {
    // Numbers up to the first empty field ("1,,2" is one weight).
    for (const char* p = list; *p && *p != ','; ++p) {
      // Text that is not a number counts as 0, a column or row without extent.
      out.push_back(float(std::atof(p)));
      p = std::strchr(p, ',');
      // Without a further comma the loop must end here, before its step would advance a null
      // pointer.
      if (!p) break;
    }
    return;
  }
  out.assign(size_t(ReadMeshCount(element, countName, 1, className)), 1.0f);
}

void SaveWeights(TSaveBuffer& buffer, const std::vector<float>& weights) {
  buffer.WriteInt(int32_t(weights.size()));
  for (float w : weights) buffer.WriteFloat(w);
}

// A count that is negative or larger than the bytes left fails the record; the weights read are kept.
bool LoadWeights(TSaveBuffer& buffer, std::vector<float>& weights) {
  weights.clear();
  int32_t count = 0;
  // A float takes four bytes, so 16 bytes left allow at most 4 weights. The test comes before the
  // allocation, so a damaged count cannot ask for a huge one.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 4) return false;
  weights.assign(size_t(count), 0.0f);
  for (float& w : weights)
    if (!buffer.ReadFloat(w)) return false;
  return true;
}

// Reads the alpha-mesh attributes into mesh (after the base reader).
void ReadAlphaMesh(TiXmlElement* element, TDiscreteMesh& mesh, const char* className) {
  int mh = ReadXmlInt(element, "mh", 0), mv = ReadXmlInt(element, "mv", 0);
  // One bad side empties the whole mesh, and an empty mesh draws nothing.
  if (mh < 0 || mh > kMaxMeshSide || mv < 0 || mv > kMaxMeshSide) {
    LogWrite(StrPrintf("ERROR: %s '%s': mesh %d x %d is outside 0..%d; the mesh is empty", className,
                       ReadXmlString(element, "id").CStr(), mh, mv, kMaxMeshSide));
    mh = mv = 0;
  }
  // Sets every point to 0, fully transparent, until one of the attributes below fills it.
  mesh.SetSize(uint32_t(mh), uint32_t(mv));
  const int fill = ReadXmlInt(element, "fill_mesh_value", 0);
  // A uniform fill goes before random values, and a long enough "mesh" list replaces either.
  // Values are written as 0..255: a fill of 51 is stored as 0.2.
  if (fill >= 1) {
    for (int i = 0; i < mv; ++i)
      for (int j = 0; j < mh; ++j) mesh.At(uint32_t(i), uint32_t(j)) = float(fill) / 255.0f;
  } else if (const int rnd = ReadXmlInt(element, "random_mesh_value", 0); rnd > 0) {
    MersenneTwister random;
    TAppServices* app = AppServices();
    random.Seed(app ? app->GetTimer() : 0);
    for (int i = 0; i < mv; ++i)
      for (int j = 0; j < mh; ++j)
        mesh.At(uint32_t(i), uint32_t(j)) = float(random.Next() % uint32_t(rnd) + 1) / 255.0f;
  }
  if (const char* list = element->Attribute("mesh")) {
    std::vector<int> values;
    ParseIntListStr(values, list);
    // A list that is too short is ignored as a whole, and surplus values are dropped. Values run
    // row by row: with mh = 3, row 1 and column 2 take value 5, counted from 0.
    if (values.size() >= size_t(mh) * size_t(mv))
      for (int i = 0; i < mv; ++i)
        for (int j = 0; j < mh; ++j) mesh.At(uint32_t(i), uint32_t(j)) = float(values[size_t(i * mh + j)]) / 255.0f;
  }
}

void SetAlpha(T2dVertex& vertex, uint8_t alpha) { vertex.color = (vertex.color & 0x00FFFFFFu) | uint32_t(alpha) << 24; }

void DrawAlphaMesh(const TSceneObject& object, const GridSource& s, const TDiscreteMesh& mesh) {
  TRenderer* renderer = DrawingRenderer();
  // Mesh values sit on the corners of the cells, so a mesh of 4 x 3 points has 3 x 2 cells. A side
  // below 2 has no cell and would divide by zero below.
  if (!renderer || mesh.Width() < 2 || mesh.Height() < 2) return;
  TMeshEffect effect(renderer, s.texture, object.DrawSpec().blendMode);
  if (!effect) return;
  const uint32_t columns = mesh.Width() - 1, rows = mesh.Height() - 1;
  const float cw = s.w / float(columns), ch = s.h / float(rows);
  const float du = (s.uR - s.uL) / float(columns), dv = (s.vB - s.vT) / float(rows);
  const float a = object.EffectiveAlpha();
  // Four triangles around the centre vertex 4, one for each edge of the cell. With two triangles
  // the alpha would blend differently along the one diagonal.
  static const uint16_t kIndices[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      // Taking off the pivot puts it at the origin, the point the world transform turns and scales
      // around.
      const float left = float(j) * cw - s.px, top = float(i) * ch - s.py;
      TVec2 corners[4] = {TVec2(left, top), TVec2(left + cw, top), TVec2(left + cw, top + ch), TVec2(left, top + ch)};
      const float uLo = s.uL + float(j) * du, vLo = s.vT + float(i) * dv;
      const TVec2 uv[2] = {TVec2(uLo, vLo), TVec2(uLo + du, vLo + dv)};
      T2dVertex v[5];
      MakeQuadVertices(TVec2(), v, corners, uv, object.WorldTransform(), 1.0f, TColor(1, 1, 1, 1));
      // In the order of the corners: top left, top right, bottom right, bottom left. Values above
      // 1 are capped, since AlphaByte keeps the low eight bits and would wrap instead of
      // saturating.
      const float f[4] = {a * std::min(mesh.At(i, j), 1.0f), a * std::min(mesh.At(i, j + 1), 1.0f),
                          a * std::min(mesh.At(i + 1, j + 1), 1.0f), a * std::min(mesh.At(i + 1, j), 1.0f)};
      for (int k = 0; k < 4; ++k) SetAlpha(v[k], AlphaByte(f[k], 255.0f));
      v[4] = v[0];
      // The middle of two opposite corners is the centre of the cell even after the transform has
      // rotated or skewed it.
      v[4].x = (v[0].x + v[2].x) / 2, v[4].y = (v[0].y + v[2].y) / 2;
      v[4].u = (v[0].u + v[2].u) / 2, v[4].v = (v[0].v + v[2].v) / 2;
      // The sum of the four corners times 63 is about their mean as a byte: four corners at 1 give
      // 252. A factor of 64 would give 256, whose low byte is 0, and an opaque cell would get a
      // transparent centre.
      SetAlpha(v[4], AlphaByte(f[0] + f[1] + f[2] + f[3], 63.0f));
      renderer->DrawIndexedVertices(4, TVertexSet::From2dVertices(v, 5), kIndices, 12);
    }
  }
}

}  // namespace

int ReadMeshCount(TiXmlElement* element, const char* name, int fallback, const char* className) {
  bool present = false;
  const int count = ReadXmlInt(element, name, fallback, &present);
  // The fallback is returned unchecked; the limits apply to a value that stands in the element.
  if (!present) return fallback;
  if (count < 0 || count > kMaxMeshSide) {
    LogWrite(StrPrintf("ERROR: %s '%s': \"%s\" %d is outside 0..%d; the grid is empty", className,
                       ReadXmlString(element, "id").CStr(), name, count, kMaxMeshSide));
    return 0;
  }
  return count;
}

// ---- TDiscreteMesh

void TDiscreteMesh::SetSize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  values_.assign(height, std::vector<float>(width, 0.0f));
}

void TDiscreteMesh::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(width_));
  buffer.WriteInt(int32_t(height_));
  for (const auto& row : values_)
    for (float v : row) buffer.WriteFloat(v);
}

bool TDiscreteMesh::LoadState(TSaveBuffer& buffer) {
  int32_t width = 0, height = 0;
  if (!buffer.ReadInt(width) || !buffer.ReadInt(height)) return false;
  // A record is refused before the mesh is resized, so the old mesh stays. 10 x 10 values need 400
  // bytes; with 399 left, 399 / 4 is 99 and the record fails. The product is taken in 64 bits so
  // that it cannot overflow.
  if (width < 0 || width > kMaxMeshSide || height < 0 || height > kMaxMeshSide ||
      int64_t(width) * height > buffer.Remaining() / 4)
    return false;
  SetSize(uint32_t(width), uint32_t(height));
  // The reads need no check of their own, as the size test above has shown that the bytes are
  // there.
  for (auto& row : values_)
    for (float& v : row) buffer.ReadFloat(v);
  return true;
}

// ---- TMeshDistortedImage

void TMeshDistortedImage::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  SaveWeights(buffer, columns_);
  SaveWeights(buffer, rows_);
}

bool TMeshDistortedImage::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // Columns come before rows, as SaveState writes them; if the columns fail, the rows keep their
  // old weights.
  return LoadWeights(buffer, columns_) && LoadWeights(buffer, rows_);
}

bool TMeshDistortedImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  if (!result) return result;
  ReadWeights(element, "mesh_x", "mh", columns_, "TMeshDistortedImage");
  ReadWeights(element, "mesh_y", "mv", rows_, "TMeshDistortedImage");
  return result;
}

// Cuts the texture into equal cells and draws each as wide and high as its weights say. A frame
// 100 wide with column weights 1 and 3 has cw = 50 and columns of 50 and 150, each showing half of
// the source. The grid is then 200 wide, so the pivot is scaled by the mean weight 2: a pivot of
// 50 puts the grid at -100..100.
void TMeshDistortedImage::Draw() {
  GridSource s;
  TRenderer* renderer = DrawingRenderer();
  if (!renderer || columns_.empty() || rows_.empty() || !ImageSource(*this, &s)) return;
  // A frame without area would give cells of no size.
  if (s.w == 0 || s.h == 0) return;
  TMeshEffect effect(renderer, s.texture, spec_.blendMode);
  if (!effect) return;
  const size_t nx = columns_.size(), ny = rows_.size();
  const float cw = s.w / float(nx), ch = s.h / float(ny);
  const float du = (s.uR - s.uL) / float(nx), dv = (s.vB - s.vT) / float(ny);
  const float mx = Sum(columns_) / float(nx), my = Sum(rows_) / float(ny);
  const float alpha = std::clamp(spec_.alpha, 0.0f, 1.0f);
  float y = 0;
  for (size_t i = 0; i < ny; ++i) {
    const float vLo = s.vT + float(i) * dv;
    float x = 0;
    for (size_t j = 0; j < nx; ++j) {
      const float uLo = s.uL + float(j) * du;
      const float left = x - s.px * mx, right = left + columns_[j] * cw;
      const float top = y - s.py * my, bottom = top + rows_[i] * ch;
      TVec2 corners[4] = {TVec2(left, top), TVec2(right, top), TVec2(right, bottom), TVec2(left, bottom)};
      const TVec2 uv[2] = {TVec2(uLo, vLo), TVec2(uLo + du, vLo + dv)};
      T2dVertex v[4];
      MakeQuadVertices(TVec2(), v, corners, uv, spec_.transform, alpha, TColor(1, 1, 1, 1));
      renderer->DrawVertices(6, TVertexSet::From2dVertices(v, 4));
      x += columns_[j] * cw;
    }
    y += rows_[i] * ch;
  }
}

// Takes the point back through the object's transform into the grid and, in mask mode, on to the
// texture pixel drawn there. Both the weights and the scaling by their means must match Draw, or
// clicks would miss the picture.
TSceneObject* TMeshDistortedImage::HitTest(const TPoint& point, int mode) {
  if (mode == kHitTestOwn) mode = hitTestMode_;
  const VexoImage* f = CurrentFrame();
  if (!visible_ || !f || mode == kHitTestNone || columns_.empty() || rows_.empty() || f->w <= 0 || f->h <= 0)
    return nullptr;
  if (clip_ && !clip_->ContainsPoint(point)) return nullptr;
  const size_t nx = columns_.size(), ny = rows_.size();
  const float sx = Sum(columns_), sy = Sum(rows_);
  const float mx = sx / float(nx), my = sy / float(ny);
  // The mean weights go into the local matrix ahead of the parent's transform, so they act along
  // the object's own axes.
  TMat3 scaled = local_;
  scaled[0].x *= mx, scaled[0].y *= mx, scaled[0].z *= mx;
  scaled[1].x *= my, scaled[1].y *= my, scaled[1].z *= my;
  const TMat3 w = parent_ ? scaled * parent_->WorldTransform() : scaled;
  const float a = w[0].x, b = w[0].y, c = w[1].x, d = w[1].y;
  const float det = a * d - b * c;
  // A matrix that flattens the object to a line or point has no inverse, and nothing can be hit.
  if (det == 0 || !std::isfinite(det)) return nullptr;
  const float x = float(point.x) - w[2].x, y = float(point.y) - w[2].y;
  // The scaled matrix already moved the pivot by the mean weights; undone, the point is in frame pixels from
  // the frame's corner once the plain pivot is added, so the hit area is the drawn grid whatever the means.
  const float lxGrid = (x * d - y * c) / det + f->px;
  const float lyGrid = (-x * b + y * a) / det + f->py;
  // From frame pixels to units of weight, where the grid is sx wide and sy high. With the weights
  // 1 and 3, width 100 and pivot 50, an untransformed point at the origin is frame pixel 50, and
  // lx = 50 * 4 / 100 = 2.
  float lx = lxGrid * sx / f->w, ly = lyGrid * sy / f->h;
  if (!std::isfinite(lx) || !std::isfinite(ly) || lx < 0 || lx > sx || ly < 0 || ly > sy) return nullptr;
  if (mode != kHitTestMask) return mode == kHitTestRect ? this : nullptr;
  // The loops take off whole columns and rows until the rest lies in cell (u, v); the last one
  // takes what remains, so rounding cannot step past the end. For lx = 2 and weights 1 and 3 this
  // leaves u = 1 and lx = 1.
  size_t u = 0, v = 0;
  while (u + 1 < nx && lx > columns_[u]) lx -= columns_[u++];
  while (v + 1 < ny && ly > rows_[v]) ly -= rows_[v++];
  // A cell without extent would divide by zero below.
  if (columns_[u] == 0 || rows_[v] == 0 || !texture_) return nullptr;
  // Each column shows an equal share of the frame: u = 1 with a third of its weight gives (1 +
  // 1/3) * 100 / 2, pixel 66 when f->x is 0.
  const double tx = std::trunc((double(u) + lx / columns_[u]) * f->w / double(nx) + f->x);
  const double ty = std::trunc((double(v) + ly / rows_[v]) * f->h / double(ny) + f->y);
  // Written so that NaN fails as well; converting a value outside the unsigned range would be
  // undefined.
  if (!(tx >= 0 && ty >= 0 && tx < 4294967296.0 && ty < 4294967296.0)) return nullptr;
  return texture_->HitTestPixel(unsigned(tx), unsigned(ty)) ? this : nullptr;
}

// ---- TAlphaMeshImage

void TAlphaMeshImage::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  mesh_.SaveState(buffer);
}

bool TAlphaMeshImage::LoadState(TSaveBuffer& buffer) {
  // The base part is read first, as it was written first; if it fails, the mesh is left alone.
  return TImageObject::LoadState(buffer) && mesh_.LoadState(buffer);
}

bool TAlphaMeshImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  if (!result) return result;
  ReadAlphaMesh(element, mesh_, "TAlphaMeshImage");
  return result;
}

void TAlphaMeshImage::Draw() {
  GridSource s;
  if (ImageSource(*this, &s)) DrawAlphaMesh(*this, s, mesh_);
}

// ---- TAlphaMeshText

void TAlphaMeshText::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  mesh_.SaveState(buffer);
}

bool TAlphaMeshText::LoadState(TSaveBuffer& buffer) {
  return TTextObject::LoadState(buffer) && mesh_.LoadState(buffer);
}

bool TAlphaMeshText::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TTextObject::LoadXml(element, withChildren);
  if (!result) return result;
  ReadAlphaMesh(element, mesh_, "TAlphaMeshText");
  return result;
}

void TAlphaMeshText::Draw() {
  GridSource s;
  // Differs from the image in its source alone: the box and pivot come from the text's draw spec
  // instead of a frame.
  if (TextSource(*this, &s)) DrawAlphaMesh(*this, s, mesh_);
}

// Makes the mesh, pseudo-3D, slope, space and round-text classes known by name, each with its
// Create function, so it must run before a scene asks for one of them. A new class needs its own
// entry under the exact name that scenes use.
void RegisterMeshSceneClasses() {
  TMeshDistortedImage::StaticClassId();
  TAlphaMeshImage::StaticClassId();
  TAlphaMeshText::StaticClassId();
  RegisterSceneObjectClass("TMeshDistortedImage", &TMeshDistortedImage::Create);
  RegisterSceneObjectClass("TAlphaMeshImage", &TAlphaMeshImage::Create);
  RegisterSceneObjectClass("TAlphaMeshText", &TAlphaMeshText::Create);
  TPseudo3DImage::StaticClassId();
  TPseudo3DText::StaticClassId();
  TSlopeTextObject::StaticClassId();
  TUpdateStatesObject::StaticClassId();
  RegisterSceneObjectClass("TPseudo3DImage", &TPseudo3DImage::Create);
  RegisterSceneObjectClass("TPseudo3DText", &TPseudo3DText::Create);
  RegisterSceneObjectClass("TSlopeTextObject", &TSlopeTextObject::Create);
  RegisterSceneObjectClass("TUpdateStatesObject", &TUpdateStatesObject::Create);
  TSpaceMeshImageObject::StaticClassId();
  TSpaceMeshTextObject::StaticClassId();
  TRoundTextObject::StaticClassId();
  TRoundSplitTextObject::StaticClassId();
  RegisterSceneObjectClass("TSpaceMeshImageObject", &TSpaceMeshImageObject::Create);
  RegisterSceneObjectClass("TSpaceMeshTextObject", &TSpaceMeshTextObject::Create);
  RegisterSceneObjectClass("TRoundTextObject", &TRoundTextObject::Create);
  RegisterSceneObjectClass("TRoundSplitTextObject", &TRoundSplitTextObject::Create);
  RegisterRotationAnimators();
}

}  // namespace QB50
