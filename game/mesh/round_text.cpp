// The ring of the round text, the letters of the round-split text, their draws and their persistence.
#include "game/mesh/round_text.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/render/surface_texture.h"
#include "core/render/text_graphic.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/mesh/mesh_draw.h"
#include "game/mesh/space_mesh.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {

// Angles follow the mathematical sense, counterclockwise from the right. Both texts subtract the
// sine because screen y grows downwards, so kHalfPi is the top of a circle and kThreeHalvesPi its
// bottom.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kThreeHalvesPi = 4.712389f;

// One turn at most is taken off or added: angles stay within a turn of the circle's top.
float WrapOnce(float angle) {
  // For example 4.712 + 2 = 6.712 comes back as 0.429. An angle several turns out stays large,
  // which sine and cosine accept.
  if (angle > kTwoPi) return angle - kTwoPi;
  if (angle < -kTwoPi) return angle + kTwoPi;
  return angle;
}

// "flip", "revert" and "mono" are numbers, true when not 0; each is left alone when absent.
void ReadFlag(const TiXmlElement* element, const char* name, bool& flag) {
  // The flag tells an absent attribute from a written 0, which must be able to switch a default
  // off.
  bool present = false;
  const int value = ReadXmlInt(element, name, 0, &present);
  if (present) flag = value != 0;
}

void ReadValue(const TiXmlElement* element, const char* name, float& value) {
  bool present = false;
  const float read = ReadXmlFloat(element, name, 0, &present);
  if (present) value = read;
}

// The smallest power of two from 2 up that is at least need; past kMaxLetterSide the search stops at the next
// power, which is then too large to be made.
int32_t PowerOfTwoAtLeast(int64_t need) {
  // A need of 72 gives 128. A need of 3000 stops at 2048, which fails the caller's size check and
  // still fits 32 bits; a need of zero or less gives 2.
  int64_t p = 2;
  while (p < need && p <= TRoundSplitTextObject::kMaxLetterSide) p *= 2;
  return int32_t(p);
}

// The vertex colour of a ring or a letter: the tint's bytes, the effective alpha.
TColor VertexColour(const TSceneObject& object) { return TintBytes(object.EffectiveTint()); }

}  // namespace

// ---- TRoundShape

void TRoundShape::LoadXml(const TiXmlElement* element) {
  ReadFlag(element, "flip", flip);
  ReadValue(element, "height", height);
  ReadValue(element, "offset", offset);
  ReadFlag(element, "revert", revert);
  ReadValue(element, "rotate", rotate);
}

// Both round texts embed this record between the base text's record and their own fields, so a
// change of order or type here must be matched in LoadState and shifts what follows in both.
void TRoundShape::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteBool(flip);
  buffer.WriteFloat(height);
  buffer.WriteFloat(offset);
  buffer.WriteBool(revert);
  buffer.WriteFloat(rotate);
}

bool TRoundShape::LoadState(TSaveBuffer& buffer) {
  // Reading stops at the first failure, and the fields read before it keep their new values.
  return buffer.ReadBool(flip) && buffer.ReadFloat(height) && buffer.ReadFloat(offset) && buffer.ReadBool(revert) &&
         buffer.ReadFloat(rotate);
}

// ---- TRoundTextObject

void TRoundTextObject::SetSegments(int count) {
  segments_ = std::clamp(count, 0, kMaxSegments);
  // Neighbouring quads share a column, hence one vertex more than segments in each row. With 0
  // segments a single column remains and Draw has no quad to send.
  for (auto& row : strip_) row.assign(size_t(segments_) + 1, T2dVertex{});
}

bool TRoundTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  shape_.LoadXml(element);
  bool present = false;
  const int segments = ReadXmlInt(element, "mh", segments_, &present);
  // Runs even when "mh" is absent, so loading zeroes the strip either way; a value of 5000 ends as
  // 1024 segments.
  SetSegments(present ? segments : segments_);
  return true;
}

void TRoundTextObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  shape_.SaveState(buffer);
  // The count goes before the vertices because LoadState needs it to size the rows.
  buffer.WriteInt(segments_);
  SaveVertexGrid(buffer, strip_);
}

bool TRoundTextObject::LoadState(TSaveBuffer& buffer) {
  int32_t segments = 0;
  if (!TTextObject::LoadState(buffer) || !shape_.LoadState(buffer) || !buffer.ReadInt(segments)) return false;
  // A bad count is refused rather than clamped: with another count the grid would no longer match
  // the vertices that follow in the record.
  if (segments < 0 || segments > kMaxSegments) return false;
  // The grid is read aside so that segments_ and strip_ change together; Draw indexes the strip by
  // segments_. The base text and the shape have already been overwritten if this step fails.
  std::vector<std::vector<T2dVertex>> rows;
  if (!LoadVertexGrid(buffer, 2, int64_t(segments) + 1, rows)) return false;
  segments_ = segments;
  strip_.swap(rows);
  return true;
}

bool TRoundTextObject::BuildMesh() {
  const TTextureWrapperRef& entry = texture_;
  if (!CurrentFrame() || !entry || !entry->GetTexture()) return false;
  const float texW = float(entry->GetTexture()->GetWidth()), texH = float(entry->GetTexture()->GetHeight());
  if (!(texW > 0) || !(texH > 0)) return false;
  const TColor colour = VertexColour(*this);
  const float alpha = EffectiveAlpha();
  // The whole texture goes round once: 8 segments give steps of 0.125. The lower bound of 1 keeps
  // 0 segments from dividing by zero.
  const float du = texW * (1 / texW) / float(std::max(segments_, 1));
  const float vRange = texH * (1 / texH);
  const TMat3 identity;
  for (int c = 0; c < segments_; ++c) {
    TVec2 corners[4];
    const TVec2 uv[2] = {TVec2(float(c) * du, 0), TVec2(float(c + 1) * du, vRange)};
    T2dVertex v[4];
    // Only the texture coordinates and the colour matter here, since the loop below derives every
    // position from u and v. An inner column is written twice, as the right edge of one quad and
    // the left edge of the next, with the same u.
    MakeQuadVertices(TVec2(), v, corners, uv, identity, alpha, colour);
    strip_[0][size_t(c)] = v[0];
    strip_[0][size_t(c) + 1] = v[1];
    strip_[1][size_t(c) + 1] = v[2];
    strip_[1][size_t(c)] = v[3];
  }
  // U runs clockwise from the bottom of the circle (U = 0.5 at the top); V from the outer edge inwards, or the
  // other way round when flipped.
  for (auto& row : strip_) {
    for (T2dVertex& v : row) {
      // Without a turn, u = 0 lies at the bottom, 0.25 at the left, 0.5 at the top and 0.75 at the
      // right.
      float angle = WrapOnce(kThreeHalvesPi - v.u * kTwoPi + shape_.rotate);
      // Negating mirrors the ring across the horizontal axis: the middle of the text moves to the
      // bottom and still reads left to right. It comes after the turn, so "rotate" then works in
      // the opposite direction.
      if (shape_.revert) angle = -angle;
      const float f = shape_.flip ? v.v : 1 - v.v;
      // With a texture 64 high, height 1 and offset 1, the outer edge has radius 128 and the inner
      // edge 64.
      const float radius = texH * (shape_.height * f + shape_.offset);
      TVec2 p(radius * std::cos(angle), -radius * std::sin(angle));
      // Without a parent the ring stays round the screen origin.
      if (parent_) p = p * spec_.transform;
      v.x = p.x, v.y = p.y, v.z = 1.0f;
    }
  }
  return true;
}

void TRoundTextObject::Draw() {
  TRenderer* renderer = DrawingRenderer();
  if (!renderer || !visible_ || !CurrentFrame()) return;
  if (clip_) renderer->PushClipRect(*clip_);
  if (texture_ && texture_->GetTexture()) {
    TMeshEffect effect(renderer, texture_->GetTexture(), spec_.blendMode);
    // The strip is rebuilt at every draw, so it follows the current transform, tint and alpha.
    if (effect && BuildMesh()) {
      for (int c = 0; c < segments_; ++c) {
        // The corners go round the cell, top left, top right, bottom right, bottom left, not row
        // by row.
        const T2dVertex quad[4] = {strip_[0][size_t(c)], strip_[0][size_t(c) + 1], strip_[1][size_t(c) + 1],
                                   strip_[1][size_t(c)]};
        renderer->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
      }
    }
  }
  if (clip_) renderer->PopClipRect();
}

// ---- TRoundSplitTextObject

bool TRoundSplitTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  shape_.LoadXml(element);
  ReadFlag(element, "mono", mono_);
  ReadValue(element, "coeff", coeff_);
  return true;
}

void TRoundSplitTextObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  shape_.SaveState(buffer);
  buffer.WriteBool(mono_);
  buffer.WriteFloat(coeff_);
}

bool TRoundSplitTextObject::LoadState(TSaveBuffer& buffer) {
  // The letters are not saved: the loaded text is laid out again through the scene's queue.
  return TTextObject::LoadState(buffer) && shape_.LoadState(buffer) && buffer.ReadBool(mono_) &&
         buffer.ReadFloat(coeff_);
}

void TRoundSplitTextObject::RebuildText() {
  TTextObject::RebuildText();
  // Only the letters show: the whole text just laid out gave the bounds and the line count.
  ClearTarget(texture_);
  std::vector<TRoundLetter> fresh;
  const int count = text_.Length();
  fresh.reserve(size_t(std::max(count, 0)));
  const int64_t size = fontSize_;
  for (int i = 0; i < count; ++i) {
    const str character = text_.Substr(i, 1);
    TRoundLetter letter;
    // Font size 24 needs 72 x 48 and gets 128 x 64. Size 341 still fits with a width of 1024,
    // while 342 needs 1026, becomes 2048 and gets no texture.
    letter.texWidth = PowerOfTwoAtLeast(3 * size);
    letter.texHeight = PowerOfTwoAtLeast(2 * size);
    letter.boxHeight = 2 * float(fontSize_);
    letter.boxWidth = 3 * float(fontSize_);
    std::unique_ptr<TTextGraphic> graphic(TTextGraphic::Create(character, letter.texWidth, letter.texHeight, 5,
                                                               fontName_, fontSize_, fontColor_));
    graphic->SetLineSpacing(lineSpacing_);
    graphic->SetReplaceAlpha();
    TRect bounds;
    graphic->GetBounds(bounds, 1);
    // The measured width plus 15 percent: 20 pixels advance by 23.
    letter.advance = float(bounds.right - bounds.left) * 1.15f;
    if (letter.texWidth <= kMaxLetterSide && letter.texHeight <= kMaxLetterSide) {
      if (std::shared_ptr<TSurfaceTexture> surface =
              TSurfaceTexture::CreateEmpty(letter.texWidth, letter.texHeight, true, 2, false, true)) {
        letter.texture = TTextureCache::AddTexture(surface, TTextureWrapper::kNoMask);
        const TVec2 at(0, 0);
        graphic->Draw(&at, 2 * fontSize_, 1, 1, surface);
      }
    }
    if (!letter.texture && !reportedLetter_) {
      reportedLetter_ = true;
      LogWrite(StrPrintf("ERROR: Round text '%s' has a letter without a texture of %d x %d pixels (at most %d a "
                         "side); such letters are not drawn",
                         id_.CStr(), letter.texWidth, letter.texHeight, kMaxLetterSide));
    }
    // Added even without a texture, so the index in letters_ stays that of the character and Draw
    // counts it in the spacing.
    fresh.push_back(std::move(letter));
  }
  // The old letters' entries are released here, after the new ones are made.
  letters_.swap(fresh);
}

void TRoundSplitTextObject::Draw() {
  TRenderer* renderer = TRenderer::FindInstance();
  // The empty check also protects the uses of the first letter below.
  if (!renderer || !renderer->IsDrawing() || !visible_ || letters_.empty()) return;
  if (clip_) renderer->PushClipRect(*clip_);
  // True only when this call opened the 2D mode; a mode opened by the caller must stay open after
  // the draw.
  const bool entered = !renderer->IsIn2d() && renderer->Begin2d();
  if (renderer->IsIn2d()) {
    const TColor colour = VertexColour(*this);
    const float alpha = EffectiveAlpha();
    const size_t n = letters_.size();
    float total = 0;
    for (const TRoundLetter& letter : letters_) total += letter.advance * coeff_;
    auto width = [&](size_t i) { return letters_[i].advance * coeff_; };
    // Positions are arc lengths from the top, positive to the left. Advances of 20, 30 and 10
    // total 60, so the first centre lies at 30 - 10 = 20 and the next ones at -5 and -25.
    float p = total / 2 - width(0) / 2;
    float t = 0;
    // Half the box height is the font size, the same for every letter. The centres run along the
    // middle of the ring: size 24, height 1 and offset 1 give 24 * 1.5 = 36.
    const float radius = letters_[0].boxHeight / 2 * (shape_.height / 2 + shape_.offset);
    // Only the world position counts: the letters are neither turned nor scaled with the parent.
    const float tx = spec_.transform[2].x, ty = spec_.transform[2].y;
    const TMat3 identity;
    for (size_t i = 0; i < n; ++i) {
      const TRoundLetter& letter = letters_[i];
      // The distance from this letter's centre to the next one's; the last letter's value places
      // nothing.
      float d = i + 1 < n ? (width(i) + width(i + 1)) / 2 : width(i);
      if (mono_) {
        d = coeff_ * letter.boxWidth / 5.2f;
        // Equal steps replace the measured ones, and p comes out the same in each pass. With size
        // 26 and coeff_ 1 the step is 78 / 5.2 = 15, so three letters stand at 15, 0 and -15.
        p = (float(n) * d - d) / 2;
      }
      const TTexturePtr texture = letter.texture ? letter.texture->GetTexture() : TTexturePtr();
      if (texture) {
        TMeshEffect effect(renderer, texture, spec_.blendMode);
        const float hw = float(letter.texWidth) / 2, hh = float(letter.texHeight) / 2;
        TVec2 corners[4] = {TVec2(-hw, -hh), TVec2(hw, -hh), TVec2(hw, hh), TVec2(-hw, hh)};
        // The corner offsets from the letter's centre are kept apart for the turn below, which
        // replaces the positions MakeQuadVertices gives.
        const TVec2 local[4] = {corners[0], corners[1], corners[2], corners[3]};
        const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
        T2dVertex v[4];
        MakeQuadVertices(TVec2(), v, corners, uv, identity, alpha, colour);
        // Arc length over radius is the angle: 20 / 36 = 0.556 puts the letter that far left of
        // the top.
        float angle = WrapOnce((p - t) / radius + kHalfPi + shape_.rotate);
        if (shape_.revert) angle = -angle;
        // At the top the angle is pi/2, so beta is 0 and the letter stands upright, its top away
        // from the centre; flipped, beta is pi and the top points inwards.
        float beta = shape_.flip ? angle + kHalfPi : angle - kHalfPi;
        if (beta < -kTwoPi) beta += kTwoPi;
        const float cx = tx + radius * std::cos(angle), cy = ty - radius * std::sin(angle);
        const float cb = std::cos(beta), sb = std::sin(beta);
        for (int k = 0; k < 4; ++k) {
          // Turns the corner by beta counterclockwise on the screen, the same sense as the angle,
          // so letters left of the top lean left.
          v[k].x = cx + local[k].x * cb + local[k].y * sb;
          v[k].y = cy - local[k].x * sb + local[k].y * cb;
        }
        if (effect) renderer->DrawVertices(6, TVertexSet::From2dVertices(v, 4));
      }
      // Outside the texture test, so a letter that is not drawn still leaves its gap.
      t += d;
    }
  }
  if (entered) renderer->End2d();
  if (clip_) renderer->PopClipRect();
}

}  // namespace QB50
