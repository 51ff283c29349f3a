// Text objects: layout into a private render target, queued rebuilds, both persistence paths, and typing with a
// blinking cursor.
#include "game/scene/text_object.h"

#include <tinyxml.h>

#include <cmath>

#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/render/text_graphic.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/input_event.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/init_param.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {
// Font names and texts of a record hold at most this many bytes: the writer cuts a longer one (at a character's
// start) and the reader accepts exactly what the writer can write. A page of a game's text fits many times.
constexpr int kMaxRecordText = TSaveBuffer::kMaxString - 1;

str RecordText(const str& text) {
  const int n = text.ByteLength();
  if (n <= kMaxRecordText) return text;
  const char* bytes = text.CStr();
  int cut = kMaxRecordText;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  str shortened;
  shortened.Assign(bytes, cut);
  return shortened;
}
// A box larger than any screen comes only from a damaged file or record; its texture is not made.
constexpr int kMaxBoxSide = 8192;
// The text layer's flag for lines that are not broken at the box width.
constexpr int kNoWrap = 0x10;

bool IsAlignmentCode(int a) { return TextAlignCode(a) != nullptr; }
}  // namespace

// ---- TTextObject

TTextObject::TTextObject() = default;
TTextObject::~TTextObject() = default;

void TTextObject::GetBox(int* width, int* height) const {
  if (const VexoImage* f = CurrentFrame()) {
    *width = TruncToInt(f->w), *height = TruncToInt(f->h);
  } else {
    *width = TruncToInt(boxSize_.x), *height = TruncToInt(boxSize_.y);
  }
}

TTextureWrapperRef TTextObject::MakeTarget() const {
  int w = 0, h = 0;
  GetBox(&w, &h);
  if (w <= 0 || h <= 0) return TTextureWrapperRef();
  if (w > kMaxBoxSide || h > kMaxBoxSide) {
    LogWrite(StrPrintf("ERROR: Text object '%s' has a box of %d x %d pixels; it gets no texture", id_.CStr(), w, h));
    return TTextureWrapperRef();
  }
  // A dynamic texture rather than a render target: the vector text drawer writes the glyph spans through a
  // lock, which render targets refuse. It lives in the device's own memory, so it is entered in the asset
  // cache: the cache lets it go when the device is lost (a reset fails while one is held) and makes it
  // again after the reset, when the scene lays its texts out anew.
  std::shared_ptr<TSurfaceTexture> texture = TSurfaceTexture::CreateEmpty(w, h, true, 2, false, true);
  if (!texture) return TTextureWrapperRef();
  // Text is hit through its box: a mask of the glyphs would go stale with every rebuild.
  return TTextureWrapperRef(new TTextureWrapper(TTextureWrapper::kNoMask, texture));
}

void TTextObject::SetFrameIndex(int index) { SetFrame(index < 0 ? -1 : index); }

void TTextObject::SetFrameByName(const str& name) {
  if (!scene_) return;
  resource_ = scene_->FindImageResource(name);
  SetFrameIndex(resource_ ? resource_->FrameIndex(name) : -1);
}

void TTextObject::SetFrame(int index) {
  frame_ = index;
  // The frame lends only its size and pivot; its place in the shared resource is never written, since other
  // objects show the same frame. The private texture is addressed from its own corner.
  texture_ = MakeTarget();
  ApplyRanges();
  QueueRefresh();
}

void TTextObject::ApplyRanges() {
  int w = 0, h = 0;
  GetBox(&w, &h);
  spec_.sourceRect.left = TruncToInt(double(wr_.x) * w + 1);
  spec_.sourceRect.right = TruncToInt(double(wr_.y) * w - 1);
  spec_.sourceRect.top = TruncToInt(double(hr_.x) * h + 1);
  spec_.sourceRect.bottom = TruncToInt(double(hr_.y) * h - 1);
  const VexoImage* f = CurrentFrame();
  const TVec2 pivot = f ? TVec2(f->px, f->py) : pivot_;
  spec_.origin.x = pivot.x - float(spec_.sourceRect.left);
  spec_.origin.y = pivot.y - float(spec_.sourceRect.top);
}

void TTextObject::QueueRefresh() {
  if (scene_) scene_->QueueTextRefresh(this);
}

void TTextObject::SetLocalizedText(const str& key) {
  str text = key;
  TAppServices* services = AppServices();
  if (TStringTable* table = services ? services->GetStringTable() : nullptr) {
    const bool quiet = table->quiet;
    table->quiet = true;
    const str answer = table->GetString(key, str(), str(), str(), str(), str());
    table->quiet = quiet;
    if (answer != str("#####")) text = answer;
  }
  text_ = text;
  QueueRefresh();
}

void TTextObject::SetText(const str& text) {
  text_ = text;
  QueueRefresh();
}

void TTextObject::SetFont(int size, int lineSpacing, const str& fontName, const TColor& color) {
  fontSize_ = size;
  lineSpacing_ = lineSpacing;
  fontName_ = fontName;
  fontColor_ = color;
  QueueRefresh();
}

void TTextObject::SetAlignment(int alignment) {
  alignment_ = IsAlignmentCode(alignment) ? alignment : kDefaultAlignment;
  QueueRefresh();
}

std::unique_ptr<TTextGraphic> TTextObject::LayOut(int extraAlignment) {
  int w = 0, h = 0;
  GetBox(&w, &h);
  std::unique_ptr<TTextGraphic> graphic(
      TTextGraphic::Create(text_, w, h, alignment_ | extraAlignment, fontName_, fontSize_, fontColor_));
  graphic->SetLineSpacing(lineSpacing_);
  graphic->SetBlendAlpha();
  graphic->GetBounds(textBounds_, 1);
  lineCount_ = graphic->GetLineCount();
  return graphic;
}

std::unique_ptr<TTextGraphic> TTextObject::BuildTextGraphic() { return LayOut(0); }

void TTextObject::ClearTarget(const TTextureWrapperRef& entry) const {
  if (entry && entry->GetTexture()) entry->GetTexture()->Clear();
}

void TTextObject::RebuildText() {
  int w = 0, h = 0;
  GetBox(&w, &h);
  ClearTarget(texture_);
  std::unique_ptr<TTextGraphic> graphic = LayOut(0);
  if (lineCount_ > 0 && texture_ && texture_->GetTexture()) {
    const TVec2 at(0, 0);
    graphic->Draw(&at, h - 2, 1, 1, texture_->GetTexture());
  }
}

void TTextObject::Draw() {
  if (!visible_ || !texture_ || !texture_->GetTexture()) return;
  TRenderer* renderer = clip_ ? TRenderer::GetInstance() : nullptr;
  if (renderer) renderer->PushClipRect(*clip_);
  texture_->GetTexture()->Draw(spec_);
  if (renderer) renderer->PopClipRect();
}

void TTextObject::ApplyParams(const TInitParam& p) {
  TImageObject::ApplyParams(p);
  using P = TInitParam;
  if (p.Has(P::kFontSize)) fontSize_ = p.fontSize;
  if (p.Has(P::kFontColor)) fontColor_ = p.fontColor;
  if (p.Has(P::kLineSpacing)) lineSpacing_ = p.lineSpacing;
  if (p.Has(P::kFontName)) fontName_ = p.fontName;
  if (p.Has(P::kTextAlign)) alignment_ = p.textAlign;
  if (p.Has(P::kTextKey)) {
    SetLocalizedText(p.textKey);
  } else if (p.Has(P::kFontSize | P::kFontColor | P::kLineSpacing | P::kFontName | P::kTextAlign)) {
    QueueRefresh();
  }
}

bool TTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  bool present = false;
  boxSize_ = ReadXmlPoint(element, "sz", TVec2(128, 32), &present);
  if (!present) boxSize_ = TVec2(128, 32);
  pivot_ = ReadXmlPoint(element, "pv", TVec2(64, 16), &present);
  if (!present) pivot_ = TVec2(64, 16);
  TImageObject::LoadXml(element, withChildren);
  // The base selects a frame only when the file names one; text always needs its texture.
  if (!ReadXmlString(element, "f").HasText()) SetFrame(-1);
  fontSize_ = ReadXmlInt(element, "fs", 18);
  lineSpacing_ = ReadXmlInt(element, "fh", 0);
  const float ones[4] = {1, 1, 1, 1};
  float c[4] = {1, 1, 1, 1};
  ReadXmlFloat4(element, c, "fc", ones);
  for (float& v : c)
    if (v > 1) v /= 255;
  fontColor_ = TColor(c[0], c[1], c[2], c[3]);
  fontName_ = ReadXmlString(element, "fn");
  if (!fontName_.HasText()) fontName_ = kDefaultFont;
  const int align = TextAlignFromCode(ReadXmlString(element, "tal").CStr());
  alignment_ = align >= 0 ? align : kDefaultAlignment;
  QueueRefresh();
  SetLocalizedText(ReadXmlString(element, "txt"));
  return true;
}

void TTextObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  if (fontSize_ != 18) element->SetAttribute("fs", fontSize_);
  if (lineSpacing_ != 0) element->SetAttribute("fh", lineSpacing_);
  const TColor& c = fontColor_;
  if (c.r != 1 || c.g != 1 || c.b != 1 || c.a != 1)
    element->SetAttribute("fc", StrPrintf("%f,%f,%f,%f", c.r, c.g, c.b, c.a).CStr());
  if (fontName_ != str(kDefaultFont)) element->SetAttribute("fn", fontName_.CStr());
  if (alignment_ != kDefaultAlignment)
    if (const char* code = TextAlignCode(alignment_)) element->SetAttribute("tal", code);
  if (text_.HasText()) element->SetAttribute("txt", text_.CStr());
}

void TTextObject::SaveState(TSaveBuffer& buffer) const {
  for (float v : {boxSize_.x, boxSize_.y, pivot_.x, pivot_.y}) buffer.WriteFloat(v);
  TImageObject::SaveState(buffer);
  for (float v : {fontColor_.r, fontColor_.g, fontColor_.b, fontColor_.a}) buffer.WriteFloat(v);
  buffer.WriteInt(fontSize_);
  buffer.WriteInt(lineSpacing_);
  buffer.WriteString(RecordText(fontName_));
  buffer.WriteInt(alignment_);
  buffer.WriteString(RecordText(text_));
}

bool TTextObject::LoadState(TSaveBuffer& buffer) {
  bool ok = true;
  for (float* v : {&boxSize_.x, &boxSize_.y, &pivot_.x, &pivot_.y}) ok = buffer.ReadFloat(*v) && ok;
  if (!ok) return false;
  // The base record selects the frame and so makes the private texture of the box just read.
  if (!TImageObject::LoadState(buffer)) return false;
  TColor color = fontColor_;
  int32_t size = fontSize_, spacing = lineSpacing_, align = alignment_;
  str font = fontName_, text = text_;
  for (float* v : {&color.r, &color.g, &color.b, &color.a}) ok = buffer.ReadFloat(*v) && ok;
  ok = buffer.ReadInt(size) && ok;
  ok = buffer.ReadInt(spacing) && ok;
  str read;
  if (ok && buffer.ReadString(read, kMaxRecordText + 1) > 0) font = read; else ok = false;
  ok = ok && buffer.ReadInt(align);
  if (ok && buffer.ReadString(read, kMaxRecordText + 1) > 0) text = read; else ok = false;
  SetFont(size, spacing, font, color);
  SetAlignment(align);
  // The record holds the text as it was shown: it is not a label any more.
  SetText(text);
  return ok;
}

// ---- TTextEditObject

TTextEditObject::TTextEditObject() = default;

TTextEditObject::~TTextEditObject() { cursor_.Reset(); }

void TTextEditObject::SetFrame(int index) {
  TTextObject::SetFrame(index);
  cursor_ = MakeTarget();
}

void TTextEditObject::SetFocus() {
  if (focused_) return;
  focused_ = true;
  saved_ = text_;
  edited_ = saved_;
  blinkTimer_ = 0;
}

void TTextEditObject::KillFocus() { focused_ = false; }

void TTextEditObject::AcceptEdit() { KillFocus(); }

void TTextEditObject::CancelEdit() {
  KillFocus();
  edited_ = saved_;
}

void TTextEditObject::ClearText() {
  edited_ = str();
  text_ = str();
  QueueRefresh();
}

str TTextEditObject::RemoveIgnored(str text) const {
  str kept;
  for (int i = 0; i < text.Length(); ++i)
    if (ignored_.FindChar(text.CharAt(i)) < 0) kept += text.CharAt(i);
  return kept;
}

bool TTextEditObject::OnKeyChar(const str& key) {
  if (!focused_) return true;
  // The paste key arrives as its one signed byte, which is no character of its own.
  int code = 0;
  if (key.HasText()) code = int(int8_t(key.CStr()[0])) == kKeyPaste ? kKeyPaste : int(key.CharAt(0));
  if (code == kKeyBackspace) {
    if (edited_.Length() > 0) edited_.Erase(edited_.Length() - 1, 1);
  } else if (code == kKeyEscape) {
    CancelEdit();
  } else if (code == kKeyEnter) {
    AcceptEdit();
  } else if (code == kKeyPaste) {
    TAppServices* services = AppServices();
    const str clip = services ? services->GetClipboardText() : str();
    if (clip.HasText() && clip.IsAscii()) edited_ = RemoveIgnored(clip);
  } else if (code != 0 && edited_.ByteLength() < editLength_ && ignored_.FindChar(unsigned(code)) < 0) {
    edited_ += key.Substr(0, 1);
  }
  // What the player typed is shown as typed, never looked up as a label.
  SetText(edited_);
  return true;
}

void TTextEditObject::Tick(int dtMs, bool children) {
  TImageObject::Tick(dtMs, children);
  const int period = 2 * (blinkMs_ > 0 ? blinkMs_ : kDefaultBlinkMs);
  blinkTimer_ = int((int64_t(blinkTimer_) + dtMs) % period);
  if (blinkTimer_ < 0) blinkTimer_ += period;
}

void TTextEditObject::RebuildText() {
  int w = 0, h = 0;
  GetBox(&w, &h);
  ClearTarget(texture_);
  ClearTarget(cursor_);
  std::unique_ptr<TTextGraphic> graphic = LayOut(kNoWrap);
  const TVec2 at(0, 0);
  if (lineCount_ > 0 && texture_ && texture_->GetTexture()) graphic->Draw(&at, h - 2, 1, 1, texture_->GetTexture());
  const TRect before = textBounds_;
  graphic->SetText(text_ + str("|"));
  TRect after;
  graphic->GetBounds(after, 1);
  // A centred text keeps its place when the cursor character is added.
  const float shift = (alignment_ & 1) ? float(before.left + after.right - before.right - after.left) / 2 : 0;
  if (cursor_ && cursor_->GetTexture()) {
    const TVec2 cursorAt(shift, 0);
    graphic->Draw(&cursorAt, h - 2, 1, 1, cursor_->GetTexture());
  }
  AddToTickList();
}

void TTextEditObject::Draw() {
  if (!ShowsCursor()) {
    TTextObject::Draw();
    return;
  }
  if (!visible_ || !cursor_ || !cursor_->GetTexture()) return;
  TRenderer* renderer = clip_ ? TRenderer::GetInstance() : nullptr;
  if (renderer) renderer->PushClipRect(*clip_);
  cursor_->GetTexture()->Draw(spec_);
  if (renderer) renderer->PopClipRect();
}

bool TTextEditObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  if (element->Attribute("ignore_chars")) ignored_ = ReadXmlString(element, "ignore_chars");
  editLength_ = ReadXmlInt(element, "edit_length", editLength_);
  blinkMs_ = ReadXmlInt(element, "cursor_blink", blinkMs_);
  if (blinkMs_ <= 0) blinkMs_ = kDefaultBlinkMs;
  return true;
}

void TTextEditObject::SaveXml(TiXmlElement* element) const {
  TTextObject::SaveXml(element);
  element->SetAttribute("ignore_chars", ignored_.CStr());
  element->SetAttribute("edit_length", editLength_);
  element->SetAttribute("cursor_blink", blinkMs_);
}

void TTextEditObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  buffer.WriteInt(editLength_);
  buffer.WriteInt(blinkMs_);
  buffer.WriteString(RecordText(ignored_));
}

bool TTextEditObject::LoadState(TSaveBuffer& buffer) {
  if (!TTextObject::LoadState(buffer)) return false;
  bool ok = buffer.ReadInt(editLength_);
  ok = ok && buffer.ReadInt(blinkMs_);
  if (blinkMs_ <= 0) blinkMs_ = kDefaultBlinkMs;
  str ignored;
  if (ok && buffer.ReadString(ignored, kMaxRecordText + 1) > 0) ignored_ = ignored; else ok = false;
  return ok;
}

}  // namespace QB50
